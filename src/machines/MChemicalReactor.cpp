/*
 * Runs a slot-based reactor whose inserted components act each tick and whose recipes depend on
 * the temperature. A tick lets the components work, moves the temperature towards the
 * surroundings, checks for burn-out, makes the due recipes and updates the hot bit. Three pointer
 * lists run parallel to the slots and show which items act as component, energy source or fluid
 * container; they must be refreshed whenever a slot's item changes. Energy and fluid drawn from
 * items but not used up stay in the reactor's own reserves, which are saved with the slots.
 */
#include "machines/MChemicalReactor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Sound.h"
#include "items/IChemicalReactorComponent.h"
#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/ItemFilter.h"
#include "machines/MachineMeta.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
const std::string burntReactorName = "main:burntChemicalReactor";

// Asks the item in the slot for one of its interfaces; null means an empty slot or an item without
// that ability.
template <typename View> View* viewOf(const ItemStack& stack)
{
    return stack.isEmpty() ? nullptr : dynamic_cast<View*>(stack.item);
}

// The step towards the surroundings: a tenth of the difference in single precision, rounded
// down, but at least one kelvin in the right direction while the difference is not zero.
int32_t relaxationStep(int32_t temperature)
{
    const float tenth = static_cast<float>(MChemicalReactor::ambientTemperature - temperature) * 0.1f;
    // A difference of 5 gives 0.5, which would round down to 0 and stall the warming, so it
    // becomes 1.
    if (tenth > 0.0f && tenth < 1.0f)
        return 1;
    if (tenth < 0.0f && tenth > -1.0f)
        return -1;
    // Rounding down makes cooling slightly faster than warming: a difference of 25 gives 2, one of
    // -25 gives -3.
    return static_cast<int32_t>(std::floor(tenth));
}

// The stack must have an item. A stack above its limit counts as full.
int freeRoom(const ItemStack& stack) { return std::max(0, stack.item->getMaxStackSize() - stack.count); }
} // namespace

// One table serves all reactors, so the recipe methods get the reactor passed in and must leave
// the row unchanged.
std::vector<MChemicalReactor::Recipe> MChemicalReactor::recipies;

MChemicalReactor::MChemicalReactor(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , slotComponents(slotCount, nullptr)
    , slotEnergyItems(slotCount, nullptr)
    , slotFluidItems(slotCount, nullptr)
    , slots(slotCount)
{
    addComponent<MultiBlockComponent>();
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
}

MChemicalReactor::~MChemicalReactor() = default;

void MChemicalReactor::update()
{
    ++tickCounter;
    // The switch stops only the components; temperature, recipes and the tick counter go on while
    // it is off.
    if (switchedOn)
        updateComponents();
    relaxTemperature();
    // Tested before the recipes, so a reactor that burns out makes nothing more. The return
    // matters because burnOut has replaced the block, and a later meta write would land on the
    // burnt one.
    if (temperature >= burnOutTemperature) {
        burnOut();
        return;
    }
    runDueRecipes();
    updateHotBit();
}

void MChemicalReactor::updateComponents()
{
    for (size_t slot = 0; slot < slotComponents.size(); ++slot) {
        if (IChemicalReactorComponent* const component = slotComponents[slot])
            component->updateChemicalReactor(slotAt(slot), *this);
    }
}

void MChemicalReactor::relaxTemperature()
{
    if (temperature != ambientTemperature)
        temperature += relaxationStep(temperature);
}

void MChemicalReactor::burnOut()
{
    world.playSound(Sound::chemicalReactorOverheated, pos, glm::vec3(0.0f));
    // The overheated reactor destroys what it holds: that is the price of burning it out, so the
    // items are taken here, before the world would drop what the removed machine still holds.
    std::vector<ItemStack> burnt;
    takeContents(burnt);
    world.setBlockAt(pos, burntReactorName, 0, true);
}

void MChemicalReactor::runDueRecipes()
{
    for (Recipe& recipe : recipies) {
        // The interval test also protects the modulo below from a division by zero.
        if (temperature < recipe.minTemperature || recipe.interval <= 0)
            continue;
        // An interval of 20 comes due at ticks 20, 40 and so on, for all reactors by their own
        // counter.
        if (tickCounter % static_cast<uint32_t>(recipe.interval) != 0)
            continue;
        // Checked right before making, so a recipe sees what earlier ones in this tick left over.
        if (recipe.canBeMade(*this))
            recipe.make(*this);
    }
}

void MChemicalReactor::updateHotBit()
{
    const uint8_t meta = readMachineMeta(*this);
    // Keeps the two low bits and sets the hot bit afresh, so it goes out again once the reactor
    // cools.
    const uint8_t wanted = static_cast<uint8_t>((meta & 3) | (temperature >= hotTemperature ? hotMetaBit : 0));
    writeMachineMeta(*this, wanted);
}

int MChemicalReactor::drainEnergy(int amount)
{
    // The reserve is used first and items supply just the shortfall. With 3 in reserve, 10 wanted
    // and items giving 5, the caller gets 8 and the reserve ends at 0. Callers must expect less
    // than they asked for.
    for (size_t slot = 0; slot < slotEnergyItems.size() && energy < amount; ++slot) {
        if (IEnergyContainingItem* const item = slotEnergyItems[slot])
            energy += item->pullEnergy(slotAt(slot), amount - energy);
    }
    const int taken = std::min(energy, amount);
    energy -= taken;
    return taken;
}

int MChemicalReactor::getBufferedFluid(const std::string& fluid) const
{
    // Looks up without inserting, so asking for an unknown fluid adds no entry to the buffer.
    const auto entry = fluidBuffer.find(fluid);
    return entry == fluidBuffer.end() ? 0 : entry->second;
}

void MChemicalReactor::serializeState(std::vector<uint8_t>& out)
{
    slots.serialize(out);
    serializeInto(out, switchedOn, temperature, energy, fluidBuffer);
}

void MChemicalReactor::deserializeState(const uint8_t* data, size_t size)
{
    size_t used = slots.deserialize(data, size, "MChemicalReactor", pos);
    // Done before the failure check, so the pointer lists match the slots whatever the decoding
    // left in them.
    refreshAllViews();
    if (!used)
        return;
    // Each field keeps its constructed value from the first one whose bytes are missing on.
    const auto readNext = [&](auto& field) {
        const size_t fieldBytes = used < size ? deserialize(data + used, size - used, field) : 0;
        used += fieldBytes;
        return fieldBytes != 0;
    };
    // A reactor at its burn-out temperature is gone within its tick, so a saved one is always
    // below it; the steps towards the surroundings and the energy drawn from items would run past
    // the int range with values from a damaged file.
    const bool temperatureRead = readNext(switchedOn) && readNext(temperature);
    // Clamped even when the read failed, before any return, so no path leaves a value out of
    // range.
    temperature = std::clamp(temperature, 0, burnOutTemperature - 1);
    if (!temperatureRead || !readNext(energy))
        return;
    energy = std::max(energy, 0);
    std::unordered_map<std::string, int32_t> decodedFluids;
    deserialize(data + used, size - used, decodedFluids);
    for (auto& [fluid, amount] : decodedFluids) {
        // Negative amounts are dropped, and such a fluid then reads as 0.
        if (amount >= 0)
            fluidBuffer[fluid] = amount;
    }
}

int MChemicalReactor::getNumSlots() { return slots.count(); }

ItemStack MChemicalReactor::getStackInSlot(int slot) { return slots.get(slot); }

void MChemicalReactor::setStackInSlot(int slot, ItemStack stack)
{
    if (!slots.isValid(slot))
        return;
    slots.set(slot, std::move(stack));
    // The pointers describe the item that was there before, so they are renewed together with the
    // slot.
    refreshViews(static_cast<size_t>(slot));
}

bool MChemicalReactor::isAllowedStackInSlot(int, ItemStack) { return true; }

bool MChemicalReactor::canConnectElectricWire(Side) { return false; }

void MChemicalReactor::onItemStackEntering(Side, ItemStack& stack)
{
    if (!stack.isEmpty())
        insertStack(stack);
}

ItemStack MChemicalReactor::tryExtractItem(Side, ItemFilter& filter, unsigned)
{
    for (size_t slot = 0; slot < slotComponents.size(); ++slot) {
        ItemStack& stack = slotAt(slot);
        if (stack.isEmpty() || !filter.matches(stack))
            continue;
        ItemStack taken = stack.extractOne();
        // Taking the last item empties the slot, and its pointers must not outlive it.
        refreshViews(slot);
        return taken;
    }
    return {};
}

bool MChemicalReactor::canConnectExtractor(Side) { return true; }

// Starts from the amount already buffered and stops at the goal. With 30 buffered, a goal of 100
// and items holding 50 and 40, Count reaches 120 and changes nothing, while Pull takes 50 and then
// 20.
int MChemicalReactor::gatherFluid(const std::string& fluid, int total, int goal, FluidUse use)
{
    for (size_t slot = 0; slot < slotFluidItems.size() && total < goal; ++slot) {
        IFluidContainingItem* const item = slotFluidItems[slot];
        ItemStack& stack = slotAt(slot);
        if (!item || item->getFluidName(stack) != fluid)
            continue;
        total += use == FluidUse::Pull ? item->pullFluid(stack, fluid, goal - total) : item->getFluidAmount(stack);
    }
    return total;
}

void MChemicalReactor::refreshViews(size_t slot)
{
    const ItemStack& stack = slotAt(slot);
    slotComponents[slot] = viewOf<IChemicalReactorComponent>(stack);
    slotEnergyItems[slot] = viewOf<IEnergyContainingItem>(stack);
    slotFluidItems[slot] = viewOf<IFluidContainingItem>(stack);
}

void MChemicalReactor::refreshAllViews()
{
    for (size_t slot = 0; slot < slotComponents.size(); ++slot)
        refreshViews(slot);
}

// Checks kinds, fluid, inputs and output room without changing the reactor, so make can run
// without a way to fail halfway.
bool MChemicalReactor::Recipe::canBeMade(MChemicalReactor& reactor)
{
    // A row naming a kind this build lacks is never made.
    if (!output.item || std::any_of(inputs.begin(), inputs.end(), [](const ItemStack& input) { return !input.item; }))
        return false;
    if (!fluid.empty()) {
        const int buffered = reactor.getBufferedFluid(fluid);
        if (reactor.gatherFluid(fluid, buffered, fluidAmount, FluidUse::Count) < fluidAmount)
            return false;
    }
    const size_t slotTotal = reactor.slotComponents.size();
    for (ItemStack& input : inputs) {
        int found = 0;
        // Several stacks may add up: an input of 4 is met by stacks of 3 and 2.
        for (size_t slot = 0; slot < slotTotal && found < input.count; ++slot) {
            ItemStack& stack = reactor.slotAt(slot);
            if (!stack.isEmpty() && input.item->canMerge(input, stack))
                found += stack.count;
        }
        if (found < input.count)
            return false;
    }
    // Measured with the inputs still in place, so a full reactor waits even if making the recipe
    // would free a slot. With a limit of 64, stacks of 60 and 62 offer 6 places.
    int room = 0;
    for (size_t slot = 0; slot < slotTotal && room < output.count; ++slot) {
        ItemStack& stack = reactor.slotAt(slot);
        if (stack.isEmpty())
            return true;
        if (stack.item->canMerge(stack, output))
            room += freeRoom(stack);
    }
    return room >= output.count;
}

// Call it only after canBeMade said yes for the same state; it does not check again that fluid,
// inputs or room suffice.
void MChemicalReactor::Recipe::make(MChemicalReactor& reactor)
{
    if (!fluid.empty()) {
        const int buffered = reactor.getBufferedFluid(fluid);
        // What exceeds the recipe stays buffered: 130 buffered for a recipe of 100 leaves 30.
        reactor.fluidBuffer[fluid] = reactor.gatherFluid(fluid, buffered, fluidAmount, FluidUse::Pull) - fluidAmount;
    }
    const size_t slotTotal = reactor.slotComponents.size();
    for (ItemStack& input : inputs) {
        int need = input.count;
        for (size_t slot = 0; slot < slotTotal && need > 0; ++slot) {
            ItemStack& stack = reactor.slotAt(slot);
            if (stack.isEmpty() || !input.item->canMerge(input, stack))
                continue;
            const int take = std::min(need, static_cast<int>(stack.count));
            need -= take;
            // A used-up stack is replaced by an empty one, and the refresh below then clears the
            // slot's pointers.
            if (take == stack.count)
                stack = ItemStack();
            else
                stack.count -= take;
            reactor.refreshViews(slot);
        }
    }
    // Works on a copy because the recipe row is shared. Matching stacks are topped up first: an
    // output of 5 puts 2 onto a stack of 62 with limit 64, and the other 3 go to an empty slot.
    ItemStack rest = output;
    for (size_t slot = 0; slot < slotTotal && !rest.isEmpty(); ++slot) {
        ItemStack& stack = reactor.slotAt(slot);
        if (stack.isEmpty() || !stack.item->canMerge(stack, rest))
            continue;
        const int add = std::min(static_cast<int>(rest.count), freeRoom(stack));
        // Only the count grows and the item stays the same, so the pointers need no refresh here.
        stack.count += add;
        rest.count -= add;
    }
    if (rest.isEmpty())
        return;
    for (size_t slot = 0; slot < slotTotal; ++slot) {
        if (reactor.slotAt(slot).isEmpty()) {
            // Goes through the setter so that a product which is itself a component, energy or
            // fluid item is recognised at once.
            reactor.setStackInSlot(static_cast<int>(slot), std::move(rest));
            return;
        }
    }
}

} // namespace quarrytide
