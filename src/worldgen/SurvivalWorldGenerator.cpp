#include "worldgen/SurvivalWorldGenerator.h"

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
// ringwoodite floor overwrites any tunnel air in its layers.
void SurvivalWorldGenerator::generateChunk(Chunk& chunk)
{
    terrainGenerator.generate(chunk);
    undergroundGenerator.generate(chunk);
    tunnelGenerator.generate(chunk);
    decorationGenerator.generate(chunk);
    mantleGenerator.generate(chunk);
}

} // namespace quarrytide
