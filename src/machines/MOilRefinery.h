#pragma once
// The oil refinery: while switched on, each working tick turns 1 unit of crude oil and 10 J into
// 20 units of petrol. Oil comes by pipe on the input side (the block's meta) or from a fluid item;
// petrol leaves by pipe on the opposite side or into a fluid item. Energy comes from a wire at the
// bottom and from an energy item.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class MOilRefinery : public Machine, public SlottedInventory, public IFluidMachine, public IElectricMachine {
public:
    static constexpr int oilInputSlot = 0;
    static constexpr int petrolOutputSlot = 1;
    static constexpr int rechargeSlot = 2;
    static constexpr int32_t oilCapacity = 20000;
    // Working stops above this much petrol, so the store reaches at most 20000.
    static constexpr int32_t petrolLimit = 19980;
    static constexpr int32_t energyCapacity = 1000;
    static constexpr int32_t energyPerTick = 10;
    static constexpr int32_t petrolPerOil = 20;

    MOilRefinery(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The slots, then the switch as one byte.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    // The oil slot takes an item holding oil, the petrol slot a fluid item with room for petrol,
    // the recharge slot one that stores energy; every slot an empty stack.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // The input side and the output side take pipes.
    bool canConnectFluidPipe(Side side) override;
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;
    int getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid) override;
    bool canConnectElectricWire(Side side) override;

    // The panel's operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    int getOilAmount();
    int getPetrolAmount();
    int getStoredEnergy();
    Side getInputSide();
    Side getOutputSide();

private:
    // One working step, when there is oil, room for petrol and energy.
    void refine();

    bool switchedOn = false;
};

} // namespace quarrytide
