#include "world/SpawnPosition.h"

#include <chrono>
#include <optional>
#include <thread>

#include "blocks/Block.h"
#include "foundation/BoundingBox.h"
#include "foundation/Log.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// How many chunks the search walks up or down from z = 0 before it gives up: far beyond the
// highest mountain and the deepest valley the generators make.
constexpr int searchChunks = 64;
// The loads run on workers; a world that cannot load a chunk in this long is broken, and the
// search takes what it has rather than hold the world thread any longer.
constexpr std::chrono::seconds loadPatience { 120 };

bool isSolid(LocalWorld& world, glm::ivec3 pos)
{
    Block* const block = world.getBlockAt(pos);
    if (!block)
        return false;
    BoundingBox<double> cell;
    cell.min = glm::dvec3(pos);
    cell.max = glm::dvec3(pos) + 1.0;
    return block->isIntersectedBy(world, pos, cell);
}

// The highest solid z of the spawn column inside the chunk at height index chunkZ, once the
// chunk is loaded; nothing when it holds none or will not load.
std::optional<int> highestSolidIn(LocalWorld& world, int chunkZ)
{
    const int base = chunkZ * 16;
    const ChunkHandle handle = world.requestChunk({ 0, 0, base }, nullptr, 0.0f);
    const auto deadline = std::chrono::steady_clock::now() + loadPatience;
    while (!handle->isReady()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Log::warn("The chunks of the spawn column did not load; new players start where the search stopped.");
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int z = base + 15; z >= base; --z) {
        if (isSolid(world, { 0, 0, z }))
            return z;
    }
    return std::nullopt;
}

glm::dvec3 standingOn(int z) { return { 0.5, 0.5, double(z) + 1.0 }; }
} // namespace

glm::dvec3 findSpawnPosition(LocalWorld& world)
{
    std::optional<int> highest;
    // Upward: trees and overhangs may leave one empty chunk above the ground, never two.
    for (int chunkZ = 0, empty = 0; chunkZ < searchChunks && empty < 2; ++chunkZ) {
        const std::optional<int> found = highestSolidIn(world, chunkZ);
        if (found)
            highest = found;
        empty = found ? 0 : empty + 1;
    }
    if (highest)
        return standingOn(*highest);
    for (int chunkZ = -1; chunkZ >= -searchChunks; --chunkZ) {
        if (const std::optional<int> found = highestSolidIn(world, chunkZ))
            return standingOn(*found);
    }
    return { 0.5, 0.5, 0.0 };
}

} // namespace quarrytide
