#pragma once
// The pump: moves fluid from the pipe network (or a fluid block) at its input side into the pipe
// network at its output side, at a settable rate, while it is switched on and powered; each tick
// that moves fluid costs 1 J. It keeps the fluid in a buffer of its own: no network pushes into or
// pulls from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MPump : public Machine, public IFluidMachine, public IElectricMachine {
public:
    static constexpr uint32_t minPumpRate = 1;
    static constexpr uint32_t maxPumpRate = 1000;

    MPump(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The buffered fluid, the rate, the buffered amount, the switch and the filter.
    void serializeState(std::vector<uint8_t>& out) override;
    // A rate outside 1 to 1000 or an amount above the largest int is refused and the constructed
    // value kept, so that no pull or push is asked for a negative amount.
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectFluidPipe(Side side) override;
    bool canConnectElectricWire(Side side) override;

    Side getInputSide();
    Side getOutputSide();
    Side getElectricInputSide();

    // One pull into the buffer, one push out of it; each answers whether it moved fluid.
    bool pumpIn();
    bool pumpOut();
    // Manual pumping: ignores the switch and takes no energy.
    bool pump();

    // The panel's operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    uint32_t getBufferedAmount() const { return bufferedAmount; }
    const std::string& getBufferedFluid() const { return bufferedFluid; }
    uint32_t getPumpRate() const { return pumpRate; }
    const std::optional<std::string>& getFluidFilter() const { return fluidFilter; }
    // False, and the rate kept, outside 1 to 1000.
    bool setPumpRate(uint32_t rate);
    // False, and the filter kept, for a name that no registered fluid has; none clears it.
    bool setFluidFilter(const std::optional<std::string>& filter);

private:
    std::string bufferedFluid;
    uint32_t pumpRate = maxPumpRate;
    uint32_t bufferedAmount = 0;
    bool switchedOn = false;
    std::optional<std::string> fluidFilter;
};

} // namespace quarrytide
