#pragma once
// The machine of the crate block: a store of 60 item slots. Belts fill it whole stacks at a time
// while they fit, item extractors empty it one item at a time, either always from the front or
// from alternating slots, and the player reaches the slots through the inventory panel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MCrate : public Machine, public IInventory, public IBeltMachine {
public:
    static constexpr int slotCount = 60;
    // Extraction modes: always the first slot that holds a matching item, or the next one after
    // the slot taken last time.
    static constexpr uint32_t frontMode = 0;
    static constexpr uint32_t alternatingMode = 1;

    MCrate(LocalWorld& world, glm::ivec3 pos);

    // The slot list (a u32 count and the stack records), then nextSlot as a u32.
    void serializeState(std::vector<uint8_t>& out) override;
    // A slot list of another length than 60 keeps the constructed slots (with a warning): the
    // extraction search steps through the slots modulo their number.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots.
    void setStackInSlot(int slot, ItemStack stack) override;
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Stores what fits; the sound plays only when the whole stack went in.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first matching slot in the mode's search order.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;
    void getExtractionModes(Side side, std::vector<ExtractionModeSpec>& out) override;

    uint32_t getNextSlot() const { return nextSlot; }

private:
    bool isSlot(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < slots.size(); }

    std::vector<ItemStack> slots;
    uint32_t nextSlot = 0;
};

} // namespace quarrytide
