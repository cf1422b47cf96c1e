#include "worldgen/SurvivalWorldGenerator.h"

#include "world/LocalWorld.h"

namespace quarrytide {

SurvivalWorldGenerator::SurvivalWorldGenerator(LocalWorld& world, uint64_t seed)
    : world(world)
    , rootNode(seed)
    , terrainGenerator(*this)
    , undergroundGenerator(*this)
    , tunnelGenerator(*this)
    , decorationGenerator(*this)
    , mantleGenerator(*this)
{
}

// Ores are set before the tunnels cut through them, decorations see the carved ground, and the
// ringwoodite floor overwrites any tunnel air in its layers. A world that closes meanwhile keeps
// nothing of a generated chunk (none is saved unless changed), and on a busy host one stage may
// take seconds: a stop does not wait for the stages that are left.
void SurvivalWorldGenerator::generateChunk(Chunk& chunk)
{
    terrainGenerator.generate(chunk);
    if (world.isClosing())
        return;
    undergroundGenerator.generate(chunk);
    if (world.isClosing())
        return;
    tunnelGenerator.generate(chunk);
    if (world.isClosing())
        return;
    decorationGenerator.generate(chunk);
    if (world.isClosing())
        return;
    mantleGenerator.generate(chunk);
}

} // namespace quarrytide
