#include "world/SpawnPosition.h"

#include <thread>

#include "blocks/Block.h"
#include "foundation/BoundingBox.h"
#include "foundation/Log.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// How many chunks the search walks up or down from z = 0 before it gives up: far beyond the
// highest mountain and the deepest valley the generators make.
constexpr int searchChunks = 64;
// Chunks asked for ahead of the one looked at, so that their loads run side by side.
constexpr size_t chunksAhead = 4;
// The loads run on workers; a world that cannot load a chunk in this long is broken, and the
// search takes what it has rather than keep the player waiting any longer.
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

// The highest solid z of the spawn column inside the ready chunk at height index chunkZ.
std::optional<int> highestSolidIn(LocalWorld& world, int chunkZ)
{
    const int base = chunkZ * 16;
    for (int z = base + 15; z >= base; --z) {
        if (isSolid(world, { 0, 0, z }))
            return z;
    }
    return std::nullopt;
}

glm::dvec3 standingOn(int z) { return { 0.5, 0.5, double(z) + 1.0 }; }

bool withinReach(int chunkZ) { return chunkZ < searchChunks && chunkZ >= -searchChunks; }
} // namespace

SpawnSearch::SpawnSearch(LocalWorld& world)
    : world(world)
{
}

std::optional<glm::dvec3> SpawnSearch::step()
{
    while (!result) {
        askAhead();
        if (ahead.empty()) {
            finish(highest ? standingOn(*highest) : glm::dvec3(0.5, 0.5, 0.0));
            break;
        }
        const bool patient = std::chrono::steady_clock::now() - start < loadPatience;
        if (!ahead.front()->isReady() && patient)
            break;
        if (!patient)
            Log::warn("The chunks of the spawn column did not load; new players start where the search stopped.");
        const ChunkHandle chunk = ahead.front();
        ahead.pop_front();
        if (lookAt(patient ? &chunk : nullptr))
            break;
    }
    return result;
}

void SpawnSearch::askAhead()
{
    const int direction = upward ? 1 : -1;
    int next = chunkZ + direction * static_cast<int>(ahead.size());
    while (ahead.size() < chunksAhead && withinReach(next)) {
        ahead.push_back(world.requestChunk({ 0, 0, next * 16 }, nullptr, 0.0f));
        next += direction;
    }
}

bool SpawnSearch::lookAt(const ChunkHandle* chunk)
{
    if (!chunk) {
        // Given up: what the search has found so far.
        finish(highest ? standingOn(*highest) : glm::dvec3(0.5, 0.5, 0.0));
        return true;
    }
    const std::optional<int> found = highestSolidIn(world, chunkZ);
    if (!upward) {
        if (found) {
            finish(standingOn(*found));
            return true;
        }
        --chunkZ;
        return false;
    }
    // Upward: trees and overhangs may leave one empty chunk above the ground, never two.
    if (found)
        highest = found;
    emptyInARow = found ? 0 : emptyInARow + 1;
    ++chunkZ;
    if (emptyInARow < 2 && withinReach(chunkZ))
        return false;
    if (highest) {
        finish(standingOn(*highest));
        return true;
    }
    upward = false;
    chunkZ = -1;
    ahead.clear();
    return false;
}

void SpawnSearch::finish(glm::dvec3 position)
{
    result = position;
    ahead.clear();
}

glm::dvec3 findSpawnPosition(LocalWorld& world)
{
    SpawnSearch search(world);
    for (;;) {
        if (const std::optional<glm::dvec3> found = search.step())
            return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace quarrytide
