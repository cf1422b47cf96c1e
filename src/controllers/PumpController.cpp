/*
 * Lets a player watch and set a pump: its switch, its rate, its fluid filter and a manual stroke.
 * The widgets work on mirrored fields, and the commands pass the wishes to the bound pump, which
 * may refuse a rate or a filter. update() compares the mirror with the pump and, when any value
 * differs, takes over the pump's values and sends all of them. The pump therefore has the last
 * word over what the panel shows.
 */
#include "controllers/PumpController.h"

#include <utility>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Format.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/ItemPickers.h"
#include "ui/Label.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

PumpController::PumpController(Player& player)
    : MachineController(player)
    , pumpManually(this, "main:PumpController:pumpManually",
          [this](uint32_t value) {
              // The argument is only handed back, so the answer does not tell whether a pump was
              // bound.
              MPump* const bound = getBoundMachine<MPump>();
              if (bound)
                  bound->pump();
              return value;
          })
    , updatePumpState(this, "main:PumpController:updatePumpState",
          [this](std::string fluid, uint32_t rate, uint32_t amount, bool on,
              std::optional<std::string> filter) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0;
              bufferedFluid = std::move(fluid);
              pumpRate = rate;
              bufferedAmount = amount;
              switchedOn = on;
              fluidFilter = std::move(filter);
              return 0;
          })
    , setSwitch(this, "main:PumpController:setSwitch",
          [this](bool on) -> uint32_t {
              MPump* const bound = getBoundMachine<MPump>();
              if (!bound)
                  return noPump;
              // Unlike the rate and the filter below, the switch is not copied into the mirror
              // here; update() does that.
              bound->setSwitch(on);
              return 0;
          })
    , setPumpRate(this, "main:PumpController:setPumpRate",
          [this](uint32_t rate) -> uint32_t {
              MPump* const bound = getBoundMachine<MPump>();
              if (!bound)
                  return noPump;
              // A refused rate is not written to the mirror. If the slider has already put it
              // there, update() finds it different from the pump's and restores the pump's rate.
              if (!bound->setPumpRate(rate))
                  return refused;
              pumpRate = rate;
              return 0;
          })
    , setFluidFilter(this, "main:PumpController:setFluidFilter", [this](std::optional<std::string> filter) -> uint32_t {
        MPump* const bound = getBoundMachine<MPump>();
        if (!bound)
            return noPump;
        if (!bound->setFluidFilter(filter))
            return refused;
        // The filter is moved only after the pump has accepted it, because the call above still
        // needs its value.
        fluidFilter = std::move(filter);
        return 0;
    })
{
}

void PumpController::onConnect(const uint8_t* arguments, size_t length)
{
    MachineController::onConnect(arguments, length);
    pump = std::dynamic_pointer_cast<MPump>(machine);
    // Dropping a machine of another class keeps the two pointers in agreement: either both refer
    // to the pump or both are null.
    if (!pump)
        machine = nullptr;
}

void PumpController::update()
{
    Controller::update();
    if (!world.isLocal() || !pump)
        return;
    // The filter is compared as an optional, so having no filter differs from having one, and
    // clearing it is pushed as well.
    if (bufferedFluid == pump->getBufferedFluid() && pumpRate == pump->getPumpRate()
        && bufferedAmount == pump->getBufferedAmount() && switchedOn == pump->isSwitchedOn()
        && fluidFilter == pump->getFluidFilter())
        return;
    bufferedFluid = pump->getBufferedFluid();
    pumpRate = pump->getPumpRate();
    bufferedAmount = pump->getBufferedAmount();
    switchedOn = pump->isSwitchedOn();
    fluidFilter = pump->getFluidFilter();
    updatePumpState(bufferedFluid, pumpRate, bufferedAmount, switchedOn, fluidFilter);
}

std::string PumpController::bufferedFluidText(const std::string& fluid, uint32_t amount)
{
    // An empty or unknown name gives an empty display name instead of a null access: no fluid and
    // amount 0 read "Buffered fluid: 0 ml " with nothing after the unit.
    const Fluid* const known = fluid.empty() ? nullptr : fluidRegistry.getFluidByName(fluid);
    return formatString("Buffered fluid: $+ ml $+", amount, known ? known->displayName : std::string());
}

Widget* PumpController::getWidget()
{
    const glm::vec4 white = IGuiPainter::opaqueWhite;
    // Two nested builders are used because the text depends on two mirrored values. The inner one
    // captures fluid by copy, since the outer parameter is a reference that may not outlast the
    // call.
    auto* const buffered = new Builder<std::string>(bufferedFluid, [this](const std::string& fluid) -> Widget* {
        return new Builder<unsigned int>(bufferedAmount, [fluid](const unsigned int& amount) -> Widget* {
            return new Label(bufferedFluidText(fluid, amount), IGuiPainter::opaqueWhite);
        });
    });
    // The picker and the slider edit fluidFilter and pumpRate in place, so their callbacks take no
    // argument and send the field itself. The switch passes its new state instead.
    return new Center(new Frame(new Column(new Row(new Label("Pump", white), Layout::WithProportion<1> {}, makeSpacer(),
                                               new Switch(switchedOn, [this](bool on) { setSwitch(on); })),
        new HorizontalSeparator(), buffered, new Label("Fluid to pump:", white),
        new FluidPicker(fluidFilter, [this] { setFluidFilter(fluidFilter); }), new Label("Pumping rate:", white),
        new Slider<unsigned int>(
            pumpRate, MPump::minPumpRate, MPump::maxPumpRate, "$+ ml/t", [this] { setPumpRate(pumpRate); }),
        new HorizontalSeparator(), new Center(new Button("Pump manually", [this] { pumpManually(0); })))));
}

} // namespace quarrytide
