#pragma once
// Removes the blocks of a sphere around a centre in a local world, in two phases: construction
// requests every chunk the sphere can reach and holds them; once isReady answers true, explode
// removes the blocks in one pass and plays the explosion sound. A block goes when
// (distance / radius) * power reaches its hardness, so the blast is weakest at the centre and
// strongest at the rim.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "world/ChunkHandle.h"

namespace quarrytide {

class LocalWorld;

class Explosion {
public:
    // Requests the chunks of the box centre +- radius; a negative radius requests none.
    Explosion(LocalWorld& world, glm::ivec3 centre, double power, int32_t radius);

    // True once every held chunk is ready; true at once when none is held.
    bool isReady() const;
    // Only after isReady has answered true; a chunk that is not ready stops the program. Calling
    // it again repeats the pass.
    void explode();

    // The held chunks in the order they were requested.
    const std::vector<ChunkHandle>& getChunks() const { return chunks; }

private:
    LocalWorld& world;
    glm::ivec3 centre;
    double power;
    int32_t radius;
    std::vector<ChunkHandle> chunks;
};

} // namespace quarrytide
