#pragma once
// Where a player without a saved state starts: standing on the highest solid block of the spawn
// column (0, 0), in the middle of its cell.

#include <chrono>
#include <deque>
#include <optional>

#include <glm/vec3.hpp>

#include "world/ChunkHandle.h"

namespace quarrytide {

class LocalWorld;

// The search of the spawn column, one step at a time, so that the thread that owns the world
// never waits for a load: the chunks load (or generate) on workers, and each step looks at those
// that are ready. It walks the column upward from z = 0 until two chunks in a row hold nothing
// solid in it, or downward until one does, and ends on top of the highest solid block found. A
// block is solid when it has a collision box in its cell. The chunks stay loaded only while the
// search holds them, so the player's view box must keep them. (0.5, 0.5, 0) when the column holds
// nothing solid within reach.
//
// World thread only; the search must end or go before its world does.
class SpawnSearch {
public:
    explicit SpawnSearch(LocalWorld& world);

    // Looks at the chunks that have loaded since the last step and asks for the next ones; the
    // spawn position once the search has ended (and from then on).
    std::optional<glm::dvec3> step();

private:
    LocalWorld& world;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool upward = true;
    // The next height index whose chunk is looked at.
    int chunkZ = 0;
    // Empty chunks in a row on the way up.
    int emptyInARow = 0;
    std::optional<int> highest;
    std::optional<glm::dvec3> result;
    // The chunks from chunkZ on, in the search's direction, asked for ahead of time.
    std::deque<ChunkHandle> ahead;

    void askAhead();
    // Takes the look at chunk chunkZ (ready, or given up); true when the search has ended.
    bool lookAt(const ChunkHandle* chunk);
    void finish(glm::dvec3 position);
};

// The whole search at once, waiting for the loads: for a world whose thread has nothing else to do
// before the player exists.
glm::dvec3 findSpawnPosition(LocalWorld& world);

} // namespace quarrytide
