#pragma once
// The block kind of a fluid lying in the world ("main:waterBlock", "main:oilBlock"). A cell holds
// 1 to 256 units of the fluid; its meta byte is the amount minus 1. Fluid moves by itself: every
// change near a fluid cell and every move it makes schedules a flow signal for the next tick, and
// each flow step lets the cell fall, pull from fuller neighbours of its kind and spill sideways.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "blocks/Block.h"

namespace quarrytide {

class Fluid;
class SwimPhysics;

class FluidBlock : public Block {
public:
    // The signal value of a flow step; every other value is the base class's.
    static constexpr uint32_t flowSignal = 0;
    // Meta of a full cell (256 units).
    static constexpr int fullMeta = 255;

    // Takes the fluid's map colour, so the fluid must be registered first.
    FluidBlock(std::string name, std::string fluidName);
    ~FluidBlock() override;

    // Voxelizes the eight level sprites from the fluid's texture: level i is an 8 x 8 slab i + 1
    // voxels high at the bottom of the cell. An unknown fluid keeps every level empty space.
    void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) override;
    // The level sprite of meta / 32: eighths of a block, from the lowest slab to the full cell.
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    // Rays and bodies pass through fluid.
    bool isIntersectedByRay(
        World& world, glm::ivec3 pos, glm::dvec3 origin, glm::dvec3 dir, Side& side, RGBABytes& hitColour) override;
    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    bool isFullyOpaque() override;
    bool concealsFluidBelow() override;
    bool isFluid() override;
    // Pours one unit at once into a neighbour that has just become sweepable, or wakes the cell
    // when a fuller neighbour of its kind changed.
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override;
    // A block placed into a fluid cell takes the fluid's place.
    bool canReplaceWithPlacedBlock() override;
    // Nothing: a fluid cell's amount lives in its meta, which no item of the cell could carry,
    // and a placed cell would neither hold the amount broken nor flow.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    // Swimming in the block's fluid, made on the first call and kept; air when no fluid of that
    // name is registered.
    MovementPhysics& getMovementPhysicsInside() override;
    // The fluid's entering and leaving sounds, played only by the authoritative world.
    void onEntering(World& world, PhysicsEntity& entity) override;
    void onLeaving(World& world, PhysicsEntity& entity) override;

    // The id of the block's fluid in the fluid registry.
    const std::string& getFluidName() const { return fluidName; }

private:
    class CellReader;

    void flow(CellReader& cells, glm::ivec3 pos);
    // Pulls from the neighbours above and beside; answers false when the cell filled up and the
    // write-back of the step is already done.
    bool pull(CellReader& cells, glm::ivec3 pos, int& amount);
    void spill(CellReader& cells, glm::ivec3 pos, int amount);
    // Breaks what stands at pos (dropping its harvest) and puts one unit of this fluid there.
    void pourInto(LocalWorld& world, glm::ivec3 pos, Block& target);
    // This kind's block number in the world, cached for the world the flow last ran in.
    int blockIdIn(World& world);
    void playSound(World& world, PhysicsEntity& entity, bool entering) const;

    std::array<uint32_t, 8> levelSprites;
    const std::string fluidName;
    std::atomic<int> cachedBlockId { -1 };
    // Made lazily on the world's thread, the only one that asks.
    std::unique_ptr<SwimPhysics> swimPhysics;
};

} // namespace quarrytide
