/*
 * Reads the meta and block id straight from the chunk the machine holds, but sends writes through
 * the world; while that chunk is not ready, nothing is read or written.
 */
#include "machines/MachineMeta.h"

#include "machines/Machine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// Masking keeps the low four bits, so negative coordinates also land in 0 to 15: 17 gives 1 and -1
// gives 15.
glm::ivec3 localPosition(const Machine& machine) { return machine.pos & 15; }
} // namespace

uint8_t readMachineMeta(Machine& machine)
{
    Chunk& chunk = machine.getChunk();
    return chunk.isReady() ? chunk.getMeta(localPosition(machine)) : 0;
}

void writeMachineMeta(Machine& machine, uint8_t meta)
{
    Chunk& chunk = machine.getChunk();
    if (chunk.isReady() && chunk.getMeta(localPosition(machine)) != meta)
        machine.getWorld().setBlockMeta(machine.pos, meta, false);
}

Block* getMachineBlock(Machine& machine)
{
    Chunk& chunk = machine.getChunk();
    if (!chunk.isReady())
        return nullptr;
    return machine.getWorld().getBlockById(chunk.getBlockId(localPosition(machine)));
}

} // namespace quarrytide
