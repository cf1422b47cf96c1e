#pragma once
// The generator of survival worlds: one root node made from the world seed and the stages that
// fill a new chunk in turn (terrain, underground stone and ores, tunnels, decorations, the
// mantle). Each stage takes its own node from the root by a fixed key and reaches the world and
// the other stages through this object, so chunks come out the same in any order and on any
// thread.

#include <cstdint>

#include "worldgen/DecorationGenerator.h"
#include "worldgen/GeneratorNode.h"
#include "worldgen/MantleGenerator.h"
#include "worldgen/TerrainGenerator.h"
#include "worldgen/TunnelGenerator.h"
#include "worldgen/UndergroundGenerator.h"
#include "worldgen/WorldGenerator.h"

namespace quarrytide {

class LocalWorld;

class SurvivalWorldGenerator : public WorldGenerator {
public:
    // The world's block table must be loaded: the stages look their block ids up here. With the
    // terrain-noise dump switch on, the terrain stage writes its noise maps before this returns.
    SurvivalWorldGenerator(LocalWorld& world, uint64_t seed);

    LocalWorld& getWorld() const { return world; }
    const GeneratorNode& getRootNode() const { return rootNode; }

    // Runs the stages on the chunk in their fixed order, none more once the world is closing.
    // Called from several workers at once, each with its own chunk.
    void generateChunk(Chunk& chunk) override;

private:
    LocalWorld& world;
    const GeneratorNode rootNode;

public:
    // Constructed in this order, after the world and the root node; destroyed in reverse.
    TerrainGenerator terrainGenerator;
    UndergroundGenerator undergroundGenerator;
    TunnelGenerator tunnelGenerator;
    DecorationGenerator decorationGenerator;
    MantleGenerator mantleGenerator;
};

} // namespace quarrytide
