#pragma once
// The chemical reactor: 36 alike slots in a tin-casing shell. Heating items in the slots raise
// its temperature while it is switched on, and it falls back towards 300 K by itself every tick.
// On due ticks the reactor runs every recipe of the shared table whose temperature is reached
// and whose inputs, fluid and output room are in its slots. Above 10000 K it burns out: its
// block becomes a burnt block, and the machine and the slots' items are gone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class IChemicalReactorComponent;
class IEnergyContainingItem;
class IFluidContainingItem;

class MChemicalReactor : public Machine, public IInventory, public IElectricMachine, public IBeltMachine {
public:
    static constexpr int slotCount = 36;
    static constexpr int32_t ambientTemperature = 300;
    // The meta's hot bit (bit 2) is set from this temperature on.
    static constexpr int32_t hotTemperature = 451;
    // A tick that ends at this temperature or above burns the reactor out.
    static constexpr int32_t burnOutTemperature = 10001;
    static constexpr uint8_t hotMetaBit = 4;

    // One row of the shared recipe table: inputs and fluid made into the output on the ticks
    // that are multiples of the interval, while the reactor is at least minTemperature.
    struct Recipe {
        int32_t minTemperature = 0;
        int32_t interval = 1;
        // A fluid id; empty for a recipe without fluid.
        std::string fluid;
        int32_t fluidAmount = 0;
        std::vector<ItemStack> inputs;
        ItemStack output;

        // The fluid, every input and room for the whole output are in the reactor's slots.
        // The room is judged before the inputs are taken.
        bool canBeMade(MChemicalReactor& reactor);
        // Takes fluid and inputs from the lowest slots first and stores the output; called only
        // after canBeMade answered true.
        void make(MChemicalReactor& reactor);
        // Whether the query (ASCII letters in any case) occurs in the display name of an input
        // or of the output. The empty query matches every recipe.
        bool matchesQuery(const std::string& query) const;
    };

    // The shared table, in the order in which a reactor tries the recipes in one tick.
    static std::vector<Recipe> recipies;
    // Appends the reactor's recipes to the table (without clearing it); start-up calls it once,
    // after the item and block kinds are registered.
    static void initRecipies();
    // Empties the table at the end of the run, while the item kinds its stacks name still exist
    // (the order in which globals are destroyed is not fixed).
    static void shutdownRecipies() { recipies.clear(); }
    // The recipes that match the query, in table order; they stay valid for the whole run.
    static std::vector<Recipe*> queryRecipies(const std::string& query);

    MChemicalReactor(LocalWorld& world, glm::ivec3 pos);
    ~MChemicalReactor() override;

    void update() override;
    // The slot list, the switch, the temperature, the energy buffer and the fluid buffer.
    void serializeState(std::vector<uint8_t>& out) override;
    // A slot list of another length than 36 keeps the constructed slots (with a warning): the
    // panel addresses slots 0 to 35. Fields after the list are read while they are present; the
    // temperature is brought into 0 to one below burn-out, a negative energy reads as 0 and a
    // negative fluid amount is dropped.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots.
    void setStackInSlot(int slot, ItemStack stack) override;
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // No wire connects to the controller block: energy comes through the shell's casings.
    bool canConnectElectricWire(Side side) override;

    // Merges into the slots from any side; what does not fit stays in the stack.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first slot whose stack the filter matches, whatever it holds.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;

    // The panel's and the component items' operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    int getTemperature() const { return temperature; }
    // Adds the amount (negative cools); no bound here, the tick decides on burn-out.
    void heatUp(int kelvins) { temperature += kelvins; }
    // Up to amount joules from the buffer, filled first from the energy items in the slots.
    int drainEnergy(int amount);
    void returnEnergy(int amount) { energy += amount; }
    int getEnergy() const { return energy; }
    // The fluid buffer's amount of the fluid, 0 without an entry.
    int getBufferedFluid(const std::string& fluid) const;

private:
    enum class FluidUse { Count, Pull };

    // Adds to total the fluid of the capsules in the slots, lowest slot first, until it reaches
    // goal: counted only, or taken out of them (each asked only for what is still missing).
    int gatherFluid(const std::string& fluid, int total, int goal, FluidUse use);
    // The slot's stack; the slot must exist.
    ItemStack& slotAt(size_t slot) { return slots[static_cast<int>(slot)]; }
    // Sets the slot's three item views from its stack's kind.
    void refreshViews(size_t slot);
    void refreshAllViews();
    void updateComponents();
    void relaxTemperature();
    void burnOut();
    void runDueRecipes();
    void updateHotBit();

    std::vector<IChemicalReactorComponent*> slotComponents;
    std::vector<IEnergyContainingItem*> slotEnergyItems;
    std::vector<IFluidContainingItem*> slotFluidItems;
    MachineSlots slots;
    bool switchedOn = false;
    int32_t temperature = ambientTemperature;
    int32_t energy = 0;
    // Restarts with every creation and load: the phase of the intervals is not kept.
    uint32_t tickCounter = 0;
    std::unordered_map<std::string, int32_t> fluidBuffer;
};

} // namespace quarrytide
