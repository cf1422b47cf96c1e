#pragma once
// Faces that machines read from their block's meta byte.

#include <glm/vec3.hpp>

#include "foundation/Side.h"

namespace quarrytide {

class World;

// The face that the whole meta byte of the block at pos names, for the kinds that store a face
// there. A byte past the six faces, which only a damaged world holds, reads as the top face, so
// that no face outside the six ever reaches the wiring.
Side faceFromMeta(World& world, glm::ivec3 pos);

} // namespace quarrytide
