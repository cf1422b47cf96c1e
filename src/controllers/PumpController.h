#pragma once
// The pump's panel: its switch, the buffered fluid, the fluid it is limited to, its rate and a
// button for one pumping step by hand. The mirror starts with a new pump's values, so nothing is
// pushed for an untouched pump; afterwards the side that owns the world pushes all five values
// whenever one differs. The rate and the fluid are checked where the pump is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controllers/MachineControllers.h"
#include "machines/MPump.h"

namespace quarrytide {

class PumpController : public MachineController {
public:
    // The answers of the setters.
    static constexpr uint32_t noPump = 1;
    static constexpr uint32_t refused = 2;

    explicit PumpController(Player& player);

    // Binds the pump at the connected position; another machine there is not bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    Widget* getWidget() override;
    // The close check; then, on the side that owns the world, one push when a value differs.
    void update() override;

    // "Buffered fluid: N ml NAME"; a fluid id that no fluid has shows no name.
    static std::string bufferedFluidText(const std::string& fluid, uint32_t amount);

    std::shared_ptr<MPump> pump;
    std::string bufferedFluid;
    uint32_t pumpRate = MPump::maxPumpRate;
    uint32_t bufferedAmount = 0;
    bool switchedOn = false;
    std::optional<std::string> fluidFilter;

    Command<uint32_t, uint32_t> pumpManually;
    Command<uint32_t, std::string, uint32_t, uint32_t, bool, std::optional<std::string>> updatePumpState;
    Command<uint32_t, bool> setSwitch;
    Command<uint32_t, uint32_t> setPumpRate;
    Command<uint32_t, std::optional<std::string>> setFluidFilter;
};

} // namespace quarrytide
