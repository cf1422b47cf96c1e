/*
 * Checks how a belt junction sends items from its input face to one of three output belts, and how
 * it counts them. Most tests place a junction, edit its rules and push items in one at a time
 * through a helper, which reports the face taken and then empties the belts. Rules are tried in
 * order and the straight belt takes what no rule claims. The last part covers stored state: what
 * survives a round trip, how old statistics are merged, and which damaged rules are refused.
 */
#include "machines/LogisticsWorldFixture.h"

#include "items/Battery.h"
#include "machines/components/DataCableComponent.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
constexpr glm::ivec3 junctionPos { 6, 6, 1 };
using OutputBelt = MBeltJunction::OutputBelt;
using Channel = DataLink::Channel;

class BeltJunction : public LogisticsWorldFixture {
protected:
    // A junction whose input face is West.
    MBeltJunction& junction(Side input = Side::West)
    {
        return placeMachine<MBeltJunction>(junctionPos, "main:testJunction", static_cast<uint8_t>(input.value));
    }

    // Offers one item through the input face and empties the output belts, so that every item
    // finds room; answers the face the item left through, or nothing when it stayed.
    std::optional<Side> route(MBeltJunction& junction, ItemStack item)
    {
        // The item is a copy owned by this helper, so the caller's stack is untouched whether or
        // not the junction takes it.
        junction.onItemStackEntering(junction.getInputSide(), item);
        std::optional<Side> left;
        for (const Side side : { Side::West, Side::East, Side::South, Side::North }) {
            Belt& belt = beltOf(junction, side);
            if (belt.hasItems())
                left = side;
            // Cleared after the look and on each face, the input included. A leftover item would
            // block the next one or be mistaken for it.
            belt.items.clear();
        }
        return left;
    }

    // A battery of the tests' own kind holding the charge.
    static ItemStack battery(int charge)
    {
        // Each call returns to the same registered kind, so stacks made here differ in charge
        // alone. The junction is meant to treat them as one kind.
        Battery& kind = kindsOnce::registerItemOnce<Battery>("main:junctionTestBattery");
        ItemStack stack(kind, 1);
        kind.pushEnergy(stack, charge);
        return stack;
    }

    // The data channels the junction's data input last saw.
    static void setInputs(MBeltJunction& junction, uint8_t channels)
    {
        // The cable's state is one byte with the input channels in its upper four bits: channel
        // bit 2 alone, value 4, is stored as 64. Loading it replaces a real cable and its network.
        const uint8_t state = static_cast<uint8_t>(channels << 4);
        junction.getComponent<DataCableComponent>().deserializeState(&state, 1);
    }
};
} // namespace

TEST_F(BeltJunction, WithoutRulesItemsGoStraightOnAndOnlyThroughTheInputFace)
{
    MBeltJunction& routing = junction();
    EXPECT_EQ(route(routing, pebbles(1)), Side::East);

    ItemStack item = pebbles(1);
    // East is an output face here, so the item is refused: its count stays 1 and the total still
    // shows just the item routed before.
    routing.onItemStackEntering(Side::East, item);
    EXPECT_EQ(item.count, 1);
    EXPECT_EQ(routing.getStats().total, 1u);

    // A belt running into the junction's East face keeps its item.
    EXPECT_TRUE(conveyorHoldsItemAt(junctionPos, Side::East));
}

TEST_F(BeltJunction, OutputFacesFollowTheInputFace)
{
    struct Case {
        Side input;
        Side neg;
        Side pos;
        Side straight;
    };
    // Neg and Pos are fixed by the axis across the input and do not turn with the direction of
    // travel. Input from West and from East both give South for Neg and North for Pos; only the
    // straight face changes.
    const std::vector<Case> cases { { Side::West, Side::South, Side::North, Side::East },
        { Side::East, Side::South, Side::North, Side::West }, { Side::South, Side::West, Side::East, Side::North },
        { Side::North, Side::West, Side::East, Side::South } };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.input.name());
        MBeltJunction& routing = junction(each.input);
        EXPECT_EQ(routing.getOutputSideFor(OutputBelt::Neg), each.neg);
        EXPECT_EQ(routing.getOutputSideFor(OutputBelt::Pos), each.pos);
        EXPECT_EQ(routing.getOutputSideFor(OutputBelt::Default), each.straight);
        std::vector<std::shared_ptr<Belt>> branches;
        routing.getBeltsBranchingFrom(each.input, branches);
        EXPECT_EQ(branches.size(), 3u);
        // The list is not cleared between the calls, so a size still at 3 means that no belt
        // branches from an output face.
        routing.getBeltsBranchingFrom(each.straight, branches);
        EXPECT_EQ(branches.size(), 3u);
    }

    MBeltJunction& routing = junction(Side::West);
    // A new rule has no channel, no reference stack and interval 1, so it claims each item and the
    // chosen belt alone decides the face.
    routing.addRule();
    for (const auto& [belt, face] : { std::pair { OutputBelt::Neg, Side::South }, { OutputBelt::Pos, Side::North } }) {
        ASSERT_TRUE(routing.setRuleOutputBelt(0, belt));
        EXPECT_EQ(route(routing, pebbles(1)), face);
    }
}

TEST_F(BeltJunction, IntervalRuleTakesEveryOtherItemOfEachKindAndCountsKindsApart)
{
    MBeltJunction& routing = junction();
    routing.addRule();
    // Interval 2 claims the first item of a kind and then every second one: items 1, 3 and 5 go
    // South, 2 and 4 go straight on.
    ASSERT_TRUE(routing.setRuleInterval(0, 2));
    ASSERT_TRUE(routing.setRuleOutputBelt(0, OutputBelt::Neg));
    std::vector<std::optional<Side>> pebbleWays;
    std::vector<std::optional<Side>> stoneWays;
    // The two kinds alternate on purpose. With one shared count the pebbles would be items 1, 3, 5
    // and always go South, and the stones would never do so.
    for (int item = 0; item < 5; ++item) {
        pebbleWays.push_back(route(routing, pebbles(1)));
        stoneWays.push_back(route(routing, stoneItems(1)));
    }
    const std::vector<std::optional<Side>> expected { Side::South, Side::East, Side::South, Side::East, Side::South };
    EXPECT_EQ(pebbleWays, expected);
    EXPECT_EQ(stoneWays, expected);

    const MBeltJunction::Stats& stats = routing.getStats();
    EXPECT_EQ(stats.total, 10u);
    ASSERT_EQ(stats.items.size(), 2u);
    EXPECT_EQ(stats.items[0].stack.item, &pebble());
    EXPECT_EQ(stats.items[1].stack.item->getId(), "main:testStoneItem");
    // The counts stand in the order Neg, Pos, Default: three taken by the rule, none to Pos, two
    // straight on.
    EXPECT_EQ(stats.items[0].counts, (std::array<uint64_t, 3> { 3, 0, 2 }));
    EXPECT_EQ(stats.items[1].counts, (std::array<uint64_t, 3> { 3, 0, 2 }));
    EXPECT_EQ(routing.getStatUpdateCounter(), 10u);

    // An output belt without room refuses the item, and nothing is counted.
    ItemStack blocker = pebbles(1);
    // Five stones have passed, so the sixth is one the rule leaves alone and its way is East,
    // where the blocker now lies.
    beltOf(routing, Side::East).tryInsertAt(1, blocker);
    ItemStack item = stoneItems(1);
    routing.onItemStackEntering(Side::West, item);
    EXPECT_EQ(item.count, 1);
    EXPECT_EQ(routing.getStats().total, 10u);
}

TEST_F(BeltJunction, StacksOfOneKindInDifferentStatesAreCountedAndRoutedAsOneKind)
{
    MBeltJunction& routing = junction();
    routing.addRule();
    ASSERT_TRUE(routing.setRuleInterval(0, 2));
    ASSERT_TRUE(routing.setRuleOutputBelt(0, OutputBelt::Neg));
    std::array<int, 2> ways {};
    // 5000 different charges make 5000 different states. If the state were part of the kind, each
    // battery would be the first of its kind and go South; as one kind they split 2500 to 2500.
    for (int charge = 0; charge < 5000; ++charge) {
        const std::optional<Side> way = route(routing, battery(charge));
        ASSERT_TRUE(way);
        ++ways[*way == Side::South ? 0 : 1];
    }
    EXPECT_EQ(ways, (std::array<int, 2> { 2500, 2500 }));
    ASSERT_EQ(routing.getStats().items.size(), 1u);
    EXPECT_EQ(routing.getStats().items[0].counts, (std::array<uint64_t, 3> { 2500, 0, 2500 }));
    std::vector<uint8_t> state;
    routing.serializeState(state);
    // One entry for the kind keeps the state small. An entry for each charge would go far beyond
    // this limit.
    EXPECT_LT(state.size(), 200u);

    // A file written while entries were kept per state: each kind's entries fold into its first,
    // which keeps its place.
    using Stats = MBeltJunction::ItemStats;
    const std::vector<Stats> stored { { battery(7), { 1, 2, 3 } }, { pebbles(1), { 0, 0, 9 } },
        { battery(8), { 10, 20, 30 } }, { battery(9), { 0, 0, 1 } } };
    std::vector<uint8_t> bloated;
    // The stored order is rules, item statistics, total. The total matches the entries: 6 + 9 + 60
    // + 1 = 76.
    serializeInto(bloated, std::vector<MBeltJunction::Rule> {}, stored, uint64_t { 76 });
    MBeltJunction& loaded = placeMachine<MBeltJunction>(junctionPos + glm::ivec3(3, 0, 0), "main:testJunction");
    loaded.deserializeState(bloated.data(), bloated.size());
    const std::vector<Stats>& folded = loaded.getStats().items;
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].stack.item->getId(), "main:junctionTestBattery");
    // The three battery entries add up column by column: 1 + 10 + 0 = 11, 2 + 20 + 0 = 22 and 3 +
    // 30 + 1 = 34. The pebbles in between stay separate and come second.
    EXPECT_EQ(folded[0].counts, (std::array<uint64_t, 3> { 11, 22, 34 }));
    EXPECT_EQ(folded[1].stack.item, &pebble());
    EXPECT_EQ(folded[1].counts, (std::array<uint64_t, 3> { 0, 0, 9 }));
    EXPECT_EQ(loaded.getStats().total, 76u);
}

TEST_F(BeltJunction, ARuleWaitsForItsControlChannelAndItsReferenceStack)
{
    MBeltJunction& routing = junction();
    routing.addRule();
    ASSERT_TRUE(routing.setRuleControlChannel(0, Channel::Blue));
    ASSERT_TRUE(routing.setRuleOutputBelt(0, OutputBelt::Pos));
    routing.addRule();
    routing.setRuleRefStack(1, stoneItems(1));
    ASSERT_TRUE(routing.setRuleOutputBelt(1, OutputBelt::Neg));

    // Blue is off, so the first rule is passed over. The pebble does not match the second rule's
    // stack either and goes straight on, while the stone follows that rule South.
    EXPECT_EQ(route(routing, pebbles(1)), Side::East);
    EXPECT_EQ(route(routing, stoneItems(1)), Side::South);
    // Bit 2 is Blue's. The first rule now claims both kinds, and the stone goes North although the
    // second rule names it: the earlier rule wins.
    setInputs(routing, 1 << 2);
    EXPECT_EQ(route(routing, pebbles(1)), Side::North);
    EXPECT_EQ(route(routing, stoneItems(1)), Side::North);
}

TEST_F(BeltJunction, RuleEditsRefuseWhatWouldBreakRoutingAndKeepTheCounter)
{
    MBeltJunction& routing = junction();
    for (int rule = 0; rule < 33; ++rule)
        routing.addRule();
    // 32 rules are the limit. The 33rd call adds nothing and does not move the counter, which
    // counts edits that took effect.
    EXPECT_EQ(routing.getRules().size(), 32u);
    EXPECT_EQ(routing.getRuleUpdateCounter(), 32u);
    while (routing.getRules().size() > 3)
        routing.deleteRule(0);
    const uint32_t counter = routing.getRuleUpdateCounter();

    // With three rules left, indices 3, 5 and 7 do not exist. The casts make values just past the
    // valid ones: output belts end at 2 and channels at 3. None of these calls may change a rule
    // or the counter.
    routing.swapRules(0, 5);
    EXPECT_FALSE(routing.setRuleInterval(0, 0));
    EXPECT_FALSE(routing.setRuleOutputBelt(0, static_cast<OutputBelt>(3)));
    EXPECT_FALSE(routing.setRuleControlChannel(0, static_cast<Channel>(4)));
    routing.deleteRule(3);
    routing.setRuleRefStack(7, pebbles(1));
    EXPECT_EQ(routing.getRuleUpdateCounter(), counter);
    const MBeltJunction::Rule first = routing.getRules()[0];
    EXPECT_EQ(first.interval, 1u);
    EXPECT_EQ(first.outputBelt, OutputBelt::Default);
    EXPECT_FALSE(first.controlChannel);
    EXPECT_EQ(route(routing, pebbles(1)), Side::East);

    // Two accepted edits, the interval and the swap, raise the counter by exactly 2. The interval
    // of 3 moves with its rule from place 2 to place 0.
    ASSERT_TRUE(routing.setRuleInterval(2, 3));
    routing.swapRules(0, 2);
    EXPECT_EQ(routing.getRules()[0].interval, 3u);
    EXPECT_EQ(routing.getRuleUpdateCounter(), counter + 2);
}

TEST_F(BeltJunction, StateKeepsRulesAndStatsAndRefusesAStoredRuleThatCouldNotRoute)
{
    MBeltJunction& routing = junction();
    routing.addRule();
    routing.setRuleControlChannel(0, Channel::Green);
    routing.setRuleInterval(0, 4);
    routing.setRuleRefStack(0, pebbles(1));
    routing.setRuleOutputBelt(0, OutputBelt::Pos);
    // Green is never switched on here, so the rule claims neither item and both are counted under
    // Default. That is why the pebble's counts below are 0, 0, 1.
    route(routing, stoneItems(1));
    route(routing, pebbles(1));
    std::vector<uint8_t> state;
    routing.serializeState(state);

    MBeltJunction& copy = placeMachine<MBeltJunction>(junctionPos + glm::ivec3(3, 0, 0), "main:testJunction");
    copy.deserializeState(state.data(), state.size());
    ASSERT_EQ(copy.getRules().size(), 1u);
    const MBeltJunction::Rule rule = copy.getRules()[0];
    EXPECT_EQ(rule.controlChannel, Channel::Green);
    EXPECT_EQ(rule.interval, 4u);
    EXPECT_EQ(rule.refStack.item, &pebble());
    EXPECT_EQ(rule.outputBelt, OutputBelt::Pos);
    EXPECT_EQ(copy.getStats().total, 2u);
    ASSERT_EQ(copy.getStats().items.size(), 2u);
    EXPECT_EQ(copy.getStats().items[1].counts, (std::array<uint64_t, 3> { 0, 0, 1 }));
    // The edit counter is not carried over, and loading rules does not count as an edit.
    EXPECT_EQ(copy.getRuleUpdateCounter(), 0u);

    // Each stored rule value that an edit would refuse fails the list; the junction keeps its
    // constructed rules and reads nothing after them.
    struct StoredRule {
        std::optional<uint8_t> channel;
        uint32_t interval;
        uint8_t output;
    };
    // Each row breaks one value and keeps the others valid: interval 0, output belt 3, channel 4.
    // A refusal can then be traced to that value.
    const std::vector<StoredRule> refused { { std::nullopt, 0, 2 }, { std::nullopt, 1, 3 }, { 4, 1, 2 } };
    std::vector<uint8_t> tooMany;
    // One rule more than the limit of 32, each valid by itself, so the length of the list is what
    // gets it refused.
    serializeInto(tooMany, std::vector<MBeltJunction::Rule>(33), uint32_t { 0 }, uint64_t { 5 });
    MBeltJunction& crowded = placeMachine<MBeltJunction>(junctionPos + glm::ivec3(0, 3, 0), "main:testJunction");
    crowded.deserializeState(tooMany.data(), tooMany.size());
    EXPECT_TRUE(crowded.getRules().empty());
    EXPECT_EQ(crowded.getStats().total, 0u);
    for (const StoredRule& stored : refused) {
        std::vector<uint8_t> damaged;
        // Written field by field, since the edit methods would not accept these values: a list
        // length of 1, then channel, interval, reference stack and output belt.
        serializeInto(damaged, uint32_t { 1 }, stored.channel, stored.interval, ItemStack(), stored.output);
        // An empty statistics list and a total of 5 follow the bad rule. A total still at 0 after
        // loading shows that reading stopped at the rules.
        serializeInto(damaged, uint32_t { 0 }, uint64_t { 5 });
        MBeltJunction& target = placeMachine<MBeltJunction>(junctionPos + glm::ivec3(0, 3, 0), "main:testJunction");
        // Gives the junction a rule of its own, so that keeping the old list can be told apart
        // from ending up with an empty one.
        target.addRule();
        target.deserializeState(damaged.data(), damaged.size());
        ASSERT_EQ(target.getRules().size(), 1u);
        EXPECT_EQ(target.getRules()[0].interval, 1u);
        EXPECT_EQ(target.getStats().total, 0u);
    }
}

} // namespace quarrytide
