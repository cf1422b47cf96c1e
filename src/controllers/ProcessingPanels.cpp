/*
 * Connects four processing machines to their panels through mirrored values. onConnect() looks up
 * the machine, and update() runs the inventory panel's update, compares the machine's getters with
 * the mirror and, on a difference, stores the new values before sending them. The command handlers
 * write the same fields on a side that does not own the world, so the widgets built by
 * getRightPanel() read the controller's fields on either side. The grind button and the refinery
 * switch go back to the machine through commands, and their effect returns by way of update().
 */
#include "controllers/ProcessingPanels.h"

#include <string>

#include "controllers/MachinePanel.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/FuelRuleRegistry.h"
#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/SmeltingRuleRegistry.h"
#include "items/ToolTip.h"
#include "machines/MGrindingBowl.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MUraniumRefinery.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "world/World.h"

namespace quarrytide {

using machinePanel::title;

namespace {
// What grinding a stack yields; empty for an empty stack.
ItemStack grindingOutputOf(ItemStack& stack)
{
    // The item is reached through stack.item, so emptiness has to be tested first.
    return stack.isEmpty() ? ItemStack() : stack.item->getGrindingOutput(stack);
}

// "<count> <display name>" of a stack.
std::string countAndName(ItemStack stack)
{
    // The item is used without a check, so callers must pass a stack that is not empty.
    return formatString("$+ $+", stack.count, stack.item->getDisplayName(stack));
}
} // namespace

GrindingBowlController::GrindingBowlController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateGrindingProgress(this, "main:GrindingBowlController:updateGrindingProgress",
          [this](uint32_t value) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              progress = value;
              return 0u;
          })
    , grind(this, "main:GrindingBowlController:grind", [this](uint32_t value) {
        // The bowl is taken from the panel's binding, not from the bowl member. Without a bound
        // bowl nothing is ground, yet the answer is the same, so the caller cannot tell the two
        // cases apart.
        MGrindingBowl* const bound = getBoundMachine<MGrindingBowl>();
        if (bound)
            bound->grind();
        return value;
    })
{
}

void GrindingBowlController::onConnect(const uint8_t* arguments, size_t length)
{
    // connect() binds the machine before casting it. A machine of another class therefore stays
    // bound with its slots mirrored, while bowl is null and update() sends no progress.
    bowl = machinePanel::connect<MGrindingBowl>(*this, arguments, length);
}

void GrindingBowlController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !bowl)
        return;
    // The mirror starts at 0, so a bowl whose progress is 0 at connection causes no push until it
    // is first ground.
    const uint32_t current = bowl->getProgress();
    if (current == progress)
        return;
    progress = current;
    updateGrindingProgress(progress);
}

Widget* GrindingBowlController::getRightPanel()
{
    // The grinds one output needs, as the bar's maximum.
    static const uint32_t staticCompletionProgress = MGrindingBowl::grindsPerItem;
    auto* const slots = new Row(new ItemSlot(this, 100),
        new Center(new ProgressIndicator<unsigned int>(progress, staticCompletionProgress)), new ItemSlot(this, 101));
    // The 0 passed to grind has no effect on the bowl; the handler just returns it.
    return new Column(new Center(title("Grinding bowl")), Layout::WithProportion<1> {},
        new Center(new Column(slots, new Center(new Button("Grind", [this] { grind(0); })))));
}

glm::vec4 GrindingBowlController::getSlotHighlight(int slot, ItemStack& stack)
{
    // The bowl's own slots are left to the inventory panel, even when the stack in them could be
    // ground.
    if (slot < firstMachineSlot && !grindingOutputOf(stack).isEmpty())
        return Color::inputHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

void GrindingBowlController::getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip)
{
    if (slot >= firstMachineSlot)
        return;
    // An item that does not grind gives an empty output. The test below keeps such a stack away
    // from countAndName(), which needs an item.
    const ItemStack output = grindingOutputOf(stack);
    if (!output.isEmpty())
        tip.addLine(Color::inputHighlight, "Grinds to " + countAndName(output));
}

// completedProgress starts with the value for a pot that is not iron, in agreement with isIron
// starting as false. Wherever isIron is assigned later, completedProgress must be set with it, or
// the progress bar is measured against the wrong maximum.
PotController::PotController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , completedProgress(MPot::getCompletedProgress(false))
    , updatePotState(this, "main:PotController:updatePotState",
          [this](uint32_t heat, uint32_t done, uint32_t current, uint32_t batch, bool iron) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              temperature = heat;
              progress = done;
              fuelCurrent = current;
              fuelBatch = batch;
              // The maximum is worked out from the flag that was sent, which is why the command
              // does not carry it.
              completedProgress = MPot::getCompletedProgress(iron);
              isIron = iron;
              return 0u;
          })
{
}

void PotController::onConnect(const uint8_t* arguments, size_t length)
{
    pot = machinePanel::connect<MPot>(*this, arguments, length);
}

void PotController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !pot)
        return;
    // Each value is read once into a local, so the comparison, the mirror and the push all use the
    // same reading.
    const uint32_t heat = pot->getTemperature();
    const uint32_t done = pot->getProgress();
    const uint32_t current = pot->getFuelCurrent();
    const uint32_t batch = pot->getFuelBatch();
    const bool iron = pot->isIron();
    // completedProgress needs no comparison of its own, because it can change only together with
    // iron.
    if (heat == temperature && done == progress && current == fuelCurrent && batch == fuelBatch && iron == isIron)
        return;
    temperature = heat;
    progress = done;
    fuelCurrent = current;
    fuelBatch = batch;
    isIron = iron;
    completedProgress = MPot::getCompletedProgress(iron);
    updatePotState(temperature, progress, fuelCurrent, fuelBatch, isIron);
}

Widget* PotController::getRightPanel()
{
    // The title is built from the mirrored flag, since a client may learn that the pot is iron
    // only after the panel was made.
    auto* const name
        = new Builder<bool>(isIron, [](const bool& iron) { return title(iron ? "Iron Pot" : "Stone Pot"); });
    // Slot 101 stands before the progress bar and slot 102 after it, both inside the pot symbol.
    // Slot 100 is placed apart, under the flame that shows the fuel.
    auto* const work = new PotView(temperature,
        new Row(new ItemSlot(this, 101), new Center(new ProgressIndicator<unsigned int>(progress, completedProgress)),
            new ItemSlot(this, 102)));
    return new Column(new Center(name), Layout::WithProportion<1> {},
        new Center(new Column(work,
            new Row(makeSpacer({ 6, 1 }), new FlameStatusIndicator<unsigned int>(fuelCurrent, fuelBatch)),
            new Row(new ItemSlot(this, 100)))));
}

glm::vec4 PotController::getSlotHighlight(int slot, ItemStack& stack)
{
    if (slot < firstMachineSlot && !stack.isEmpty()) {
        // Fuel is tested first, so a stack that both burns and smelts gets the fuel colour here,
        // while its tooltip lists both uses.
        if (fuelRuleRegistry.isValidFuel(stack))
            return Color::fuelHighlight;
        if (smeltingRuleRegistry.canSmelt(stack))
            return Color::inputHighlight;
    }
    return InventoryController::getSlotHighlight(slot, stack);
}

void PotController::getExtraToolTipLines(int, ItemStack& stack, ToolTip& tip)
{
    if (stack.isEmpty())
        return;
    // The two tests are independent, so a stack can get both lines, one or none. The slot number
    // is ignored, and stacks in the pot's own slots are described too.
    if (smeltingRuleRegistry.canSmelt(stack))
        tip.addLine(Color::inputHighlight, "Smelts to " + countAndName(smeltingRuleRegistry.getSmeltingResult(stack)));
    if (fuelRuleRegistry.isValidFuel(stack))
        tip.addLine(Color::fuelHighlight, formatString("Fuel: $+", fuelRuleRegistry.getFuelAmount(stack)));
}

OilRefineryController::OilRefineryController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateRefineryState(this, "main:OilRefineryController:updateRefineryState",
          [this](bool on, int32_t oil, int32_t petrol, int32_t energy) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              // These four fields are the ones update() compares; a value added to the panel has
              // to be added to the comparison, the push and this handler alike.
              switchedOn = on;
              oilAmount = oil;
              petrolAmount = petrol;
              storedEnergy = energy;
              return 0u;
          })
    , setSwitch(this, "main:OilRefineryController:setSwitch", [this](bool on) {
        // The handler changes the refinery and leaves switchedOn alone; update() brings the mirror
        // in line when the two differ. The answer is 0 with or without a bound refinery.
        MOilRefinery* const bound = getBoundMachine<MOilRefinery>();
        if (bound)
            bound->setSwitch(on);
        return 0u;
    })
{
}

void OilRefineryController::onConnect(const uint8_t* arguments, size_t length)
{
    refinery = machinePanel::connect<MOilRefinery>(*this, arguments, length);
}

void OilRefineryController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !refinery)
        return;
    const bool on = refinery->isSwitchedOn();
    const int32_t oil = refinery->getOilAmount();
    const int32_t petrol = refinery->getPetrolAmount();
    const int32_t energy = refinery->getStoredEnergy();
    // One changed value is enough to send all four, so a client's copy is replaced as a whole and
    // never mixes two states.
    if (on == switchedOn && oil == oilAmount && petrol == petrolAmount && energy == storedEnergy)
        return;
    switchedOn = on;
    oilAmount = oil;
    petrolAmount = petrol;
    storedEnergy = energy;
    updateRefineryState(switchedOn, oilAmount, petrolAmount, storedEnergy);
}

Widget* OilRefineryController::getRightPanel()
{
    // The gauges keep references to their fluids' names.
    static std::string oilName = "main:oil";
    static std::string petrolName = "main:petrol";
    // A copy of the command: flipping the switch sends setSwitch through this controller.
    auto* const header = new Row(new Center(title("Oil refinery")), Layout::WithProportion<1> {}, makeSpacer({ 0, 0 }),
        new Switch(switchedOn, [send = setSwitch](bool on) { send(on); }));
    // The two columns read in opposite directions: oil goes from slot 100 down into its gauge,
    // petrol from its gauge down into slot 101.
    auto* const oil = new Column(new Center(new ItemSlot(this, 100)), new Center(new DownArrow()),
        new Row(
            Layout::WithProportion<1> {}, makeSpacer({ 0, 0 }), new FluidLevelIndicator(oilName, oilAmount, 20000)));
    auto* const petrol = new Column(
        new FluidLevelIndicator(petrolName, petrolAmount, 20000), new DownArrow(), new Center(new ItemSlot(this, 101)));
    // Slot 102 feeds the battery, so the arrow points from the slot to the stored energy.
    auto* const power = new Row(new Center(new ItemSlot(this, 102)), makeSpacer({ 2, 0 }),
        new Center(new IconLabel(Material::rightArrow)), makeSpacer({ 2, 0 }),
        new Center(new BatteryView(storedEnergy, 1000, 100, 6)));
    return new Column(header, Layout::WithProportion<1> {},
        new Center(new Row(oil, new IconLabel(Material::distiller), petrol)), new Center(power));
}

glm::vec4 OilRefineryController::getSlotHighlight(int slot, ItemStack& stack)
{
    // The refinery's own slots are decided by number before the stack is looked at, so they keep
    // their colours while empty and show what belongs in them.
    if (slot == 102)
        return Color::rechargeHighlight;
    if (slot == 101)
        return petrolHighlightColor;
    if (slot == 100)
        return oilHighlightColor;
    if (stack.isEmpty())
        return InventoryController::getSlotHighlight(slot, stack);
    // Energy is tested before fluid, so an item that holds both is marked for recharging.
    if (machinePanel::itemAs<IEnergyContainingItem>(stack))
        return Color::rechargeHighlight;
    // A container filled with some other fluid matches neither name below and falls through to the
    // inventory panel's highlight.
    if (auto* const container = machinePanel::itemAs<IFluidContainingItem>(stack)) {
        const std::string fluid = container->getFluidName(stack);
        if (fluid == "main:oil")
            return oilHighlightColor;
        // An empty capsule can take the petrol.
        if (fluid.empty() || fluid == "main:petrol")
            return petrolHighlightColor;
    }
    return InventoryController::getSlotHighlight(slot, stack);
}

UraniumRefineryController::UraniumRefineryController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateUraniumRefineryState(this, "main:UraniumRefineryController:updateUraniumRefineryState",
          [this](int32_t stored, int32_t refu, int32_t done) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              // The arguments arrive in the order update() passes them: energy, refuAmount,
              // progress. All three are int32_t, so swapping two would still compile and show the
              // wrong figures.
              energy = stored;
              refuAmount = refu;
              progress = done;
              return 0u;
          })
{
}

void UraniumRefineryController::onConnect(const uint8_t* arguments, size_t length)
{
    refinery = machinePanel::connect<MUraniumRefinery>(*this, arguments, length);
}

void UraniumRefineryController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !refinery)
        return;
    const int32_t stored = refinery->getEnergy();
    const int32_t refu = refinery->getRefuAmount();
    const int32_t done = refinery->getProgress();
    // The push is skipped while nothing has changed, which keeps an idle refinery from sending on
    // every update.
    if (stored == energy && refu == refuAmount && done == progress)
        return;
    energy = stored;
    refuAmount = refu;
    progress = done;
    updateUraniumRefineryState(energy, refuAmount, progress);
}

Widget* UraniumRefineryController::getRightPanel()
{
    // Static because the gauge refers to the name after this method has returned, as with the
    // fluid names in the oil refinery's panel.
    static std::string refuName = "main:refu";
    auto* const work = new Row(new Center(new ItemSlot(this, 100)),
        new Center(new ProgressIndicator<int>(progress, MUraniumRefinery::completedProgress)), makeSpacer({ 4, 0 }),
        new Center(new FluidLevelIndicator(refuName, refuAmount, 20000)));
    auto* const power = new Row(new Center(new ItemSlot(this, 101)), new Center(new IconLabel(Material::rightArrow)),
        makeSpacer({ 4, 0 }), new Center(new BatteryView(energy, 1000, 100, 6)));
    return new Column(
        new Center(title("Uranium Refinery")), Layout::WithProportion<1> {}, new Center(work), new Center(power));
}

glm::vec4 UraniumRefineryController::getSlotHighlight(int slot, ItemStack& stack)
{
    // As in the oil refinery, the machine's slots are coloured by number even when empty; here
    // slot 101 takes the energy item and slot 100 the input.
    if (slot == 101)
        return Color::rechargeHighlight;
    if (slot == 100)
        return Color::inputHighlight;
    if (stack.isEmpty())
        return InventoryController::getSlotHighlight(slot, stack);
    // The input is recognised by its exact id, not by a class, so another item needs its own test
    // here to be highlighted. The empty check above must stay first, since stack.item is used.
    if (stack.item->getId() == "main:uraniumDust")
        return Color::inputHighlight;
    if (machinePanel::itemAs<IEnergyContainingItem>(stack))
        return Color::rechargeHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

} // namespace quarrytide
