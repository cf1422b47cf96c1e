/*
 * Simulates a grid of component items: on a normal tick the components act first, heat then
 * spreads between the cells, and plutonium may follow from the counts of that tick. The components
 * are handed the reactor itself and can work back on it through its cell, fluid and energy
 * methods. The cellComponents array caches the interface of the item in each grid slot, so it has
 * to be refreshed when a slot changes. Once exploding is set, update leaves the simulation out and
 * only carries the explosion through.
 */
#include "machines/MNuclearReactor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/INuclearReactorComponent.h"
#include "items/Item.h"
#include "items/ItemFilter.h"
#include "machines/MachineMeta.h"
#include "machines/SlotRules.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/Explosion.h"
#include "world/FluidLink.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
constexpr const char* kindName = "MNuclearReactor";

// The heat a cell gains in one pass: its own conductivity times the sum over its four neighbours
// (left, right, up, down) of their conductivity times the difference, in single precision and
// rounded away from zero. Outside the grid counts as 300 K with the empty conductivity.
int heatDelta(const std::array<int, MNuclearReactor::cellCount>& temperatures,
    const std::array<float, MNuclearReactor::cellCount>& conductivities, int x, int y)
{
    constexpr int size = MNuclearReactor::gridSize;
    const int own = temperatures[static_cast<size_t>(x + size * y)];
    const glm::ivec2 neighbours[] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
    float sum = 0.0f;
    for (const glm::ivec2 neighbour : neighbours) {
        float conductivity = MNuclearReactor::emptyConductivity;
        int temperature = MNuclearReactor::ambientTemperature;
        // The bounds test comes before the index is formed: x = -1 in row 1 would otherwise name
        // the last cell of row 0.
        if (MNuclearReactor::isInsideGrid(neighbour)) {
            const auto index = static_cast<size_t>(neighbour.x + size * neighbour.y);
            conductivity = conductivities[index];
            temperature = temperatures[index];
        }
        sum += conductivity * static_cast<float>(temperature - own);
    }
    const float delta = sum * conductivities[static_cast<size_t>(x + size * y)];
    // Rounding away from zero keeps a small difference moving: 0.2 becomes 1 and -0.2 becomes -1,
    // while an exact 0 stays 0. What one cell gains need not equal what its neighbour loses.
    return static_cast<int>(delta >= 0.0f ? std::ceil(delta) : std::floor(delta));
}
} // namespace

MNuclearReactor::MNuclearReactor(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slots(slotCount)
    , slotTemperatures(cellCount, ambientTemperature)
    , multiBlock(addComponent<MultiBlockComponent>())
    , electric(addComponent<ElectricComponent>())
    , fluids(addComponent<FluidComponent>())
{
    addComponent<BeltComponent>();
    addComponent<DataCableComponent>();
}

MNuclearReactor::~MNuclearReactor() = default;

void MNuclearReactor::update()
{
    const uint8_t meta = readMachineMeta(*this);
    // Only the orientation survives from the stored meta, so the reacting bit has to be earned
    // again each tick and goes out when no component is active.
    metaFlags = meta & orientationBits;
    if (exploding) {
        metaFlags = meta | reactingBit | meltdownBit;
        // Written before the explosion is advanced, because that step may remove the block and
        // this machine with it.
        writeMachineMeta(*this, metaFlags);
        updateExplosion();
        return;
    }
    fissionCount = 0;
    captureCount = 0;
    // The recharge slot is served before the components run, so energy they generate now reaches
    // its item next tick at the earliest.
    electric.drainEnergyInto(rechargeSlot());
    if (updateComponents())
        metaFlags |= reactingBit;
    // Runs whether or not the reactor is switched on, so the cells go on exchanging heat while it
    // is off.
    updateHeat();
    producePlutonium();
    writeMachineMeta(*this, metaFlags);
}

bool MNuclearReactor::updateComponents()
{
    if (!switchedOn)
        return false;
    bool active = false;
    for (int index = 0; index < cellCount; ++index) {
        if (INuclearReactorComponent* const component = cellComponents[static_cast<size_t>(index)]) {
            // The result is noted rather than returned at once, so the components after the first
            // active one still get their turn.
            if (component->updateNuclearReactor(slots[index], *this, cellOf(index)))
                active = true;
        }
    }
    return active;
}

void MNuclearReactor::updateHeat()
{
    // Every delta comes from the temperatures and conductivities before the pass.
    std::array<int, cellCount> temperatures;
    std::array<float, cellCount> conductivities;
    for (int index = 0; index < cellCount; ++index) {
        const auto at = static_cast<size_t>(index);
        temperatures[at] = slotTemperatures[at];
        INuclearReactorComponent* const component = cellComponents[at];
        conductivities[at] = component ? component->getHeatConductivity(slots[index]) : emptyConductivity;
    }
    std::array<int, cellCount> deltas;
    for (int y = 0; y < gridSize; ++y) {
        for (int x = 0; x < gridSize; ++x)
            deltas[static_cast<size_t>(x + gridSize * y)] = heatDelta(temperatures, conductivities, x, y);
    }
    for (int index = 0; index < cellCount; ++index) {
        const auto at = static_cast<size_t>(index);
        // A handler called below may change other temperatures. The deltas are already fixed; heat
        // added to a later cell counts when this loop tests that cell, while heat added to an
        // earlier one waits for the next pass.
        slotTemperatures[at] += deltas[at];
        if (slotTemperatures[at] <= overheatTemperature)
            continue;
        if (INuclearReactorComponent* const component = cellComponents[at])
            component->onOverheating(slots[index], *this, cellOf(index));
    }
}

// With one capture cell the random share is always 0; nothing is added while any is stored.
void MNuclearReactor::producePlutonium()
{
    if (captureCount <= 0 || fluids.getFluidAmount(plutoniumFluid) != 0)
        return;
    const uint64_t random = world.generateRandom();
    // With captureCount 4 the share is 0 to 3, so a random 10 gives 2. The minimum then limits it
    // by the fissions, and a tick without fissions yields nothing.
    const auto share = static_cast<int>(random % static_cast<uint64_t>(captureCount));
    const int amount = std::min(plutoniumPerFission * fissionCount, share);
    if (amount > 0)
        fluids.addFluid(plutoniumFluid, amount);
}

void MNuclearReactor::updateExplosion()
{
    // The first exploding tick creates the explosion and later ones poll it. It is not saved, so a
    // reactor loaded while exploding starts a new one.
    if (!explosion)
        explosion = std::make_unique<Explosion>(world, pos, explosionPower, explosionRadius);
    if (!explosion->isReady())
        return;
    // Removing the block removes this machine; the blast is kept here until it has gone off.
    const std::unique_ptr<Explosion> blast = std::move(explosion);
    world.setBlockAt(pos, 0, 0, true);
    // From here on only the local blast may be used, as the members may be gone with the machine.
    blast->explode();
}

bool MNuclearReactor::isInsideGrid(glm::ivec2 cell)
{
    return cell.x >= 0 && cell.x < gridSize && cell.y >= 0 && cell.y < gridSize;
}

// Cells outside the grid read as ambient here and are ignored by the two writers below, so a
// caller may pass a neighbour without testing it first.
int MNuclearReactor::getCellTemperature(glm::ivec2 cell) const
{
    if (!isInsideGrid(cell))
        return ambientTemperature;
    return slotTemperatures[static_cast<size_t>(cell.x + gridSize * cell.y)];
}

void MNuclearReactor::setCellTemperature(glm::ivec2 cell, int temperature)
{
    if (isInsideGrid(cell))
        slotTemperatures[static_cast<size_t>(cell.x + gridSize * cell.y)] = temperature;
}

void MNuclearReactor::heatCell(glm::ivec2 cell, int amount)
{
    if (isInsideGrid(cell))
        slotTemperatures[static_cast<size_t>(cell.x + gridSize * cell.y)] += amount;
}

float MNuclearReactor::getCellHeatConductivity(glm::ivec2 cell)
{
    if (!isInsideGrid(cell))
        return emptyConductivity;
    const int index = cell.x + gridSize * cell.y;
    INuclearReactorComponent* const component = cellComponents[static_cast<size_t>(index)];
    return component ? component->getHeatConductivity(slots[index]) : emptyConductivity;
}

// The store is drained first, and the multiblock's fluid input, if there is one, is asked for the
// shortfall. For an amount of 10 with 4 stored and 3 pulled, got is 7: the 7 go into the store and
// the call fails, leaving 3 to find next time.
bool MNuclearReactor::tryConsumeFluid(const std::string& fluid, int amount)
{
    int got = fluids.drainFluid(fluid, amount);
    if (got < amount) {
        if (const std::shared_ptr<FluidLink> input = multiBlock.getFluidInput())
            got += input->pullFluid(fluid, amount - got);
    }
    if (got >= amount)
        return true;
    // What a short supply found waits in the store for the next attempt.
    fluids.addFluid(fluid, got);
    return false;
}

void MNuclearReactor::generateEnergy(int amount) { electric.rechargeBy(amount, generatedEnergyCap); }

int MNuclearReactor::getEnergy() const { return electric.getEnergy(); }

void MNuclearReactor::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, switchedOn, slotTemperatures, exploding);
}

void MNuclearReactor::deserializeState(const uint8_t* data, size_t size)
{
    readState(data, size);
    // The cache follows the slots whatever was read.
    refreshAllCells();
}

void MNuclearReactor::readState(const uint8_t* data, size_t size)
{
    size_t used = slots.deserialize(data, size, kindName, pos);
    if (!used || used == size)
        return;
    switchedOn = data[used] != 0;
    ++used;
    if (used == size)
        return;
    std::vector<int> temperatures;
    const size_t temperatureBytes = deserialize(data + used, size - used, temperatures);
    if (!temperatureBytes)
        return;
    used += temperatureBytes;
    for (int& temperature : temperatures)
        temperature = std::clamp(temperature, 0, maxStoredTemperature);
    // The grid loops index this vector up to cellCount without a check, so a list of another
    // length must not replace it. The exploding byte after it is still read.
    if (temperatures.size() == slotTemperatures.size())
        slotTemperatures = std::move(temperatures);
    else
        Log::warn(formatString("$+ at $+ $+ $+: the saved cell temperatures hold $+ values instead of $+; the "
                               "temperatures stay as they were",
            kindName, pos.x, pos.y, pos.z, temperatures.size(), slotTemperatures.size()));
    if (used < size)
        exploding = data[used] != 0;
}

int MNuclearReactor::getNumSlots() { return slots.count(); }

ItemStack MNuclearReactor::getStackInSlot(int slot) { return slots.get(slot); }

void MNuclearReactor::setStackInSlot(int slot, ItemStack stack)
{
    if (!slots.isValid(slot))
        return;
    slots.set(slot, std::move(stack));
    refreshCell(slot);
}

// An empty stack is allowed at any index. Grid slots take items that implement the component
// interface, the recharge slot takes items that store energy, and other indices are refused.
bool MNuclearReactor::isAllowedStackInSlot(int slot, ItemStack stack)
{
    if (stack.isEmpty())
        return true;
    if (slot >= 0 && slot < cellCount)
        return dynamic_cast<INuclearReactorComponent*>(stack.item) != nullptr;
    return slot == rechargeSlotIndex && slotRules::storesEnergy(stack);
}

// Looks the interface up when a slot changes, so the tick loops need no cast per cell. Indices
// beyond the grid have no cache entry and are passed over.
void MNuclearReactor::refreshCell(int slot)
{
    if (slot < 0 || slot >= cellCount)
        return;
    const ItemStack& stack = slots[slot];
    cellComponents[static_cast<size_t>(slot)]
        = stack.isEmpty() ? nullptr : dynamic_cast<INuclearReactorComponent*>(stack.item);
}

void MNuclearReactor::refreshAllCells()
{
    for (int slot = 0; slot < cellCount; ++slot)
        refreshCell(slot);
}

bool MNuclearReactor::canConnectElectricWire(Side) { return false; }

bool MNuclearReactor::canDrainEnergyFromSide(Side) { return true; }

void MNuclearReactor::onItemStackEntering(Side, ItemStack& stack)
{
    if (!stack.isEmpty())
        insertStack(stack);
}

ItemStack MNuclearReactor::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        ItemStack& stack = slots[slot];
        if (stack.isEmpty() || !filter.matches(stack))
            continue;
        ItemStack taken = stack.extractOne();
        // If that was the last item, a stale pointer would let updateComponents run a component on
        // an empty stack.
        refreshCell(slot);
        return taken;
    }
    return {};
}

bool MNuclearReactor::canConnectExtractor(Side) { return true; }

bool MNuclearReactor::canConnectFluidPipe(Side) { return true; }

int MNuclearReactor::getMaxFluidToRelease(std::optional<Side>, const std::string&) { return INT_MAX; }

Side MNuclearReactor::getDataInputSide() { return Side::Top; }

// What the verb does to switchedOn shows at the next update. The exploding flag is tested before
// it there, so switching off does not stop an explosion under way.
void MNuclearReactor::onDataInputVerb(const std::string& verb) { applySwitchVerb(verb, switchedOn, "MNuclearReactor"); }

} // namespace quarrytide
