#include "world/SpawnPosition.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <glm/common.hpp>

#include "blocks/Block.h"
#include "entities/PhysicsEntity.h"
#include "foundation/BoundingBox.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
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

// Steps the search until it ends, waiting briefly between steps for the workers' loads.
glm::dvec3 runToEnd(IPlaceSearch& search)
{
    for (;;) {
        while (placeSearchHold && placeSearchHold())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (const std::optional<glm::dvec3> found = search.step())
            return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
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
    return runToEnd(search);
}

FreePlaceSearch::FreePlaceSearch(LocalWorld& world, PhysicsEntity& body)
    : world(world)
    , body(body)
    , saved(body.position)
    , place(body.position)
{
}

bool FreePlaceSearch::holdChunksOfPlace()
{
    // The box's chunks first, then those of the chunk rows above it that the walk may reach next.
    constexpr int rowsAbove = 3;
    const BoundingBox<double> box = body.getBoundingBox(place);
    const glm::ivec3 low = glm::ivec3(glm::floor(box.min)) & ~15;
    const glm::ivec3 high = glm::ivec3(glm::floor(box.max)) & ~15;
    // A step within the same chunks (most of them: a chunk is 16 steps high) keeps what it holds.
    if (held.empty() || low != heldLow || high != heldHigh) {
        std::vector<ChunkHandle> chunks;
        size_t ofBox = 0;
        for (int z = low.z; z <= high.z + rowsAbove * 16; z += 16) {
            for (int y = low.y; y <= high.y; y += 16)
                for (int x = low.x; x <= high.x; x += 16)
                    chunks.push_back(world.requestChunk({ x, y, z }, nullptr, 0.0f));
            if (z <= high.z)
                ofBox = chunks.size();
        }
        held = std::move(chunks);
        heldOfBox = ofBox;
        heldLow = low;
        heldHigh = high;
    }
    return std::all_of(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(heldOfBox),
        [](const ChunkHandle& chunk) { return chunk->isReady(); });
}

std::optional<glm::dvec3> FreePlaceSearch::step()
{
    while (!result) {
        const BoundingBox<double> box = body.getBoundingBox(place);
        if (!isInsideWorld(box.min) || !isInsideWorld(box.max) || place.z - saved.z > searchChunks * 16) {
            finish(saved);
            break;
        }
        const bool ready = holdChunksOfPlace();
        const bool patient = std::chrono::steady_clock::now() - start < loadPatience;
        if (!ready && patient)
            break;
        if (!ready) {
            Log::warn("The chunks around a saved player did not load; it stays where it was saved.");
            finish(saved);
            break;
        }
        const std::optional<bool> free = body.PhysicsEntity::canGoTo(place);
        if (free != false) {
            finish(free ? place : saved);
            break;
        }
        place.z = std::floor(place.z) + 1.0;
    }
    return result;
}

void FreePlaceSearch::finish(glm::dvec3 position)
{
    result = position;
    held.clear();
    if (position != saved)
        Log::info(formatString("A saved player's place is inside solid blocks now; it stands at ($+, $+, $+).",
            position.x, position.y, position.z));
}

glm::dvec3 findFreePlace(LocalWorld& world, PhysicsEntity& body)
{
    FreePlaceSearch search(world, body);
    return runToEnd(search);
}

} // namespace quarrytide
