#pragma once
// Where a player without a saved state starts: standing on the highest solid block of the spawn
// column (0, 0), in the middle of its cell.

#include <glm/vec3.hpp>

namespace quarrytide {

class LocalWorld;

// Loads (generating where the world file has nothing) the chunks of the spawn column upward from
// z = 0 until two chunks in a row hold nothing solid in it, or downward until one does, and
// returns the feet position on top of the highest solid block found. A block is solid when it has
// a collision box in its cell. Runs on the world thread and waits for the loads; the chunks stay
// loaded only while it runs, so the player's view box must keep them. (0.5, 0.5, 0) when the
// column holds nothing solid within reach.
glm::dvec3 findSpawnPosition(LocalWorld& world);

} // namespace quarrytide
