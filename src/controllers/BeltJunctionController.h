#pragma once
// The belt junction's panel: the ordered routing rules, each editable in place (channel,
// interval, item, output), and the items counted per kind and way. The side that owns the world
// mirrors the junction by its two change counters and sends rules and statistics together
// whenever either counter moved; a client shows the mirror and sends the user's edits, which the
// junction checks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controllers/MachineControllers.h"
#include "machines/MBeltJunction.h"
#include "storage/Serialization.h"

namespace quarrytide {

class BeltJunctionController : public MachineController {
public:
    using Rule = MBeltJunction::Rule;
    using Stats = MBeltJunction::Stats;
    using OutputBelt = MBeltJunction::OutputBelt;

    explicit BeltJunctionController(Player& player);

    // Binds the junction at the connected position; another machine there is not bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    Widget* getWidget() override;
    // The close check; then, on the side that owns the world, one state push when the rule or
    // statistics counter of the junction moved.
    void update() override;

    // The rule editor of rule index: channel, interval, item and output, then the move and
    // delete buttons.
    Widget* makeRuleEditor(size_t index);
    // The counts of statistics entry index in red, green and blue.
    Widget* makeStatsRow(size_t index);

    std::shared_ptr<MBeltJunction> junction;
    // -1 is no junction's counter, so the first update sends everything.
    int ruleUpdateCounter = -1;
    std::vector<Rule> rules;
    int statUpdateCounter = -1;
    Stats stats;

    Command<uint32_t, uint32_t, std::vector<Rule>, uint32_t, Stats> updateJunctionState;
    Command<uint32_t, uint32_t> addRule;
    Command<uint32_t, uint32_t> deleteRule;
    Command<uint32_t, uint32_t, std::optional<DataLink::Channel>> setRuleControlChannel;
    Command<uint32_t, uint32_t, OutputBelt> setRuleOutputBelt;
    Command<uint32_t, uint32_t, uint32_t> setRuleInterval;
    Command<uint32_t, uint32_t, ItemStack> setRuleRefStack;
    Command<uint32_t, uint32_t, uint32_t> swapRules;
};

// The statistics: a u32 count, the entries, then the total as a u64.
template <> struct SerialCodec<MBeltJunction::Stats> {
    static void encode(std::vector<uint8_t>& out, const MBeltJunction::Stats& stats)
    {
        serializeInto(out, stats.items, stats.total);
    }
    static size_t decode(const uint8_t* data, size_t length, MBeltJunction::Stats& stats)
    {
        return deserialize(data, length, stats.items, stats.total);
    }
};

} // namespace quarrytide
