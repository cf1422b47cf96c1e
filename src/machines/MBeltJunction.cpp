/*
 * Sends each arriving item onto one of three belts by walking an ordered rule list, and keeps
 * per-kind counts that feed back into the choice. An item is first matched to its statistics
 * entry, then routed, then offered to the belt, and counted only after the belt took it. Rule
 * intervals read those same counts, so changing when they are raised changes the routing. Panel
 * edits and decoded rules pass the same limits, which the routing code relies on. Two counters
 * rise with rule and statistics changes.
 */
#include "machines/MBeltJunction.h"

#include <unordered_map>
#include <utility>

#include "items/Item.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/DataCableComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MBeltJunction::MBeltJunction(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<BeltComponent>();
    addComponent<DataCableComponent>();
}

void MBeltJunction::serializeState(std::vector<uint8_t>& out) { serializeInto(out, rules, stats.items, stats.total); }

void MBeltJunction::deserializeState(const uint8_t* data, size_t size)
{
    // Decoded into a local list, so a failure or an oversized list leaves the current rules alone.
    std::vector<Rule> storedRules;
    size_t used = deserialize(data, size, storedRules);
    if (!used || storedRules.size() > maxRules)
        return;
    rules = std::move(storedRules);
    // The rules are already replaced at this point and stay so even if the statistics fail to
    // decode.
    std::vector<ItemStats> storedStats;
    const size_t statsBytes = deserialize(data + used, size - used, storedStats);
    if (!statsBytes)
        return;
    stats.items = foldStatsByKind(std::move(storedStats));
    used += statsBytes;
    // A record that ends before the total leaves the total as it was.
    if (size - used >= sizeof(stats.total))
        deserialize(data + used, size - used, stats.total);
}

// Files written while the statistics were kept per stack state may list one kind many times:
// their counts are added into the kind's first entry, which keeps its place.
std::vector<MBeltJunction::ItemStats> MBeltJunction::foldStatsByKind(std::vector<ItemStats> stored)
{
    std::vector<ItemStats> folded;
    std::unordered_map<const Item*, size_t> entryOfKind;
    for (ItemStats& entry : stored) {
        if (entry.stack.item) {
            // Maps a kind to the index its entry is about to get in folded. Entries A {1,0,2}, B,
            // A {3,0,0} become A {4,0,2}, B. Entries without an item skip this step and are kept
            // one by one.
            const auto [found, added] = entryOfKind.try_emplace(entry.stack.item, folded.size());
            if (!added) {
                std::array<uint64_t, 3>& counts = folded[found->second].counts;
                for (size_t way = 0; way < counts.size(); ++way)
                    counts[way] += entry.counts[way];
                continue;
            }
        }
        folded.push_back(std::move(entry));
    }
    return folded;
}

Side MBeltJunction::getDataInputSide() { return Side::Bottom; }

Side MBeltJunction::getInputSide()
{
    // The junction's chunk stays loaded while the junction exists.
    return Side { world.getBlockMeta(pos).value_or(0) & 3 };
}

Side MBeltJunction::getOutputSideFor(OutputBelt belt)
{
    const int32_t input = getInputSide().value;
    // Flipping bit 0 gives the opposite face, so input 2 leads to output 3.
    if (belt == OutputBelt::Default)
        return Side { input ^ 1 };
    // Bit 1 tells the axis and bit 0 the direction along it. The final xor moves to the axis the
    // input is not on: input 0 with Pos gives (1 | 0) ^ 2 = 3, and input 3 with Neg gives (0 | 2)
    // ^ 2 = 0.
    return Side { (static_cast<int32_t>(belt) | (input & 2)) ^ 2 };
}

MBeltJunction::ItemStats& MBeltJunction::getItemStats(ItemStack& item)
{
    // By kind alone: stacks of one kind that differ in their state (a battery's charge, a tool's
    // wear) would otherwise each open an entry of their own, without bound.
    for (ItemStats& entry : stats.items) {
        // A null kind matches no entry, so a lookup without an item would append one on every
        // call; onItemStackEntering turns empty stacks away first.
        if (entry.stack.item && entry.stack.item == item.item)
            return entry;
    }
    // Appending may move the whole vector, so references returned earlier must not be used after a
    // new kind is added.
    ItemStats& added = stats.items.emplace_back();
    added.stack = item;
    if (!added.stack.isEmpty())
        added.stack.count = 1;
    return added;
}

MBeltJunction::OutputBelt MBeltJunction::getOutputBelt(ItemStack& item)
{
    const DataLink::ChannelSet inputs = getComponent<DataCableComponent>().getLastKnownInputs();
    std::optional<uint64_t> routed;
    // The first rule that passes all its tests wins, so the order of the list is its priority.
    for (Rule& rule : rules) {
        if (rule.controlChannel && !inputs.test(*rule.controlChannel))
            continue;
        // Looked up once, and only when a rule gets past its channel test. The number excludes the
        // item being routed: with an interval of 3 the rule can take the first, fourth and seventh
        // item of the kind. Items sent by other rules count as well.
        if (!routed)
            routed = getItemStats(item).total();
        // The rule edits and the rule decoder keep the interval above 0.
        if (*routed % rule.interval != 0)
            continue;
        if (!rule.refStack.canMergeFrom(item))
            continue;
        return rule.outputBelt;
    }
    return OutputBelt::Default;
}

void MBeltJunction::onItemStackEntering(Side side, ItemStack& stack)
{
    if (stack.isEmpty() || side != getInputSide())
        return;
    // Found before routing: the stack is empty once its item went. Routing finds this entry
    // again and appends none, so the reference stays valid.
    ItemStats& entry = getItemStats(stack);
    const OutputBelt belt = getOutputBelt(stack);
    // Position 0 is the start of the output belt. When the belt refuses, the item stays in the
    // stack and no count moves, so a later try takes the same way as long as the rules and
    // channels are unchanged.
    getComponent<BeltComponent>().getOutputBelt(getOutputSideFor(belt))->tryInsertAt(0, stack);
    if (!stack.isEmpty())
        return;
    ++entry.counts[static_cast<size_t>(belt)];
    ++stats.total;
    ++statUpdateCounter;
}

void MBeltJunction::getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out)
{
    const Side input = getInputSide();
    if (side != input)
        return;
    BeltComponent& belts = getComponent<BeltComponent>();
    // Leaves out just the input face, so an input from South yields West, East and North, in that
    // order.
    for (const Side output : { Side::West, Side::East, Side::South, Side::North }) {
        if (output != input)
            out.push_back(belts.getOutputBelt(output));
    }
}

void MBeltJunction::addRule()
{
    // The decoder refuses longer lists, so one rule too many would make the saved rules
    // unreadable.
    if (rules.size() >= maxRules)
        return;
    // A fresh rule at the end changes no routing: it takes what no earlier rule took and sends it
    // straight on, as the fallback does.
    rules.emplace_back();
    ++ruleUpdateCounter;
}

void MBeltJunction::deleteRule(size_t index)
{
    if (index >= rules.size())
        return;
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    ++ruleUpdateCounter;
}

template <typename Edit> void MBeltJunction::editRule(size_t index, const Edit& edit)
{
    // A bad index is dropped silently, and the setters below still answer true then, because their
    // answer is about the value alone.
    if (index >= rules.size())
        return;
    edit(rules[index]);
    ++ruleUpdateCounter;
}

bool MBeltJunction::setRuleControlChannel(size_t index, std::optional<DataLink::Channel> channel)
{
    if (channel && !DataCableComponent::isValidChannel(*channel))
        return false;
    editRule(index, [&](Rule& rule) { rule.controlChannel = channel; });
    return true;
}

bool MBeltJunction::setRuleOutputBelt(size_t index, OutputBelt belt)
{
    if (!isValidOutputBelt(belt))
        return false;
    editRule(index, [&](Rule& rule) { rule.outputBelt = belt; });
    return true;
}

bool MBeltJunction::setRuleInterval(size_t index, uint32_t interval)
{
    // getOutputBelt divides by the interval, so 0 must not get into a rule.
    if (interval == 0)
        return false;
    editRule(index, [&](Rule& rule) { rule.interval = interval; });
    return true;
}

void MBeltJunction::setRuleRefStack(size_t index, ItemStack stack)
{
    editRule(index, [&](Rule& rule) { rule.refStack = std::move(stack); });
}

void MBeltJunction::swapRules(size_t first, size_t second)
{
    if (first >= rules.size() || second >= rules.size())
        return;
    // Swapping changes which rule is tried first; equal indices still raise the counter.
    std::swap(rules[first], rules[second]);
    ++ruleUpdateCounter;
}

// The enum can carry any byte that a panel or a file supplies, while the counts array has just
// three places to index.
bool MBeltJunction::isValidOutputBelt(OutputBelt belt) { return static_cast<uint8_t>(belt) <= 2; }

bool MBeltJunction::isValidRule(const Rule& rule)
{
    return rule.interval != 0 && isValidOutputBelt(rule.outputBelt)
        && (!rule.controlChannel || DataCableComponent::isValidChannel(*rule.controlChannel));
}

void SerialCodec<MBeltJunction::Rule>::encode(std::vector<uint8_t>& out, const MBeltJunction::Rule& rule)
{
    serializeInto(out, rule.controlChannel, rule.interval, rule.refStack, rule.outputBelt);
}

size_t SerialCodec<MBeltJunction::Rule>::decode(const uint8_t* data, size_t length, MBeltJunction::Rule& rule)
{
    MBeltJunction::Rule decoded;
    const size_t used
        = deserialize(data, length, decoded.controlChannel, decoded.interval, decoded.refStack, decoded.outputBelt);
    // Returning 0 marks the record as failed, and the target rule is written only after the check.
    if (!used || !MBeltJunction::isValidRule(decoded))
        return 0;
    rule = std::move(decoded);
    return used;
}

void SerialCodec<MBeltJunction::ItemStats>::encode(std::vector<uint8_t>& out, const MBeltJunction::ItemStats& stats)
{
    serializeInto(out, stats.stack, stats.counts);
}

size_t SerialCodec<MBeltJunction::ItemStats>::decode(
    const uint8_t* data, size_t length, MBeltJunction::ItemStats& stats)
{
    return deserialize(data, length, stats.stack, stats.counts);
}

} // namespace quarrytide
