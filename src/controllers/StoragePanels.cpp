/*
 * Runs the panels of four machines that hold energy or fluid, all on one pattern. onConnect()
 * looks up the machine; update() first does the inventory's own work, then, on the side that owns
 * the world, compares the machine with the mirror fields and sends the full set when a value
 * differs. The command's handler fills the same fields on the receiving side, and getRightPanel()
 * hands them to the gauges. Beyond the item slots, only the combustion generator's panel sends
 * something back, its switch.
 */
#include "controllers/StoragePanels.h"

#include "controllers/MachinePanel.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MSteamGenerator.h"
#include "ui/Containers.h"
#include "ui/Deck.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/Toggles.h"
#include "world/World.h"

namespace quarrytide {

using machinePanel::title;

namespace {
// The accumulator's and the barrel's panel: the input slot, the gauge between two arrows, the
// output slot, in a centred column under the title.
Widget* makeStoragePanel(InventoryController* panel, const std::string& name, Widget* gauge)
{
    // Accumulator and barrel share these slot numbers, 100 above the gauge and 101 below it, so a
    // machine drawn with this helper has to number its input and output slots the same way.
    return new Column(new Center(title(name)), Layout::WithProportion<1> {},
        new Center(new Deck<Column, Center>(
            new ItemSlot(panel, 100), new DownArrow(), gauge, new DownArrow(), new ItemSlot(panel, 101))));
}
} // namespace

AccumulatorController::AccumulatorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateAccumulatorState(this, "main:AccumulatorController:updateAccumulatorState", [this](int32_t value) {
        // Only the side that owns the world pushes; there the mirror is its own.
        if (world.isLocal())
            return 0u;
        energy = value;
        return 0u;
    })
{
}

void AccumulatorController::onConnect(const uint8_t* arguments, size_t length)
{
    // The result can be null, for which update() tests before it reads the machine.
    accumulator = machinePanel::connect<MAccumulator>(*this, arguments, length);
}

void AccumulatorController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !accumulator)
        return;
    // The value is read once, so what is compared, stored and sent is the same number. Storing it
    // before the push is what makes the next tick return early.
    const int32_t current = accumulator->getEnergy();
    if (current == energy)
        return;
    energy = current;
    updateAccumulatorState(energy);
}

Widget* AccumulatorController::getRightPanel()
{
    return makeStoragePanel(this, "Accumulator", new BatteryView(energy, 100000, 1000, 12));
}

glm::vec4 AccumulatorController::getSlotHighlight(int slot, ItemStack& stack)
{
    // A machine slot is coloured even when empty, because the slot number is tested first; in the
    // player's slots the stack must hold an energy item.
    if (slot >= firstMachineSlot || machinePanel::itemAs<IEnergyContainingItem>(stack))
        return Color::rechargeHighlight;
    return InventoryController::getSlotHighlight(slot, stack);
}

BarrelController::BarrelController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateBarrelState(
          this, "main:BarrelController:updateBarrelState", [this](const std::string& name, int32_t amount) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              // Name and amount come in one command, so the gauge is not left with one fluid's
              // name and another's amount.
              fluidName = name;
              fluidAmount = amount;
              return 0u;
          })
{
}

void BarrelController::onConnect(const uint8_t* arguments, size_t length)
{
    barrel = machinePanel::connect<MBarrel>(*this, arguments, length);
}

void BarrelController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !barrel)
        return;
    // The name stays in a local until the comparison is done and is then moved into the mirror.
    // The local's content is unspecified after that, so the push below reads fluidName.
    std::string name = barrel->getFluidName();
    const int32_t amount = barrel->getFluidAmount();
    if (name == fluidName && amount == fluidAmount)
        return;
    fluidName = std::move(name);
    fluidAmount = amount;
    updateBarrelState(fluidName, fluidAmount);
}

Widget* BarrelController::getRightPanel()
{
    return makeStoragePanel(this, "Barrel", new FluidLevelIndicator(fluidName, fluidAmount, 100000));
}

CombustionGeneratorController::CombustionGeneratorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateCombustionGeneratorState(this, "main:CombustionGeneratorController:updateCombustionGeneratorState",
          [this](bool on, int32_t petrol, int32_t energy) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              switchedOn = on;
              petrolLevel = petrol;
              storedEnergy = energy;
              return 0u;
          })
    , setSwitch(this, "main:CombustionGeneratorController:setSwitch", [this](bool on) {
        // The command changes the machine alone. The client sees the result once update() finds
        // the switch differing from the mirror; with no bound generator nothing happens.
        MCombustionGenerator* const bound = getBoundMachine<MCombustionGenerator>();
        if (bound)
            bound->setSwitch(on);
        return 0u;
    })
{
}

void CombustionGeneratorController::onConnect(const uint8_t* arguments, size_t length)
{
    generator = machinePanel::connect<MCombustionGenerator>(*this, arguments, length);
}

void CombustionGeneratorController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !generator)
        return;
    const bool on = generator->isSwitchedOn();
    const int32_t petrol = generator->getPetrolLevel();
    const int32_t energy = generator->getStoredEnergy();
    // One difference is enough to send all three: if petrol goes from 500 to 499 while the rest
    // stays, the switch and the energy travel along unchanged.
    if (on == switchedOn && petrol == petrolLevel && energy == storedEnergy)
        return;
    switchedOn = on;
    petrolLevel = petrol;
    storedEnergy = energy;
    updateCombustionGeneratorState(switchedOn, petrolLevel, storedEnergy);
}

Widget* CombustionGeneratorController::getRightPanel()
{
    auto* const header = new Row(new Center(title("Combustion generator")), Layout::WithProportion<1> {},
        makeSpacer({ 0, 0 }), new Switch(switchedOn, [this](bool on) { setSwitch(on); }));
    // The layout follows the flow from left to right: slot 100 leads down into the petrol gauge,
    // an arrow leads across to the battery, and the battery leads down to slot 101.
    auto* const tank = new Deck<Column, Center>(
        new ItemSlot(this, 100), new DownArrow(), new FluidLevelIndicator(petrolName, petrolLevel, 20000));
    auto* const battery = new Deck<Column, Center>(
        new BatteryView(storedEnergy, 1000, 100, 6), new DownArrow(), new ItemSlot(this, 101));
    return new Column(header, Layout::WithProportion<1> {},
        new Center(new Deck<Row, Center>(tank, new IconLabel(Material::rightArrow), battery)));
}

glm::vec4 CombustionGeneratorController::getSlotHighlight(int slot, ItemStack& stack)
{
    // Both machine slots are settled before the stack is looked at, so they keep their colours
    // while empty.
    if (slot == 101)
        return Color::rechargeHighlight;
    if (slot == 100)
        return petrolHighlightColor;
    if (stack.isEmpty())
        return InventoryController::getSlotHighlight(slot, stack);
    // Energy is tested before fluid, so an item that is both gets the recharge colour.
    if (machinePanel::itemAs<IEnergyContainingItem>(stack))
        return Color::rechargeHighlight;
    // A container matches only if it reports exactly this fluid name; one with another fluid falls
    // through to the base class's colour.
    if (auto* const container = machinePanel::itemAs<IFluidContainingItem>(stack);
        container && container->getFluidName(stack) == "main:petrol")
        return petrolHighlightColor;
    return InventoryController::getSlotHighlight(slot, stack);
}

SteamGeneratorController::SteamGeneratorController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateSteamGeneratorState(this, "main:SteamGeneratorController:updateSteamGeneratorState",
          [this](uint32_t heat, int32_t water, uint32_t current, uint32_t batch, int32_t energy) {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (world.isLocal())
                  return 0u;
              temperature = heat;
              waterLevel = water;
              fuelCurrent = current;
              fuelBatch = batch;
              storedEnergy = energy;
              return 0u;
          })
{
}

void SteamGeneratorController::onConnect(const uint8_t* arguments, size_t length)
{
    generator = machinePanel::connect<MSteamGenerator>(*this, arguments, length);
}

void SteamGeneratorController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !generator)
        return;
    const uint32_t heat = generator->getTemperature();
    const int32_t water = generator->getWaterLevel();
    const uint32_t current = generator->getFuelCurrent();
    const uint32_t batch = generator->getFuelBatch();
    const int32_t energy = generator->getStoredEnergy();
    // Every value sent below has to be in this test: one left out could change on the machine
    // without reaching the client until another value moved.
    if (heat == temperature && water == waterLevel && current == fuelCurrent && batch == fuelBatch
        && energy == storedEnergy)
        return;
    temperature = heat;
    waterLevel = water;
    fuelCurrent = current;
    fuelBatch = batch;
    storedEnergy = energy;
    updateSteamGeneratorState(temperature, waterLevel, fuelCurrent, fuelBatch, storedEnergy);
}

Widget* SteamGeneratorController::getRightPanel()
{
    // On screen slot 101 sits above the pot and slot 100 under the flame, so the slot numbers do
    // not run from top to bottom. The water gauge is nested inside the pot, and the spacers shift
    // the gauge and the flame to the right.
    auto* const boiler = new Column(new Row(new ItemSlot(this, 101)), new Center(new DownArrow()),
        new PotView(temperature,
            new Row(makeSpacer({ 5, 0 }),
                new Column(new FluidLevelIndicator(waterName, waterLevel, 20000), makeSpacer({ 0, 3 })))),
        new Row(makeSpacer({ 6, 1 }), new FlameStatusIndicator<unsigned int>(fuelCurrent, fuelBatch)),
        new Row(new ItemSlot(this, 100)));
    // The energy side looks like the combustion generator's, but its slot is 102 because the
    // boiler already uses 100 and 101.
    auto* const battery = new Deck<Column, Center>(
        new BatteryView(storedEnergy, 1000, 100, 6), new DownArrow(), new ItemSlot(this, 102));
    return new Column(new Center(title("Steam generator")), Layout::WithProportion<1> {},
        new Center(new Deck<Row, Center>(boiler, new IconLabel(Material::rightArrow), battery)));
}

} // namespace quarrytide
