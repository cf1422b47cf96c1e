#include "machines/MFluidDispenser.h"

#include <algorithm>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "machines/MachineMeta.h"
#include "machines/components/FluidComponent.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"

namespace quarrytide {

namespace {
std::string fluidBlockName(const std::string& fluid) { return fluid + "Block"; }
} // namespace

MFluidDispenser::MFluidDispenser(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<FluidComponent>();
}

void MFluidDispenser::forgetUsedUpFluid()
{
    if (dispensedFluid && getComponent<FluidComponent>().getFluidAmount(*dispensedFluid) == 0)
        dispensedFluid.reset();
}

void MFluidDispenser::update()
{
    forgetUsedUpFluid();
    if (!dispensedFluid)
        return;
    const glm::ivec3 target = Wiring::getNeighbour(pos, getOutputSide());
    Block* const block = world.getBlockAt(target);
    if (!block || !block->canReplaceWithPlacedBlock())
        return;
    const std::string blockName = fluidBlockName(*dispensedFluid);
    // An id the world's table does not hold would be written into the chunk as a block of no kind.
    const int blockId = world.getBlockId(blockName);
    if (world.getBlockById(blockId)->getId() != blockName)
        return;
    const int32_t existing = block->getId() == blockName ? *world.getBlockMeta(target) + 1 : 0;
    const int32_t taken = getComponent<FluidComponent>().drainFluid(*dispensedFluid, cellCapacity - existing);
    if (taken == 0)
        return;
    world.setBlockAt(target, blockId, static_cast<uint8_t>(taken + existing - 1), true);
    // The new cell starts to flow on the next tick.
    world.sendSignal(target, 0, 1);
}

void MFluidDispenser::serializeState(std::vector<uint8_t>& out) { serializeInto(out, dispensedFluid); }

void MFluidDispenser::deserializeState(const uint8_t* data, size_t size)
{
    std::optional<std::string> stored;
    deserialize(data, size, stored);
    // A fluid without a block kind (a damaged file, or a kind this build lacks) could never be
    // poured; the dispenser starts without one, as a new one does.
    dispensedFluid = stored && isPourable(*stored) ? stored : std::nullopt;
}

bool MFluidDispenser::isPourable(const std::string& fluid) { return blockRegistry.isValidBlock(fluidBlockName(fluid)); }

bool MFluidDispenser::canConnectFluidPipe(Side side) { return side == getInputSide(); }

int MFluidDispenser::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    if (side && *side != getInputSide())
        return 0;
    forgetUsedUpFluid();
    if (dispensedFluid && *dispensedFluid != fluid)
        return 0;
    if (!isPourable(fluid))
        return 0;
    dispensedFluid = fluid;
    return std::max(0, cellCapacity - getComponent<FluidComponent>().getFluidAmount(fluid));
}

Side MFluidDispenser::getOutputSide() { return Side { readMachineMeta(*this) % 6 }; }

Side MFluidDispenser::getInputSide() { return getOutputSide().opposite(); }

} // namespace quarrytide
