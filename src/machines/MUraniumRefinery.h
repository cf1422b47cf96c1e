#pragma once
// The uranium refinery: inside its lead-casing structure it turns uranium dust into the refined
// uranium fluid "main:refu", 500 units per dust after 300 working ticks at 50 J each. Energy comes
// from the casing's energy-input port and an energy item; the fluid leaves by pipe on any side.
// While it works, its block and the three centrifuges of the structure show it in their meta.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MUraniumRefinery : public Machine,
                         public SlottedInventory,
                         public IBeltMachine,
                         public IElectricMachine,
                         public IFluidMachine {
public:
    static constexpr int slotCount = 2;
    static constexpr int inputSlotIndex = 0;
    static constexpr int rechargeSlotIndex = 1;
    static constexpr int32_t energyTarget = 1000;
    static constexpr int32_t energyPerTick = 50;
    static constexpr int32_t ticksPerDust = 300;
    // The progress one dust needs, as the panel shows it.
    static constexpr int32_t completedProgress = ticksPerDust;
    static constexpr int32_t fluidPerDust = 500;
    // Working stops while more than this is stored, so the store reaches at most 20000.
    static constexpr int32_t fluidLimit = 19500;
    static constexpr uint8_t workingBit = 0x4;
    static constexpr uint8_t orientationBits = 0x3;

    static const std::string inputItem;
    static const std::string productFluid;

    MUraniumRefinery(LocalWorld& world, glm::ivec3 pos);

    // One working step, then the working bit of the meta and the centrifuges' metas when it
    // changed.
    void update() override;
    // The slot list, then progress as an i32.
    void serializeState(std::vector<uint8_t>& out) override;
    // A slot list of another length than 2 keeps the constructed slots (with a warning); the
    // progress is read when 4 bytes follow a list that decoded, and kept in 0 to 299.
    void deserializeState(const uint8_t* data, size_t size) override;

    // Dust in slot 0, energy items in slot 1, an empty stack anywhere.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Belts deliver into the slots that allow the stack.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first non-empty slot that the filter matches.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;

    bool canConnectElectricWire(Side side) override;
    bool canConnectFluidPipe(Side side) override;
    // Only the product leaves, on every side.
    int getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid) override;

    ItemStack& inputSlot() { return slots[inputSlotIndex]; }
    ItemStack& rechargeSlot() { return slots[rechargeSlotIndex]; }

    // The panel's operations.
    int getEnergy();
    int getRefuAmount();
    int getProgress() const { return progress; }

    // Charges, then works one tick when there is dust, room for the product and energy to pay.
    // Whether it worked.
    bool cycle();

    // The cells of the three centrifuges for a refinery at pos whose meta holds the orientation.
    // They stand 2, 3 and 4 cells along the structure's into vector.
    static std::array<glm::ivec3, 3> centrifugeCells(glm::ivec3 pos, uint8_t meta);

private:
    void showWorking(uint8_t oldMeta, bool working);

    int32_t progress = 0;
};

} // namespace quarrytide
