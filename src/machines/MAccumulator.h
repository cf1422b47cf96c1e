#pragma once
// The accumulator: stores up to 100000 J. It fills from the electric link on its input face (the
// side kept in its block's meta) and from an energy item, gives energy to the network through
// its other five faces and charges an energy item.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MAccumulator : public Machine, public SlottedInventory, public IElectricMachine {
public:
    static constexpr int inputSlot = 0;
    static constexpr int outputSlot = 1;
    static constexpr int32_t capacity = 100000;

    MAccumulator(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // Empty stacks and energy items, in either slot.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    bool canConnectElectricWire(Side side) override;
    // Every face but the input face.
    bool canDrainEnergyFromSide(Side side) override;

    int getEnergy();
    Side getInputSide();
};

} // namespace quarrytide
