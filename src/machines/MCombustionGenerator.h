#pragma once
// The combustion generator: while switched on it burns 5 petrol a tick from its tank for 70 J,
// as long as its buffer has room for them, and gives the energy to the network through its
// output side; meta bit 2 shows that it burns. An energy item in the recharge slot is charged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/FluidTankGenerator.h"

namespace quarrytide {

class MCombustionGenerator : public FluidTankGenerator {
public:
    static constexpr int petrolSlot = 0;
    static constexpr int rechargeSlot = 1;
    static constexpr int32_t petrolPerTick = 5;
    static constexpr int32_t energyPerTick = 70;

    MCombustionGenerator(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The petrol slot takes an item holding petrol, the recharge slot one that stores energy.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;
    // The slots, then the switch as one byte.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // The panel's operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    int getPetrolLevel() { return getTankLevel(); }

private:
    bool switchedOn = false;
};

} // namespace quarrytide
