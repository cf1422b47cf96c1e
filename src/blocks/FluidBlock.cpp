#include "blocks/FluidBlock.h"

#include <cmath>
#include <optional>

#include "blocks/BlockSprite.h"
#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "blocks/IBlockAtlas.h"
#include "blocks/TextureVoxelizer.h"
#include "entities/MovementPhysics.h"
#include "entities/PhysicsEntity.h"
#include "foundation/SideStep.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// Block number 0 of every world is air.
constexpr int emptiedCellId = 0;
// One level sprite per eighth of a block.
constexpr int metaPerFluidLevel = 32;
// Pulling visits the sides above and beside the cell, never the one below.
constexpr std::array<Side, 5> fluidPullOrder { Side::West, Side::East, Side::South, Side::North, Side::Top };
// Spilling tries North before South.
constexpr std::array<Side, 4> fluidSpillOrder { Side::West, Side::East, Side::North, Side::South };

void signalFluidFlow(LocalWorld& world, glm::ivec3 pos) { world.sendSignal(pos, FluidBlock::flowSignal, 1); }
} // namespace

// Reads cells around one cell: straight from that cell's chunk where they lie inside it, through
// the world elsewhere. A flow step reads a dozen cells and the world's lookup walks the grid from
// its root for each; nearly all of them share the signalled cell's chunk.
class FluidBlock::CellReader {
public:
    CellReader(LocalWorld& world, glm::ivec3 pos)
        : world(world)
        , ownCell(pos)
        , chunk(world.getChunk(pos & ~15, nullptr))
    {
        if (chunk && !chunk->isReady())
            chunk.reset();
    }

    // Null while the cell's chunk is not ready.
    Block* blockAt(glm::ivec3 pos)
    {
        if (isInside(pos))
            return world.getBlockById(chunk->getBlockId(pos & 15));
        return world.getBlockAt(pos);
    }

    // For a cell known to be readable.
    int metaAt(glm::ivec3 pos)
    {
        if (isInside(pos))
            return chunk->getMeta(pos & 15);
        return world.getBlockMeta(pos).value_or(0);
    }

    // Schedules the flow step of the cell the reader was made for. The world keeps one signal
    // per cell and tick, so asking again within a step would only cost a lookup.
    void signalOwnCell()
    {
        if (ownCellSignalled)
            return;
        ownCellSignalled = true;
        signalFluidFlow(world, ownCell);
    }

    LocalWorld& world;

private:
    bool isInside(glm::ivec3 pos) const { return chunk && (pos & ~15) == chunk->getBase(); }

    const glm::ivec3 ownCell;
    std::shared_ptr<Chunk> chunk;
    bool ownCellSignalled = false;
};

FluidBlock::FluidBlock(std::string name, std::string fluidName)
    : Block(std::move(name), "<FLUID BLOCK>", 0.0f)
    , fluidName(std::move(fluidName))
{
    levelSprites.fill(IBlockAtlas::emptySpace);
    if (const Fluid* const fluid = fluidRegistry.getFluidByName(this->fluidName))
        averageColor = fluid->mapColor;
}

FluidBlock::~FluidBlock() = default;

void FluidBlock::loadBlockSprites(IBlockAtlas& atlas, Bitmap&, VoxelSprite&)
{
    const Fluid* const fluid = fluidRegistry.getFluidByName(fluidName);
    if (!fluid)
        return;
    // One voxelizer for all eight levels: the six faces are the fluid's one texture, read once.
    const auto texture = std::make_shared<const TextureVoxelizer::Texture>(fluid->texture);
    const TextureVoxelizer voxelizer({ texture, texture, texture, texture, texture, texture });
    for (size_t level = 0; level < levelSprites.size(); ++level) {
        BlockSprite sprite;
        voxelizer.makeBox(sprite, { glm::ivec3(0), glm::ivec3(8, 8, static_cast<int>(level) + 1) });
        levelSprites[level] = atlas.addSprite(sprite);
    }
}

uint32_t FluidBlock::getBlockSprite(glm::ivec3, uint8_t meta, World&) { return levelSprites[meta / metaPerFluidLevel]; }

bool FluidBlock::isIntersectedByRay(World&, glm::ivec3, glm::dvec3, glm::dvec3, Side&, RGBABytes&) { return false; }

bool FluidBlock::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

bool FluidBlock::isFullyOpaque() { return false; }

bool FluidBlock::concealsFluidBelow() { return true; }

bool FluidBlock::isFluid() { return true; }

bool FluidBlock::canReplaceWithPlacedBlock() { return true; }

void FluidBlock::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>&) { }

MovementPhysics& FluidBlock::getMovementPhysicsInside()
{
    if (swimPhysics)
        return *swimPhysics;
    Fluid* const fluid = fluidRegistry.getFluidByName(fluidName);
    if (!fluid)
        return AirMovementPhysics::instance;
    swimPhysics = std::make_unique<SwimPhysics>(*fluid);
    return *swimPhysics;
}

void FluidBlock::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    if (signal != flowSignal) {
        Block::onSignal(world, pos, signal);
        return;
    }
    CellReader cells(world, pos);
    flow(cells, pos);
}

void FluidBlock::flow(CellReader& cells, glm::ivec3 pos)
{
    LocalWorld& world = cells.world;
    // Nothing moves until all six neighbours can be read; the cell asks again next tick.
    for (const Side side : Side::all) {
        if (!cells.blockAt(stepTowards(pos, side))) {
            signalFluidFlow(world, pos);
            return;
        }
    }

    int amount = cells.metaAt(pos);
    const glm::ivec3 below = stepTowards(pos, Side::Bottom);
    Block* const belowBlock = cells.blockAt(below);
    if (belowBlock->canSweepAway()) {
        pourInto(world, below, *belowBlock);
        signalFluidFlow(world, below);
        if (amount == 0) {
            world.setBlockAt(pos, emptiedCellId, 0, true);
            return;
        }
        --amount;
    } else if (belowBlock == this && cells.metaAt(below) != fullMeta) {
        // Wakes the cell below so that it pulls from this one.
        signalFluidFlow(world, below);
    }

    if (!pull(cells, pos, amount)) {
        spill(cells, pos, amount);
        return;
    }
    world.setBlockMeta(pos, static_cast<uint8_t>(amount), true);
    // A single unit does not spread sideways.
    if (amount == 0)
        return;
    spill(cells, pos, amount);
}

bool FluidBlock::pull(CellReader& cells, glm::ivec3 pos, int& amount)
{
    LocalWorld& world = cells.world;
    for (const Side side : fluidPullOrder) {
        if (amount == fullMeta) {
            world.setBlockMeta(pos, fullMeta, true);
            return false;
        }
        const glm::ivec3 neighbor = stepTowards(pos, side);
        if (cells.blockAt(neighbor) != this)
            continue;
        const int neighborAmount = cells.metaAt(neighbor);
        if (neighborAmount > 0 && (side == Side::Top || amount + 1 < neighborAmount)) {
            world.setBlockMeta(neighbor, static_cast<uint8_t>(neighborAmount - 1), false);
            signalFluidFlow(world, neighbor);
            cells.signalOwnCell();
            ++amount;
        }
        if (neighborAmount == 0) {
            // A single unit beside the cell is woken on every step; one above falls in.
            signalFluidFlow(world, neighbor);
            if (side == Side::Top) {
                world.setBlockAt(neighbor, emptiedCellId, 0, true);
                cells.signalOwnCell();
                ++amount;
            }
        }
    }
    return true;
}

void FluidBlock::spill(CellReader& cells, glm::ivec3 pos, int amount)
{
    LocalWorld& world = cells.world;
    for (const Side side : fluidSpillOrder) {
        const glm::ivec3 target = stepTowards(pos, side);
        Block* const targetBlock = cells.blockAt(target);
        if (!targetBlock || !targetBlock->canSweepAway())
            continue;
        pourInto(world, target, *targetBlock);
        world.setBlockMeta(pos, static_cast<uint8_t>(amount - 1), false);
        signalFluidFlow(world, target);
        cells.signalOwnCell();
        return;
    }
}

void FluidBlock::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    // A change above is that cell's own flow to handle.
    if (side == Side::Top)
        return;
    CellReader cells(world, pos);
    const glm::ivec3 neighbor = stepTowards(pos, side);
    Block* const neighborBlock = cells.blockAt(neighbor);
    // A neighbour whose chunk was unloaded in between is left alone: its own flow or this cell's
    // next step handles it once it is back.
    if (!neighborBlock)
        return;
    const int amount = cells.metaAt(pos);
    if (amount == 0)
        return;
    if (neighborBlock->canSweepAway()) {
        pourInto(world, neighbor, *neighborBlock);
        world.setBlockMeta(pos, static_cast<uint8_t>(amount - 1), false);
        signalFluidFlow(world, pos);
        signalFluidFlow(world, neighbor);
        return;
    }
    if (neighborBlock == this && amount < cells.metaAt(neighbor)) {
        signalFluidFlow(world, pos);
        signalFluidFlow(world, neighbor);
    }
}

void FluidBlock::pourInto(LocalWorld& world, glm::ivec3 pos, Block& target)
{
    // Breaking air yields nothing and leaves air: only other kinds need the break.
    if (&target != world.getBlockById(emptiedCellId))
        world.breakBlock(pos, false);
    world.setBlockAt(pos, blockIdIn(world), 0, true);
}

int FluidBlock::blockIdIn(World& world)
{
    // The kind is shared by every world, so the cached number is checked against the world at
    // hand; looking a name up walks the world's whole block table.
    const int cached = cachedBlockId.load(std::memory_order_relaxed);
    if (cached >= 0 && world.getBlockById(cached) == this)
        return cached;
    const int found = world.getBlockId(getId());
    cachedBlockId.store(found, std::memory_order_relaxed);
    return found;
}

void FluidBlock::onEntering(World& world, PhysicsEntity& entity) { playSound(world, entity, true); }

void FluidBlock::onLeaving(World& world, PhysicsEntity& entity) { playSound(world, entity, false); }

void FluidBlock::playSound(World& world, PhysicsEntity& entity, bool entering) const
{
    // A remote world stays silent: the authoritative world sends the sound to its clients.
    if (!world.isLocal())
        return;
    const Fluid* const fluid = fluidRegistry.getFluidByName(fluidName);
    if (!fluid)
        return;
    const glm::ivec3 cell(std::floor(entity.position.x), std::floor(entity.position.y), std::floor(entity.position.z));
    world.playSound(entering ? fluid->enterSound : fluid->leaveSound, cell, entity.velocity);
}

} // namespace quarrytide
