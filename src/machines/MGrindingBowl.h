#pragma once
// The grinding bowl: grinds by hand. Each grind command of its panel advances it, and 20 grinds
// turn one input item into its grinding output.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MGrindingBowl : public Machine, public SlottedInventory {
public:
    static constexpr int inputSlot = 0;
    static constexpr int outputSlot = 1;
    static constexpr uint32_t grindsPerItem = 20;

    MGrindingBowl(LocalWorld& world, glm::ivec3 pos);

    // The slots, then the progress as a u32.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // A new input starts with no progress.
    void setStackInSlot(int slot, ItemStack stack) override;
    // Anything in the input slot, nothing in the output slot.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    uint32_t getProgress() const { return progress; }
    // One grind; nothing changes when there is nothing to grind or no room for the output.
    void grind();

private:
    uint32_t progress = 0;
};

} // namespace quarrytide
