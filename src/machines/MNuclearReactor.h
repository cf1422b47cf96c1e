#pragma once
// The nuclear reactor: an 8 by 8 grid of cells inside a lead-casing shell. Each cell may hold a
// reactor component item (fission cells, capture cells, fans, heat sinks, coolant) that acts on
// the reactor once a tick while it is switched on; heat then flows between neighbouring cells,
// overheated cells are told so, and capture cells turn fissions into plutonium. A fission cell
// that overheats too long makes the reactor explode: it waits for the chunks around it, removes
// its own block and blasts a sphere of radius 16. Bit 2 of the block meta shows a reacting
// reactor, bit 3 a meltdown; both stay set while it is about to explode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "items/IInventory.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class ElectricComponent;
class Explosion;
class FluidComponent;
class INuclearReactorComponent;
class MultiBlockComponent;

class MNuclearReactor : public Machine,
                        public IInventory,
                        public IElectricMachine,
                        public IBeltMachine,
                        public IFluidMachine,
                        public IDataMachine {
public:
    static constexpr int gridSize = 8;
    static constexpr int cellCount = gridSize * gridSize;
    static constexpr int rechargeSlotIndex = cellCount;
    static constexpr int slotCount = cellCount + 1;
    static constexpr int ambientTemperature = 300;
    // A cell hotter than this is overheating.
    static constexpr int overheatTemperature = 5000;
    // The range a saved cell temperature is brought into: from absolute zero to far beyond
    // overheating, where the differences the heat exchange takes stay well inside an int.
    static constexpr int maxStoredTemperature = 1000000;
    // The conductivity of an empty cell and of the outside of the grid.
    static constexpr float emptyConductivity = 0.1f;
    // Generated energy fills the store up to this.
    static constexpr int32_t generatedEnergyCap = 10000;
    static constexpr int plutoniumPerFission = 25;
    static constexpr double explosionPower = 1000.0;
    static constexpr int32_t explosionRadius = 16;
    static constexpr uint8_t orientationBits = 0x3;
    static constexpr uint8_t reactingBit = 0x4;
    static constexpr uint8_t meltdownBit = 0x8;
    static inline const std::string plutoniumFluid = "main:plutonium";

    MNuclearReactor(LocalWorld& world, glm::ivec3 pos);
    ~MNuclearReactor() override;

    void update() override;
    // The slot list (65), the switch, the temperature list (64 i32), then the exploding flag.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops quietly at the first field that is missing or fails. A slot list of another length
    // than 65 or a temperature list of another length than 64 keeps the constructed values, with
    // one warning each: the cell loops address exactly 64 cells.
    void deserializeState(const uint8_t* data, size_t size) override;

    int getNumSlots() override;
    // An empty stack for an index outside the slots.
    ItemStack getStackInSlot(int slot) override;
    // Nothing for an index outside the slots; a cell slot also refreshes its component.
    void setStackInSlot(int slot, ItemStack stack) override;
    // A cell takes a reactor component, the recharge slot an item that stores energy; every slot
    // an empty stack.
    bool isAllowedStackInSlot(int slot, ItemStack stack) override;

    // Wires join the casing instead.
    bool canConnectElectricWire(Side side) override;
    bool canDrainEnergyFromSide(Side side) override;

    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first slot, in index order, whose stack the filter matches.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;

    bool canConnectFluidPipe(Side side) override;
    int getMaxFluidToRelease(std::optional<Side> side, const std::string& fluid) override;

    Side getDataInputSide() override;
    // "TurnOn" and "TurnOff"; any other verb is logged and changes nothing.
    void onDataInputVerb(const std::string& verb) override;

    // The cell items' operations. A cell outside the grid reads 300 K and conductivity 0.1 and
    // ignores writes.
    int getCellTemperature(glm::ivec2 cell) const;
    void setCellTemperature(glm::ivec2 cell, int temperature);
    void heatCell(glm::ivec2 cell, int amount);
    float getCellHeatConductivity(glm::ivec2 cell);
    // Takes exactly amount of the fluid from the store and the casing's fluid input; a short
    // supply moves what it found into the store and answers false.
    bool tryConsumeFluid(const std::string& fluid, int amount);
    // Fills the energy store by amount, but not past 10000.
    void generateEnergy(int amount);
    // Shows the meltdown bit for this tick.
    void meltdown() { metaFlags |= meltdownBit; }
    // The reactor explodes from its next tick on; the flag is never cleared.
    void explode() { exploding = true; }
    int fissionCount = 0;
    int captureCount = 0;

    // The panel's operations.
    bool isSwitchedOn() const { return switchedOn; }
    void setSwitch(bool on) { switchedOn = on; }
    int getEnergy() const;
    // Index x + 8 y.
    const std::vector<int>& getSlotTemperatures() const { return slotTemperatures; }
    bool isExploding() const { return exploding; }
    // The meta the current tick computed.
    uint8_t getMetaFlags() const { return metaFlags; }

    // One tick of the cell items: false when switched off, else whether any reported activity.
    bool updateComponents();
    // Heat flows between neighbouring cells, then overheated cells are told so.
    void updateHeat();

    ItemStack& rechargeSlot() { return slots[rechargeSlotIndex]; }
    static bool isInsideGrid(glm::ivec2 cell);
    static glm::ivec2 cellOf(int index) { return { index % gridSize, index / gridSize }; }

private:
    void refreshCell(int slot);
    void refreshAllCells();
    void readState(const uint8_t* data, size_t size);
    void updateExplosion();
    void producePlutonium();

    MachineSlots slots;
    // The item of each cell slot seen as a reactor component; null for none. Refreshed whenever a
    // slot changes, so that the tick makes no type check per cell.
    std::array<INuclearReactorComponent*, cellCount> cellComponents {};
    std::vector<int> slotTemperatures;
    bool switchedOn = false;
    bool exploding = false;
    uint8_t metaFlags = 0;
    std::unique_ptr<Explosion> explosion;
    // Components live as long as the machine; kept to spare a lookup per cell item call.
    MultiBlockComponent& multiBlock;
    ElectricComponent& electric;
    FluidComponent& fluids;
};

} // namespace quarrytide
