// The data cable component: input rules fired on the edges of the inputs, the panels' rule edits
// and their bounds, the rule record and its list, and the state entry.

#include "machines/MachineComponentFixture.h"

namespace quarrytide {

using namespace machineTest;
using Rule = DataCableComponent::InputRule;
using Channel = DataLink::Channel;

namespace {
using DataCableComponentTest = MachineComponentFixture;
using Verbs = std::vector<std::string>;

// Builds a whole set for comparison, so an unexpected extra channel fails a test just as a missing
// one does.
DataLink::ChannelSet channels(std::initializer_list<Channel> list)
{
    DataLink::ChannelSet set;
    for (const Channel channel : list)
        set.set(channel);
    return set;
}
} // namespace

TEST_F(DataCableComponentTest, RulesFireOnceOnTheEdgeTheyWatch)
{
    openLoaded();
    // Input and output on one face: the machine hears its own channels.
    VerbMachine& machine = placeVerbs({ 1, 1, 1 });
    machine.input = machine.output = Side::Top;
    DataCableComponent& data = machine.data();
    // Two rules watch Blue turning on, with one for Blue turning off between them. The expected
    // verbs thus show that matching rules fire in list order and that the other is skipped.
    ASSERT_TRUE(data.addInputRule({ Channel::Blue, true, "on" }));
    ASSERT_TRUE(data.addInputRule({ Channel::Blue, false, "off" }));
    ASSERT_TRUE(data.addInputRule({ Channel::Blue, true, "on again" }));
    ASSERT_TRUE(data.addInputRule({ Channel::Red, true, "red" }));

    world->update();
    // Blue is off here, yet "off" does not fire: a rule needs a change, not just a matching state.
    EXPECT_EQ(machine.verbs, Verbs {});
    machine.channels = channels({ Channel::Blue });
    world->update();
    // Blue is still on at this second tick and equals the last known input, so nothing fires
    // again.
    world->update();
    EXPECT_EQ(machine.verbs, (Verbs { "on", "on again" }));
    EXPECT_EQ(data.getLastKnownInputs(), channels({ Channel::Blue }));
    machine.channels = {};
    world->update();
    EXPECT_EQ(machine.verbs, (Verbs { "on", "on again", "off" }));

    // A pulse between two ticks is never seen.
    machine.verbs.clear();
    machine.channels = channels({ Channel::Red });
    // Inputs are compared at the tick, and by then Red is off again, as it was at the tick before.
    machine.channels = {};
    world->update();
    EXPECT_EQ(machine.verbs, Verbs {});

    // With separate faces and no cable the machine hears nothing, not even itself.
    machine.output = Side::Bottom;
    machine.channels = channels({ Channel::Red, Channel::Blue });
    world->update();
    // The outputs follow the machine's channels even though no cable carries them anywhere.
    EXPECT_EQ(data.getOutputs(), channels({ Channel::Red, Channel::Blue }));
    EXPECT_EQ(data.getLastKnownInputs(), DataLink::ChannelSet());
    EXPECT_EQ(machine.verbs, Verbs {});
}

TEST_F(DataCableComponentTest, AChannelReachesAMachineLaterInTheListAtItsNextTick)
{
    openLoaded();
    // Creation order matters: the sender is placed first, so it comes before the receiver in the
    // machine list.
    VerbMachine& sender = placeVerbs({ 2, 2, 2 });
    VerbMachine& receiver = placeVerbs({ 6, 2, 2 });
    sender.input = Side::West;
    sender.output = Side::East;
    receiver.input = Side::West;
    receiver.output = Side::Top;
    ASSERT_TRUE(receiver.data().addInputRule({ Channel::Green, true, "TurnOn" }));
    // Covers x 3 to 5, joining the sender's east face at x 2 to the receiver's west face at x 6.
    layCable(line({ 3, 2, 2 }, { 1, 0, 0 }, 3), "main:dataCable");
    world->update();
    world->update();
    EXPECT_EQ(receiver.verbs, Verbs {});

    sender.channels = channels({ Channel::Green });
    // One update is enough: the sender puts Green out in its turn, and the receiver reads it later
    // in the same pass.
    world->update();
    EXPECT_EQ(receiver.verbs, Verbs { "TurnOn" });
    // The sender listens on its west face, where no cable lies, so its own channel does not come
    // back to it.
    EXPECT_EQ(sender.data().getLastKnownInputs(), DataLink::ChannelSet());
}

TEST_F(DataCableComponentTest, EditsChangeOneFieldAndRefuseWhatNoPanelMaySend)
{
    openLoaded();
    DataCableComponent& data = placeVerbs({ 1, 1, 1 }).data();
    const std::string longestVerb(64, 'v');
    EXPECT_TRUE(data.addInputRule({ Channel::Magenta, false, longestVerb }));
    // The channels run from 0 to 3, so 4 is the first value out of range. The next line does the
    // same for verbs, with 65 characters against the longest allowed, 64.
    EXPECT_FALSE(data.addInputRule({ static_cast<Channel>(4), true, "x" }));
    EXPECT_FALSE(data.addInputRule({ Channel::Red, true, longestVerb + "v" }));
    // Adds 31 rules to the one already there, which makes 32, the most the list takes. The two
    // refused rules above must not have used up a place.
    for (int i = 1; i < 32; ++i)
        EXPECT_TRUE(data.addInputRule({ Channel::Red, true, std::to_string(i) })) << i;
    EXPECT_FALSE(data.addInputRule({ Channel::Red, true, "33rd" }));
    ASSERT_EQ(data.getInputRules().size(), 32u);

    const std::vector<Rule> before = data.getInputRules();
    data.removeInputRule(32);
    EXPECT_FALSE(data.setInputRuleChannel(0, static_cast<Channel>(4)));
    EXPECT_FALSE(data.setInputRuleVerb(0, longestVerb + "v"));
    // Index 32 is one past the end. The result judges the value and not the index, so a valid
    // channel or verb gives true here although nothing changes.
    EXPECT_TRUE(data.setInputRuleChannel(32, Channel::Green));
    data.setInputRuleDestState(32, true);
    EXPECT_TRUE(data.setInputRuleVerb(32, "past the end"));
    EXPECT_EQ(data.getInputRules(), before);

    // Removal moves the later rules down by one: "1" is now at index 0 and "2" at index 1, where
    // the next three edits turn it into a blue "TurnOff" rule.
    data.removeInputRule(0);
    EXPECT_TRUE(data.setInputRuleChannel(1, Channel::Blue));
    data.setInputRuleDestState(1, false);
    EXPECT_TRUE(data.setInputRuleVerb(1, "TurnOff"));
    ASSERT_EQ(data.getInputRules().size(), 31u);
    EXPECT_EQ(data.getInputRules()[0], (Rule { Channel::Red, true, "1" }));
    EXPECT_EQ(data.getInputRules()[1], (Rule { Channel::Blue, false, "TurnOff" }));
}

TEST_F(DataCableComponentTest, APanelsCopyIsSyncedByLengthThenRuleByRule)
{
    openLoaded();
    DataCableComponent& data = placeVerbs({ 1, 1, 1 }).data();
    data.addInputRule({ Channel::Red, true, "TurnOn" });
    data.addInputRule({ Channel::Red, false, "TurnOff" });

    std::vector<Rule> copy;
    // The result says whether the copy had to change: true for the empty copy, false once it
    // matches.
    EXPECT_TRUE(data.syncInputRules(copy));
    EXPECT_EQ(copy, data.getInputRules());
    EXPECT_FALSE(data.syncInputRules(copy));
    EXPECT_EQ(copy, data.getInputRules());

    // Each edit spoils one field of the second rule, so the comparison has to cover all three
    // fields and go past the first rule. Every round starts from a copy the previous sync made
    // equal.
    for (const auto& edit : std::vector<std::function<void(Rule&)>> {
             [](Rule& rule) { rule.channel = Channel::Blue; },
             [](Rule& rule) { rule.destState = !rule.destState; },
             [](Rule& rule) { rule.verb = "Other"; },
         }) {
        edit(copy[1]);
        EXPECT_TRUE(data.syncInputRules(copy));
        EXPECT_EQ(copy, data.getInputRules());
    }
}

TEST_F(DataCableComponentTest, TheRuleRecordAndItsListRoundTripAndRefuseDamage)
{
    const std::vector<Rule> rules { { Channel::Blue, true, "TurnOn" }, { Channel::Red, false, "" } };
    const std::vector<uint8_t> bytes = serialize(rules);
    // Four bytes of count, lowest first, then for each rule its channel, its state and its verb
    // ended by a zero. The empty verb is that zero alone, so the sizes are 4 + 9 + 3 = 16.
    EXPECT_EQ(bytes, (std::vector<uint8_t> { 2, 0, 0, 0, 2, 1, 'T', 'u', 'r', 'n', 'O', 'n', 0, 0, 0, 0 }));
    std::vector<Rule> decoded;
    EXPECT_EQ(deserialize(bytes.data(), bytes.size(), decoded), bytes.size());
    EXPECT_EQ(decoded, rules);

    // Any non-zero state byte is true.
    const std::vector<uint8_t> anyTrue { 1, 0, 0, 0, 3, 0x7F, 'x', 0 };
    ASSERT_TRUE(deserialize(anyTrue.data(), anyTrue.size(), decoded));
    EXPECT_EQ(decoded, (std::vector<Rule> { { Channel::Magenta, true, "x" } }));

    // In turn: a count cut short, a huge count with no rules behind it, a verb without its ending
    // zero, a rule cut after its channel, and a count of 2 with one rule present.
    const std::vector<std::vector<uint8_t>> damaged {
        { 1, 0, 0 },
        { 0, 0, 0, 0x80 },
        { 1, 0, 0, 0, 2, 1, 'a' },
        { 1, 0, 0, 0, 2 },
        { 2, 0, 0, 0, 2, 1, 'a', 0 },
    };
    for (const std::vector<uint8_t>& input : damaged) {
        // Starts filled, so a partial write would show. In the last case one rule can be read
        // before the failure, and even that must not reach the target.
        std::vector<Rule> target = rules;
        EXPECT_EQ(deserialize(input.data(), input.size(), target), 0u) << input.size();
        EXPECT_EQ(target, rules);
    }
}

TEST_F(DataCableComponentTest, TheStateEntryKeepsChannelsPortsAndValidRules)
{
    openLoaded();
    VerbMachine& machine = placeVerbs({ 1, 1, 1 });
    machine.input = machine.output = Side::South;
    machine.channels = channels({ Channel::Green, Channel::Magenta });
    machine.data().addInputRule({ Channel::Green, true, "TurnOn" });
    world->update();
    std::vector<uint8_t> state = componentState(machine, DataCableComponent::tagName);
    // The first byte holds both the known inputs and the outputs. With one face for both they are
    // the same two channels, so its two halves are equal. The second byte has one bit for each
    // connected side, and the rules follow.
    std::vector<uint8_t> expected { 0xAA, static_cast<uint8_t>(1 << Side::South.value) };
    serializeInto(expected, machine.data().getInputRules());
    EXPECT_EQ(state, expected);

    // Loaded, the machine does not fire again for channels that were already on.
    VerbMachine& copy = placeVerbs({ 3, 1, 1 });
    // Same face and channels as the saved machine, so its first tick finds the inputs equal to the
    // loaded ones. Without loaded inputs, Green would count as just turned on and fire "TurnOn".
    copy.input = copy.output = Side::South;
    copy.channels = machine.channels;
    copy.data().deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.data().getInputRules(), machine.data().getInputRules());
    world->update();
    EXPECT_EQ(copy.verbs, Verbs {});

    // One byte: the channels, no ports and the constructed empty rule list.
    VerbMachine& bare = placeVerbs({ 5, 1, 1 });
    bare.data().deserializeState(state.data(), 1);
    EXPECT_EQ(bare.data().getLastKnownInputs(), channels({ Channel::Green, Channel::Magenta }));
    EXPECT_EQ(bare.data().getOutputs(), channels({ Channel::Green, Channel::Magenta }));
    EXPECT_EQ(bare.data().getConnectedSides(), 0);
    EXPECT_TRUE(bare.data().getInputRules().empty());

    // Stored rules naming no channel are dropped; a damaged list leaves the rules as they were.
    std::vector<uint8_t> stored { 0, 0 };
    // Writing does not check the channel, which lets the test store a 9; the check comes on
    // loading, and the valid rule after it is kept.
    serializeInto(stored, std::vector<Rule> { { static_cast<Channel>(9), true, "a" }, { Channel::Red, true, "b" } });
    bare.data().deserializeState(stored.data(), stored.size());
    EXPECT_EQ(bare.data().getInputRules(), (std::vector<Rule> { { Channel::Red, true, "b" } }));
    // Takes away the zero that ends "b", so the list can no longer be read and the one rule from
    // the load before remains.
    stored.pop_back();
    bare.data().deserializeState(stored.data(), stored.size());
    EXPECT_EQ(bare.data().getInputRules().size(), 1u);
}

} // namespace quarrytide
