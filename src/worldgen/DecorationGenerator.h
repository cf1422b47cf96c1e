#pragma once
// The decoration stage of survival generation: a registry of every decoration kind under a fixed
// key, and the pass that decides column by column which decoration, if any, stands on it. A
// chunk runs the columns of its own column of chunks and of the eight around it and keeps the
// blocks that fall inside itself, so a shape that crosses a chunk border comes out whole.
// Read-only after construction: several chunks may be decorated at once.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "worldgen/Decoration.h"
#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Chunk;
class LocalWorld;
class SurvivalWorldGenerator;

class DecorationRegistry {
public:
    // A key already in use ends the process.
    void registerDecoration(uint64_t key, std::shared_ptr<Decoration> decoration);
    template <typename T, typename... Args> void registerDecoration(uint64_t key, Args&&... args)
    {
        registerDecoration(key, std::make_shared<T>(std::forward<Args>(args)...));
    }
    // Registers the whole catalogue, then fixes the order in which a column tries them.
    void registerAllDecorations(LocalWorld& world);

    // Ascending by key: the order a column's candidates are tried in.
    const std::vector<std::shared_ptr<Decoration>>& getDecorations() const { return decorations; }

private:
    std::vector<std::shared_ptr<Decoration>> decorations;
    std::map<uint64_t, std::shared_ptr<Decoration>> byKey;
};

class DecorationGenerator {
public:
    explicit DecorationGenerator(SurvivalWorldGenerator& generator);

    // Decorates a chunk whose origin z is -16 or above.
    void generate(Chunk& chunk) const;
    // Runs the 256 columns of the column of chunks at (sourceX, sourceY) through the builder.
    void generateSpawnedFromChunk(Decoration::Builder& builder, int sourceX, int sourceY) const;

    // The decoration chosen by a column's draw r in [0, 1] on its cell, or null.
    const Decoration* choose(const TerrainGenerator::Cell& cell, GeneratorNode decorationNode) const;

    const DecorationRegistry& getRegistry() const { return registry; }

private:
    void spawnColumns(Decoration::Builder& builder, int sourceX, int sourceY, const Chunk* target) const;
    // Whether a shape built at base can put any block into the chunk.
    static bool canReach(const Chunk& chunk, glm::ivec3 base);
    // Whether every cell within a decoration's reach of base is a 32-bit cell.
    static bool fitsWithinIntegers(glm::ivec3 base);

    SurvivalWorldGenerator& generator;
    const GeneratorNode node;
    DecorationRegistry registry;
};

} // namespace quarrytide
