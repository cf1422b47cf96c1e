#pragma once
// A small three-dimensional grid of coloured voxels, the unit of all voxel art: the voxel at
// (x, y, z) is entry x + sx * (y + sy * z). Alpha 0 is an empty voxel.
//
// Its encoding is the ".vsp" layout: "VSP" and a 0 byte, the three sizes as u32, then the
// voxels' r, g, b, a bytes in index order. Readers accept at most 64 voxels along each axis.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/RGBABytes.h"
#include "storage/Serialization.h"

namespace quarrytide {

class VoxelSprite {
public:
    static constexpr int maxReadSize = 64;

    VoxelSprite() = default;
    // Every voxel RGBA 0. Sizes are not negative.
    explicit VoxelSprite(glm::ivec3 size);

    glm::ivec3 getSize() const { return size; }
    int getVolume() const { return size.x * size.y * size.z; }
    RGBABytes& at(glm::ivec3 pos) { return voxels[pos.x + size.x * (pos.y + size.y * pos.z)]; }
    const std::vector<RGBABytes>& getVoxels() const { return voxels; }
    // Takes the new size and empties every voxel.
    void clear(glm::ivec3 newSize);
    bool isSingularity() const { return size.x == 0 || size.y == 0 || size.z == 0; }

    bool operator==(const VoxelSprite&) const = default;

private:
    friend struct SerialCodec<VoxelSprite>;

    glm::ivec3 size { 0 };
    std::vector<RGBABytes> voxels;
};

template <> struct SerialCodec<VoxelSprite> {
    static void encode(std::vector<uint8_t>& out, const VoxelSprite& sprite);
    // Fails on a wrong magic, a size above 64 on any axis or voxels cut short; the sprite is
    // changed only on success.
    static size_t decode(const uint8_t* data, size_t length, VoxelSprite& sprite);
};

}  // namespace quarrytide
