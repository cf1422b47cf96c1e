/*
 * Builds the underground of one chunk: generate picks stone or marble as the fill, then has
 * generateOres set ore into the stone. Nothing is passed between chunks. Each chunk plans the
 * clusters around it again from coordinates and grows each one that can reach it in full, writing
 * just the cells that fall inside itself, so neighbours agree on a cluster that crosses their
 * border. This relies on planning, growth order and cell counting depending on the cluster and not
 * on the chunk being filled.
 */
#include "worldgen/UndergroundGenerator.h"

#include <array>

#include "foundation/Format.h"
#include "foundation/JHash.h"
#include "foundation/Log.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
constexpr uint64_t undergroundKey = 0xC954536927EE68CF;

// Below this origin z a cluster replaces whatever is there; above it only stone.
constexpr int deepOreZ = -64;

uint64_t coordinateKey(int high, int low)
{
    // Without the cast to 32 bits a negative low would sign-extend over the high half; high 1 and
    // low -1 give 0x00000001FFFFFFFF.
    return static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
}

// The radius of the last ball layer a cluster of that size reaches: the least L whose ball of
// radius L (layers 0 to L together) holds size cells.
int reachOfClusterSize(int size)
{
    constexpr int largestLayer = 16;
    // Counted once, on the first call: 1 cell for layer 0, 7 for layer 1 and 33 for layer 2, so a
    // cluster of 16 cells reaches layer 2.
    static const std::array<int, largestLayer + 1> ballCells = [] {
        std::array<int, largestLayer + 1> cells {};
        for (int layer = 0; layer <= largestLayer; ++layer) {
            for (int dz = -layer; dz <= layer; ++dz) {
                for (int dy = -layer; dy <= layer; ++dy) {
                    for (int dx = -layer; dx <= layer; ++dx)
                        cells[size_t(layer)] += dx * dx + dy * dy + dz * dz <= layer * layer;
                }
            }
        }
        return cells;
    }();
    for (int layer = 0; layer <= largestLayer; ++layer) {
        if (ballCells[size_t(layer)] >= size)
            return layer;
    }
    return largestLayer + 1;
}

// A cluster whose cells all lie outside the chunk changes nothing there: its claims only
// matter to itself.
bool canReachChunk(const UndergroundGenerator::Cluster& cluster, glm::ivec3 origin)
{
    // In 64 bits: the reach of a chunk at an end of the integers passes it.
    const int64_t reach = reachOfClusterSize(cluster.size);
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t from = origin[axis];
        if (cluster.center[axis] < from - reach || cluster.center[axis] > from + 15 + reach)
            return false;
    }
    return true;
}
} // namespace

UndergroundGenerator::ClusterBuildState::ClusterBuildState()
    : occupied((boxSize * boxSize * boxSize + 63) / 64, 0)
{
}

void UndergroundGenerator::ClusterBuildState::reset(int size)
{
    // A cluster claims a few dozen cells at most: clearing only those beats clearing 64 KB.
    for (const uint32_t index : claimed)
        occupied[index >> 6] &= ~(uint64_t(1) << (index & 63));
    claimed.clear();
    remaining = size;
}

UndergroundGenerator::UndergroundGenerator(SurvivalWorldGenerator& generator)
    : generator(generator)
    , node(generator.getRootNode()(undergroundKey))
    , stoneId(generator.getWorld().getBlockId("main:stone"))
    , marbleId(generator.getWorld().getBlockId("main:stoneMarble"))
{
    // After the key come the highest chunk z, the range of clusters per chunk and the range of
    // cells per cluster: iron gets exactly 3 clusters of 10 to 16 cells from chunk z -32 down. Row
    // order decides overlaps between clusters of one chunk: where only stone is replaced the
    // earlier row keeps the cell, deeper down the later row takes it.
    registerOre(0x57FAE252EFD2007B, 0, 2, 3, 8, 16, "main:stoneCopperOre");
    registerOre(0xDDDE98DD47CF8D8B, -32, 3, 3, 10, 16, "main:ironOre");
    registerOre(0xE964E0D120E63D6B, 0, 2, 2, 2, 5, "main:dirt");
    registerOre(0x829DFB9681FEBF5B, 0, 2, 2, 8, 16, "main:coalOre");
    registerOre(0x7C25E8D64E138FC1, -48, 1, 1, 4, 6, "main:leadOre");
    registerOre(0xDCB107753AD48CE1, 0, 3, 3, 10, 16, "main:stoneTinOre");
    registerOre(0x315B3E80343C8298, -64, 3, 3, 3, 6, "main:siliconOre");
    registerOre(0x066167ECA0DA8A40, -64, 1, 2, 2, 4, "main:silverOre");
    registerOre(0x6C30A45BAAE396A9, -144, 1, 1, 3, 10, "main:uraniumOreMantle");
    registerOre(0xF1F3418B51C891CB, -80, 0, 2, 1, 4, "main:diamondOreX");
    registerOre(0x904DDA25662CEC5E, -48, 2, 2, 4, 8, "main:nickelOre");
    registerOre(0xE175F1D390B4D436, -64, 1, 1, 2, 6, "main:goldOre");
}

void UndergroundGenerator::registerOre(
    uint64_t key, int maxChunkZ, int minClusters, int maxClusters, int minSize, int maxSize, std::string blockName)
{
    // The world's ids never change while it is open, so each is looked up once.
    oreBlockIds.push_back(generator.getWorld().getBlockId(blockName));
    // Moves blockName away, so the id is looked up before this. The two vectors must grow
    // together, as planning reads both by the same row.
    ores.push_back(Ore { node(key), maxChunkZ, minClusters, maxClusters, minSize, maxSize, std::move(blockName) });
}

void UndergroundGenerator::getClustersBasedInChunk(glm::ivec3 chunkOrigin, std::vector<Cluster>& out) const
{
    const uint64_t key = coordinateKey(int(jhash(uint32_t(chunkOrigin.x))), int(jhash(uint32_t(chunkOrigin.y))))
        ^ jhash(uint32_t(chunkOrigin.z));
    for (size_t row = 0; row < ores.size(); ++row) {
        const Ore& ore = ores[row];
        if (ore.maxChunkZ < chunkOrigin.z)
            continue;
        const GeneratorNode chunkNode = ore.node(key);
        const int blockId = oreBlockIds[row];
        const uint64_t clusterChoices = uint64_t(ore.maxClusters - ore.minClusters + 1);
        const int count = ore.minClusters + int(chunkNode[0] % clusterChoices);
        const uint64_t sizeChoices = uint64_t(ore.maxSize - ore.minSize + 1);
        for (int i = 0; i < count; ++i) {
            const GeneratorNode clusterNode = chunkNode(uint64_t(i));
            const uint64_t bits = clusterNode.getSeed();
            const int size = ore.minSize + int(bits % sizeChoices);
            if (size == 0)
                continue;
            // Four bits per axis give 0 to 15, which keeps the centre inside its own chunk;
            // generateOres and the occupancy box count on that.
            const glm::ivec3 offset(int((bits >> 32) & 15), int((bits >> 36) & 15), int((bits >> 40) & 15));
            out.push_back(Cluster { blockId, size, chunkOrigin + offset, clusterNode });
        }
    }
}

void UndergroundGenerator::generateOres(Chunk& chunk) const
{
    const glm::ivec3 origin = chunk.getBase();
    std::vector<Cluster> clusters;
    // One chunk to each side is enough: a centre stays in its chunk and the table's largest
    // cluster, 16 cells, reaches 2 blocks. Origins are visited in rising order, so two overlapping
    // clusters are placed in the same order whichever chunk is being filled.
    for (int dx = -16; dx <= 16; dx += 16) {
        for (int dy = -16; dy <= 16; dy += 16) {
            for (int dz = -16; dz <= 16; dz += 16) {
                // Beyond an end of the integers there is no neighbour to have clusters.
                if (const std::optional<glm::ivec3> neighbour = offsetCell(origin, { dx, dy, dz }))
                    getClustersBasedInChunk(*neighbour, clusters);
            }
        }
    }
    ClusterBuildState state;
    for (const Cluster& cluster : clusters) {
        if (canReachChunk(cluster, origin))
            placeCluster(chunk, cluster, state);
    }
}

void UndergroundGenerator::generateCluster(Chunk& chunk, const Cluster& cluster) const
{
    ClusterBuildState state;
    placeCluster(chunk, cluster, state);
}

void UndergroundGenerator::placeCluster(Chunk& chunk, const Cluster& cluster, ClusterBuildState& state) const
{
    state.reset(cluster.size);
    // Layers must rise from 0: each pass scans the whole ball of its radius and relies on the
    // inner cells being claimed already. A size of 10 takes 1, 6 and then 3 cells from layers 0 to
    // 2.
    for (int layer = 0; state.remaining > 0; ++layer)
        generateClusterLayer(chunk, cluster, state, layer);
}

void UndergroundGenerator::generateClusterLayer(
    Chunk& chunk, const Cluster& cluster, ClusterBuildState& state, int layer) const
{
    if (layer < 0)
        return;
    const glm::ivec3 origin = chunk.getBase();
    const bool replacesAnything = origin.z < deepOreZ;
    const int radiusSquared = layer * layer;
    // Cells relative to the chunk: the centre lies in the chunk or a neighbour, so this
    // difference is small, while the centre plus an offset may pass an end of the integers.
    const glm::ivec3 centre = cluster.center - origin;
    for (int dz = -layer; dz <= layer; ++dz) {
        for (int dy = -layer; dy <= layer; ++dy) {
            for (int dx = -layer; dx <= layer; ++dx) {
                if (dx * dx + dy * dy + dz * dz > radiusSquared)
                    continue;
                const glm::ivec3 local = centre + glm::ivec3(dx, dy, dz);
                if (isOccupiedByOre(chunk, local, state))
                    continue;
                // A cell is claimed and counted even when it lies outside the chunk or holds
                // something that is not replaced. Counting only written cells would make a cluster
                // at a border grow further to make up for them, differently in each chunk.
                markOccupiedByOre(chunk, local, state);
                if (Chunk::isLocalPosition(local) && (replacesAnything || chunk.getBlockId(local) == stoneId))
                    chunk.setBlockId(local, cluster.blockId);
                // Stops in mid-layer, so the scan order shapes the last layer: the eighth cell of
                // a cluster is the one at offset (0, 0, -2).
                if (--state.remaining == 0)
                    return;
            }
        }
    }
}

namespace {
uint32_t occupancyIndex(const Chunk& chunk, glm::ivec3 local)
{
    using State = UndergroundGenerator::ClusterBuildState;
    const glm::ivec3 box = local + State::boxBelow;
    // Without this check an x of 48 would share the index of x -32 in the next row of y. Valid
    // cells run from index 0 at (-32, -32, -32) to 511999 at (47, 47, 47).
    if (box.x < 0 || box.y < 0 || box.z < 0 || box.x >= State::boxSize || box.y >= State::boxSize
        || box.z >= State::boxSize)
        crash(formatString("An ore cell at $+ from the chunk at $+ lies outside its box", local, chunk.getBase()));
    return uint32_t((box.z * State::boxSize + box.y) * State::boxSize + box.x);
}
} // namespace

bool UndergroundGenerator::isOccupiedByOre(const Chunk& chunk, glm::ivec3 local, const ClusterBuildState& state) const
{
    const uint32_t index = occupancyIndex(chunk, local);
    return (state.occupied[index >> 6] >> (index & 63) & 1) != 0;
}

void UndergroundGenerator::markOccupiedByOre(const Chunk& chunk, glm::ivec3 local, ClusterBuildState& state) const
{
    const uint32_t index = occupancyIndex(chunk, local);
    state.occupied[index >> 6] |= uint64_t(1) << (index & 63);
    // The reset clears only the cells listed here; a bit set without its entry would stay claimed
    // for the next cluster.
    state.claimed.push_back(index);
}

void UndergroundGenerator::generate(Chunk& chunk) const
{
    const glm::ivec3 origin = chunk.getBase();
    if (origin.z > -16)
        return;
    bool marble = false;
    if (origin.z >= -128 && origin.z <= -32) {
        // One choice per cube of 32 x 32 x 32 blocks.
        const GeneratorNode cubeNode = node(coordinateKey(origin.x >> 5, origin.y >> 5));
        // The shift rounds down for negative z, so chunks at -64 and -48 both give -2 and share
        // one choice.
        marble = cubeNode[static_cast<uint32_t>(origin.z >> 5)] % 100 < 20;
    }
    // The terrain stage has written the chunk at -16.
    if (origin.z != -16) {
        const int id = marble ? marbleId : stoneId;
        // Comes before the ores, which at chunk z -64 and above replace nothing but stone.
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y) {
                for (int z = 0; z < 16; ++z)
                    chunk.setBlockId({ x, y, z }, id);
            }
        }
    }
    // Marble chunks take no ore, not even from neighbours' clusters; below -64, where clusters
    // replace anything, this test alone keeps the marble whole. Clusters planned in a marble chunk
    // still reach into stone chunks beside it.
    if (!marble)
        generateOres(chunk);
}

} // namespace quarrytide
