/*
 * Carries fluid from the input side to the output side through a buffer that holds one kind of
 * fluid at a time. A powered tick pulls first and pushes second, so fluid can pass through within
 * one tick, and what the output does not take waits in the buffer. The buffer's name and amount
 * belong together: the name is set before the first pull and cleared at the end of a tick that
 * leaves the amount at 0, which frees the pump for another fluid.
 */
#include "machines/MPump.h"

#include <climits>
#include <memory>

#include "blocks/FluidRegistry.h"
#include "machines/MachineMeta.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "storage/Serialization.h"
#include "world/FluidLink.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
bool isValidPumpRate(uint32_t rate) { return rate >= MPump::minPumpRate && rate <= MPump::maxPumpRate; }
} // namespace

MPump::MPump(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<FluidComponent>();
}

void MPump::update()
{
    if (switchedOn) {
        auto& electric = getComponent<ElectricComponent>();
        electric.rechargeFrom(getElectricInputSide(), 1);
        if (electric.tryConsume(1)) {
            const bool in = pumpIn();
            const bool out = pumpOut();
            // The 1 J is taken before it is known whether fluid will move, and given back when
            // neither step moved any.
            if (!in && !out)
                electric.addEnergy(1);
        }
    }
    if (bufferedAmount == 0)
        bufferedFluid.clear();
}

bool MPump::pumpIn()
{
    FluidLink& link = getComponent<FluidComponent>().getLinkInFront(getInputSide());
    // The filter, when set, overrides the default fluid of the link in front.
    const std::optional<std::string> fluid = fluidFilter ? fluidFilter : link.getDefaultFluid();
    if (!fluid)
        return false;
    if (bufferedFluid.empty())
        bufferedFluid = *fluid;
    // The amount test also protects the subtraction below: with 800 buffered and the rate lowered
    // to 300, the unsigned difference would wrap. With 400 buffered at a rate of 1000, up to 600
    // is pulled.
    if (bufferedFluid != *fluid || bufferedAmount >= pumpRate)
        return false;
    const int32_t got = link.pullFluid(*fluid, static_cast<int32_t>(pumpRate - bufferedAmount));
    bufferedAmount += static_cast<uint32_t>(got);
    return got > 0;
}

bool MPump::pumpOut()
{
    if (bufferedFluid.empty() || bufferedAmount == 0)
        return false;
    FluidLink& link = getComponent<FluidComponent>().getLinkInFront(getOutputSide());
    const int32_t given = link.pushFluid(bufferedFluid, static_cast<int32_t>(bufferedAmount));
    bufferedAmount -= static_cast<uint32_t>(given);
    return given > 0;
}

bool MPump::pump()
{
    // Both results are stored before they are combined, since a direct "or" of the calls would
    // skip the push whenever the pull succeeded.
    const bool in = pumpIn();
    const bool out = pumpOut();
    return in || out;
}

bool MPump::setPumpRate(uint32_t rate)
{
    if (!isValidPumpRate(rate))
        return false;
    pumpRate = rate;
    return true;
}

bool MPump::setFluidFilter(const std::optional<std::string>& filter)
{
    if (filter && !fluidRegistry.getFluidByName(*filter))
        return false;
    fluidFilter = filter;
    return true;
}

void MPump::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, bufferedFluid, pumpRate, bufferedAmount, switchedOn, fluidFilter);
}

void MPump::deserializeState(const uint8_t* data, size_t size)
{
    // The locals start from the current values, so a field the data does not reach is written back
    // unchanged.
    std::string fluid = bufferedFluid;
    uint32_t rate = pumpRate;
    uint32_t amount = bufferedAmount;
    bool on = switchedOn;
    std::optional<std::string> filter = fluidFilter;
    // The values decoded before a failure stay, as in every machine state.
    deserialize(data, size, fluid, rate, amount, on, filter);
    bufferedFluid = fluid;
    if (isValidPumpRate(rate))
        pumpRate = rate;
    if (amount <= INT_MAX)
        bufferedAmount = amount;
    switchedOn = on;
    fluidFilter = filter;
}

bool MPump::canConnectFluidPipe(Side side) { return side == getInputSide() || side == getOutputSide(); }

bool MPump::canConnectElectricWire(Side side) { return side == getElectricInputSide(); }

Side MPump::getInputSide() { return Side { (readMachineMeta(*this) + 4) % 6 }; }

Side MPump::getOutputSide() { return getInputSide().opposite(); }

// When the fluid runs along axis 2 the wire moves to the north face, which keeps it off the two
// pipe faces.
Side MPump::getElectricInputSide() { return getInputSide().axis() == 2 ? Side::North : Side::Bottom; }

} // namespace quarrytide
