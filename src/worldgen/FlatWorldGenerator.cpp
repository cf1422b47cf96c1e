#include "worldgen/FlatWorldGenerator.h"

#include <algorithm>

#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

FlatWorldGenerator::FlatWorldGenerator(LocalWorld& world, const std::vector<LayerSpec>& layers, const std::string& rest)
    : restId(world.getBlockId(rest))
{
    uint64_t depth = 0;
    for (const LayerSpec& layer : layers) {
        if (layer.count == 0)
            continue;
        depth += layer.count;
        runs.push_back({ world.getBlockId(layer.block), depth });
    }
}

int FlatWorldGenerator::getBlockIdAt(int z) const
{
    if (z >= 0)
        return 0;
    const uint64_t depth = static_cast<uint64_t>(-static_cast<int64_t>(z) - 1);
    // Run ends rise strictly (empty layers add no run), so the first run ending below the depth
    // is found by bisection: a world file may list any number of layers.
    const auto run = std::upper_bound(
        runs.begin(), runs.end(), depth, [](uint64_t value, const LayerRun& entry) { return value < entry.endDepth; });
    return run == runs.end() ? restId : run->id;
}

void FlatWorldGenerator::generateChunk(Chunk& chunk)
{
    const int originZ = chunk.getBase().z;
    if (originZ >= 0)
        return;
    for (int localZ = 0; localZ < 16; ++localZ)
        chunk.fillLayer(localZ, getBlockIdAt(originZ + localZ));
}

void SerialCodec<FlatWorldGenerator::LayerSpec>::encode(
    std::vector<uint8_t>& out, const FlatWorldGenerator::LayerSpec& layer)
{
    SerialCodec<std::string>::encode(out, layer.block);
    SerialCodec<uint32_t>::encode(out, layer.count);
}

size_t SerialCodec<FlatWorldGenerator::LayerSpec>::decode(
    const uint8_t* data, size_t length, FlatWorldGenerator::LayerSpec& layer)
{
    return deserialize(data, length, layer.block, layer.count);
}

} // namespace quarrytide
