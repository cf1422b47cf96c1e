#pragma once
// The machine of the belt-junction block: items come in through its input face (the block meta,
// West to North) and leave one at a time on one of three output belts, straight on or out to
// either side. An ordered list of up to 32 rules picks the way of each item: a rule may wait for
// a data channel, take only items its reference stack accepts, and take only every n-th item of
// a kind. The junction counts the items of each kind that went each way. It does nothing per
// tick; the motor behind the feeding belt drives its output belts.
//
// The rule edits come from clients' panels: each checks its input and refuses what would break
// the routing (an interval of 0, an output or channel that names none), keeping the old value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IDataMachine.h"
#include "machines/Machine.h"
#include "storage/Serialization.h"
#include "world/DataLink.h"

namespace quarrytide {

class MBeltJunction : public Machine, public IBeltMachine, public IDataMachine {
public:
    static constexpr size_t maxRules = 32;

    // Stored in one byte; indexes the counts of ItemStats.
    enum class OutputBelt : uint8_t {
        // Across the junction towards the negative side: South for a West or East input, West for
        // a South or North input.
        Neg = 0,
        // Across towards the positive side: North, or East.
        Pos = 1,
        // Straight on: the face opposite the input.
        Default = 2,
    };

    struct Rule {
        // When set, the rule applies only while this channel is active at the data input.
        std::optional<DataLink::Channel> controlChannel;
        // The rule takes an item only when the items of its kind routed so far are a multiple.
        uint32_t interval = 1;
        // The items the rule takes: those this stack accepts; an empty stack accepts every item.
        ItemStack refStack;
        OutputBelt outputBelt = OutputBelt::Default;
    };

    struct ItemStats {
        // A copy of the first item of this kind that arrived.
        ItemStack stack;
        // Items of the kind sent Neg, Pos and Default.
        std::array<uint64_t, 3> counts {};

        uint64_t total() const { return counts[0] + counts[1] + counts[2]; }
    };

    struct Stats {
        // In order of first arrival.
        std::vector<ItemStats> items;
        uint64_t total = 0;
    };

    MBeltJunction(LocalWorld& world, glm::ivec3 pos);

    // The rules, the item statistics and the total; the update counters are not kept.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops at the first field that fails. The rules and the statistics are each replaced only
    // when their whole list decodes; a stored rule with an interval of 0, an output above 2 or a
    // channel above 3 fails the rule list, as does a list of more than 32 rules. Entries of one
    // kind listed more than once are folded into the first.
    void deserializeState(const uint8_t* data, size_t size) override;

    Side getDataInputSide() override;
    // Routes one item of a stack entering through the input face; other faces refuse.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // For the input face: the output belts of the West, East, South and North faces but the input.
    void getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out) override;

    Side getInputSide();
    Side getOutputSideFor(OutputBelt belt);
    // The entry of the item's kind (whatever the stack's state), appended with zero counts when the
    // kind is new.
    ItemStats& getItemStats(ItemStack& item);
    // The way the rules choose for the item now; Default when no rule applies.
    OutputBelt getOutputBelt(ItemStack& item);

    // The panel's edits. An index outside the rules does nothing; every change raises the rule
    // counter. Each setter answers false, the rule unchanged, for a value it refuses.
    uint32_t getRuleUpdateCounter() const { return ruleUpdateCounter; }
    std::vector<Rule> getRules() const { return rules; }
    void addRule();
    void deleteRule(size_t index);
    bool setRuleControlChannel(size_t index, std::optional<DataLink::Channel> channel);
    bool setRuleOutputBelt(size_t index, OutputBelt belt);
    bool setRuleInterval(size_t index, uint32_t interval);
    void setRuleRefStack(size_t index, ItemStack stack);
    void swapRules(size_t first, size_t second);
    uint32_t getStatUpdateCounter() const { return statUpdateCounter; }
    const Stats& getStats() const { return stats; }

    static bool isValidOutputBelt(OutputBelt belt);
    static bool isValidRule(const Rule& rule);

private:
    // Applies the edit to the rule at index and raises the counter; nothing for an index outside.
    template <typename Edit> void editRule(size_t index, const Edit& edit);
    static std::vector<ItemStats> foldStatsByKind(std::vector<ItemStats> stored);

    std::vector<Rule> rules;
    uint32_t ruleUpdateCounter = 0;
    Stats stats;
    uint32_t statUpdateCounter = 0;
};

// A rule: the channel as an optional byte, the interval as a u32, the reference stack's record,
// the output belt as one byte. A value the rule edits would refuse fails the record.
template <> struct SerialCodec<MBeltJunction::Rule> {
    static void encode(std::vector<uint8_t>& out, const MBeltJunction::Rule& rule);
    static size_t decode(const uint8_t* data, size_t length, MBeltJunction::Rule& rule);
};

// An entry of the statistics: the stack's record, then the Neg, Pos and Default counts as u64.
template <> struct SerialCodec<MBeltJunction::ItemStats> {
    static void encode(std::vector<uint8_t>& out, const MBeltJunction::ItemStats& stats);
    static size_t decode(const uint8_t* data, size_t length, MBeltJunction::ItemStats& stats);
};

} // namespace quarrytide
