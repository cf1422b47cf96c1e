#pragma once
// The mining rig: a machine in a steel frame that digs the 5 by 5 shaft below the frame one block
// at a time, layer below layer, row by row in alternating directions. Drilling costs energy per
// laser and takes ticks by the block's hardness; the mined items are lifted into the rig's 30
// slots at a cost that grows with depth. Each layer uses one unit of pipe; steel ingots in the
// slots become pipe and lasers in the slots become drilling power. A drill-head entity shows the
// drill to the players.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/MachineSlots.h"

namespace quarrytide {

class Block;
class MiningRigEntity;

class MMiningRig : public Machine, public SlottedInventory, public IBeltMachine, public IElectricMachine {
public:
    // What the rig's panel shows.
    struct Stats {
        int32_t depth = 0;
        int32_t blocksMined = 0;
    };

    static constexpr int slotCount = 30;
    // The shaft's cells per row and rows per layer.
    static constexpr int shaftSize = 5;
    static constexpr int32_t initialPipe = 32;
    static constexpr int32_t pipePerSteelIngot = 24;
    static constexpr int32_t initialLasers = 1;
    static constexpr int32_t maxLasers = 64;
    static constexpr int32_t energyPerLaser = 6;
    static constexpr int32_t progressPerLaser = 4;
    static constexpr int32_t baseLiftEnergy = 50;
    // Depth per joule of extra lifting energy.
    static constexpr int32_t liftDepthStep = 5;

    MMiningRig(LocalWorld& world, glm::ivec3 pos);
    ~MMiningRig() override;

    // Spawns the drill head once, takes one laser and steel for pipe from the slots, lifts mined
    // items, then drills the current block and breaks it when its hardness is reached.
    void update() override;
    // The slot list, the drill cell (three i32), the mine queue, pipe, lasers, progress, then the
    // stats as a byte vector of 8 bytes.
    void serializeState(std::vector<uint8_t>& out) override;
    // Stops quietly at the first field that is missing or fails. A slot list of another length
    // than 30 keeps the constructed slots (with a warning). A drill cell outside the shaft, a
    // laser count outside 0 to 64 and a negative pipe keep the constructed values (with a
    // warning): they would drill outside the shaft, overflow the energy figures or never run out.
    void deserializeState(const uint8_t* data, size_t size) override;

    bool isAllowedStackInSlot(int slot, ItemStack stack) override;
    // The slots, the mined items still waiting to be lifted, and the lasers taken in beyond the
    // one a rig starts with, which leave the rig at that one.
    void takeContents(std::vector<ItemStack>& out) override;

    // Stores what fits, so belts can bring steel ingots and lasers.
    void onItemStackEntering(Side side, ItemStack& stack) override;
    // One item of the first slot, in slot order, that the filter matches.
    ItemStack tryExtractItem(Side side, ItemFilter& filter, unsigned mode) override;
    bool canConnectExtractor(Side side) override;

    // Accepts wires everywhere, but takes its energy only through the frame's energy input.
    bool canConnectElectricWire(Side side) override;

    // The world position the drill works on.
    glm::ivec3 getDrillPos();
    // The 5 by 5 cells of the frame's top ring level over the shaft, one block thick, maximum
    // exclusive.
    BoundingBox<int> getDrillAreaBB();
    // The drill position of a drill cell (x, y within the layer, z the layer) in structure axes
    // from the rig: rows alternate direction and every other layer runs backwards.
    static glm::ivec3 drillOffsetOf(glm::ivec3 drillCell);
    // Energy to lift one mined item out of the layer z.
    static int32_t liftEnergyAt(int32_t layer);
    // Whether a drill cell lies inside the shaft (the layer at or below the first, down to
    // maxShaftDepth).
    static bool isShaftCell(glm::ivec3 drillCell);
    // The deepest layer a saved drill cell may name: far below any world, and shallow enough that
    // the depth, the lifting energy and the drill position stay well inside an int.
    static constexpr int32_t maxShaftDepth = 1 << 24;

    const Stats& getStats() const { return stats; }
    glm::ivec3 getDrillCell() const { return drillCell; }
    int32_t getPipe() const { return pipe; }
    int32_t getLasers() const { return lasers; }
    int32_t getProgress() const { return progress; }
    const std::vector<ItemStack>& getMineQueue() const { return mineQueue; }
    const std::shared_ptr<MiningRigEntity>& getEntity() const { return entity; }

private:
    void spawnEntityOnce();
    void takeLaser();
    // False when the rig has no pipe for the layer below and stands at the layer's last cell.
    bool takePipe();
    // One drilling tick: pays the lasers' energy and adds their progress; false, and nothing
    // done, when the energy is missing.
    bool drill();
    void breakBlock(Block& block, glm::ivec3 drillPos);
    void advanceDrillCell();
    // Lifts queued items into the slots while the energy lasts and they fit; what is left stays
    // queued in order.
    void checkMineQueue();
    // The first non-empty slot of that item kind, or null.
    ItemStack* findSlotOf(const char* itemId);

    std::vector<ItemStack> mineQueue;
    glm::ivec3 drillCell { 0 };
    int32_t pipe = initialPipe;
    int32_t lasers = initialLasers;
    int32_t progress = 0;
    Stats stats;
    std::shared_ptr<MiningRigEntity> entity;
};

} // namespace quarrytide
