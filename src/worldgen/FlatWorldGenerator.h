#pragma once
// The generator of flat worlds: fixed layers of blocks from z = -1 down, then one rest block
// for everything below, and air from z = 0 up. Read-only after construction: any thread.
//
// The layers come from a world file, so their counts are not trusted to be small: the layers are
// kept as runs (block id, depth at which the run ends) and looked up per z, never expanded.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Serialization.h"
#include "worldgen/WorldGenerator.h"

namespace quarrytide {

class LocalWorld;

class FlatWorldGenerator : public WorldGenerator {
public:
    // A block name and how many layers of it, from the top down.
    struct LayerSpec {
        std::string block;
        uint32_t count = 0;

        bool operator==(const LayerSpec&) const = default;
    };

    FlatWorldGenerator(LocalWorld& world, const std::vector<LayerSpec>& layers, const std::string& rest);

    void generateChunk(Chunk& chunk) override;

    // The block id at a world z (air, id 0, from z = 0 up).
    int getBlockIdAt(int z) const;

private:
    struct LayerRun {
        int id;
        uint64_t endDepth; // layers from z = -1 down to the end of this run
    };

    std::vector<LayerRun> runs;
    int restId;
};

// A layer list: a u32 count, then each layer's block name (bytes and NUL) and its u32 count.
template <> struct SerialCodec<FlatWorldGenerator::LayerSpec> {
    static void encode(std::vector<uint8_t>& out, const FlatWorldGenerator::LayerSpec& layer);
    static size_t decode(const uint8_t* data, size_t length, FlatWorldGenerator::LayerSpec& layer);
};

} // namespace quarrytide
