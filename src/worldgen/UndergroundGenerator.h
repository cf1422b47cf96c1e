#pragma once
// The underground stage of survival generation: fills every chunk from origin z -32 down with
// stone, or marble in a fifth of the 32-block cubes between z -128 and -1, and sets ore
// clusters from a fixed table into the stone. Clusters are planned per chunk from the chunk's
// coordinates, so a cluster planned in one chunk that reaches into a neighbour is set there
// when the neighbour is generated. Read-only after construction: any thread, any chunk.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Chunk;
class SurvivalWorldGenerator;

class UndergroundGenerator {
public:
    // One row of the ore table.
    struct Ore {
        GeneratorNode node;
        int maxChunkZ = 0; // planned only in chunks whose origin z is at most this
        int minClusters = 0;
        int maxClusters = 0;
        int minSize = 0;
        int maxSize = 0;
        std::string blockName;
    };

    struct Cluster {
        int blockId = 0;
        int size = 0; // the number of cells it claims
        glm::ivec3 center { 0 };
        GeneratorNode node;
    };

    // Scratch state of placing one cluster into one chunk: one bit per cell of the 80-block box
    // from 32 below to 47 above the chunk origin on each axis. A cluster's claimed cells are
    // noted so that only their bits are cleared before the next cluster.
    struct ClusterBuildState {
        static constexpr int boxSize = 80;
        static constexpr int boxBelow = 32;

        ClusterBuildState();
        // Clears the bits of the previous cluster and sets remaining for the next.
        void reset(int size);

        int remaining = 0;
        std::vector<uint64_t> occupied;
        std::vector<uint32_t> claimed;
    };

    explicit UndergroundGenerator(SurvivalWorldGenerator& generator);

    void registerOre(
        uint64_t key, int maxChunkZ, int minClusters, int maxClusters, int minSize, int maxSize, std::string blockName);
    // Appends the clusters planned in the chunk with that origin.
    void getClustersBasedInChunk(glm::ivec3 chunkOrigin, std::vector<Cluster>& out) const;
    // Sets the cells of every cluster planned in this chunk or its 26 neighbours that fall here.
    void generateOres(Chunk& chunk) const;
    // Places one cluster with a fresh state.
    void generateCluster(Chunk& chunk, const Cluster& cluster) const;
    // Claims the cells of one ball layer (radius layer) of a cluster.
    void generateClusterLayer(Chunk& chunk, const Cluster& cluster, ClusterBuildState& state, int layer) const;
    // Whether a cell (relative to the chunk's origin, within its 80-block box) is claimed; a cell
    // outside the box is a broken caller and ends the program.
    bool isOccupiedByOre(const Chunk& chunk, glm::ivec3 local, const ClusterBuildState& state) const;
    void markOccupiedByOre(const Chunk& chunk, glm::ivec3 local, ClusterBuildState& state) const;

    // Fills a chunk whose origin z is -16 or below.
    void generate(Chunk& chunk) const;

    const std::vector<Ore>& getOres() const { return ores; }

private:
    void placeCluster(Chunk& chunk, const Cluster& cluster, ClusterBuildState& state) const;

    SurvivalWorldGenerator& generator;
    const GeneratorNode node;
    const int stoneId;
    const int marbleId;
    std::vector<Ore> ores;
    std::vector<int> oreBlockIds; // by row of ores
};

} // namespace quarrytide
