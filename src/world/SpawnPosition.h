#pragma once
// Where a player without a saved state starts: standing on the highest solid block of the spawn
// column (0, 0), in the middle of its cell; and where a restored one stands when its saved place
// is no longer free.

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/TestHold.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class LocalWorld;
class PhysicsEntity;

// A search of the place a player is to stand at, one step at a time.
class IPlaceSearch {
public:
    virtual ~IPlaceSearch() = default;
    // The place once the search has ended (and from then on).
    virtual std::optional<glm::dvec3> step() = 0;
};

// The search of the spawn column, one step at a time, so that the thread that owns the world
// never waits for a load: the chunks load (or generate) on workers, and each step looks at those
// that are ready. It walks the column upward from z = 0 until two chunks in a row hold nothing
// solid in it, or downward until one does, and ends on top of the highest solid block found. A
// block is solid when it has a collision box in its cell. The chunks stay loaded only while the
// search holds them, so the player's view box must keep them. (0.5, 0.5, 0) when the column holds
// nothing solid within reach.
//
// World thread only; the search must end or go before its world does.
class SpawnSearch : public IPlaceSearch {
public:
    explicit SpawnSearch(LocalWorld& world);

    // Looks at the chunks that have loaded since the last step and asks for the next ones; the
    // spawn position once the search has ended (and from then on).
    std::optional<glm::dvec3> step() override;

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
// While it says so, a whole search (findSpawnPosition, findFreePlace) waits before each of its
// steps, whatever else happens: it stands for a search that takes long. A test looks at the
// program meanwhile. No setting reaches it.
inline TestHold placeSearchHold;

// Where a restored body stands: the place it was saved at while its box is free there; otherwise
// (its chunk was generated anew after damage, or something solid is there now) the first height
// above it on the same spot at which the box is free, standing on a whole block. Its chunks load on
// workers and each step looks at those that are ready, as the spawn search does. The saved place
// stays when nothing free lies within the spawn search's reach above it or the chunks do not load.
//
// World thread only; the search must end or go before its world and the body do.
class FreePlaceSearch : public IPlaceSearch {
public:
    FreePlaceSearch(LocalWorld& world, PhysicsEntity& body);

    // The place once the search has ended (and from then on); a place other than the saved one is
    // logged.
    std::optional<glm::dvec3> step() override;

private:
    LocalWorld& world;
    PhysicsEntity& body;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const glm::dvec3 saved;
    glm::dvec3 place;
    std::optional<glm::dvec3> result;
    // The chunks of the box at the place looked at and a few above it, loading side by side: the
    // box's come first (heldOfBox of them), and the chunk-aligned corners say which box they are for.
    std::vector<ChunkHandle> held;
    size_t heldOfBox = 0;
    glm::ivec3 heldLow { 0 };
    glm::ivec3 heldHigh { 0 };

    // Asks for the chunks that the box touches at the place and above; true once those of the
    // box are ready.
    bool holdChunksOfPlace();
    void finish(glm::dvec3 position);
};

// The whole search at once, waiting for the loads.
glm::dvec3 findFreePlace(LocalWorld& world, PhysicsEntity& body);

} // namespace quarrytide
