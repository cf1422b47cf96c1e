#pragma once
// The panels of the item processors (the macerator and the electric furnace) and of the crate.
// A processor's panel shows its input, output, battery and four upgrade slots, a progress bar, an
// energy gauge and the data channels on which it reports an empty input slot and a lack of power;
// the crate's shows its sixty slots.

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "controllers/InventoryController.h"
#include "machines/MItemProcessor.h"

namespace quarrytide {

class MElectricFurnace;
class MMacerator;

// M is the processor's class: its displayName, verb and getOutputItemS give the panel's title, the
// tool tip's verb and what a stack would become.
template <typename M> class ItemProcessorController : public InventoryController {
public:
    using Trigger = MItemProcessor::Trigger;
    using ChannelTable = MItemProcessor::ChannelTable;

    explicit ItemProcessorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;
    void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip) override;

    // Upgrade slot 103 + i, with "Upgrades" as its empty tool tip.
    Widget* makeUpgradeSlot(size_t i);
    // The data output entry for one trigger: the label and a channel picker bound to the mirror.
    Widget* makeTriggerSetter(const std::string& label, Trigger trigger);

    // Empty on a client and when the bound machine is not an M.
    std::shared_ptr<MItemProcessor> processor;
    int32_t progress = 0;
    int32_t storedEnergy = 0;
    // The channels on which the triggers (input slot empty, not enough power) report.
    ChannelTable triggerChannels {};
    Command<uint32_t, int32_t, int32_t, ChannelTable> updateProcessorState;
    // Sets or clears a trigger's channel on the bound processor; a trigger other than 0 or 1, or
    // no processor, changes nothing.
    Command<uint32_t, Trigger, std::optional<DataLink::Channel>> setTriggerToChannel;
};

extern template class ItemProcessorController<MMacerator>;
extern template class ItemProcessorController<MElectricFurnace>;

class CrateController : public InventoryController {
public:
    explicit CrateController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    // The title over six columns of ten slots: 100 to 109, ..., 150 to 159.
    Widget* getRightPanel() override;
};

} // namespace quarrytide
