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

#include "foundation/BoundingBox.h"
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
    // Neither accessor checks bounds: the position must lie inside the sprite.
    RGBABytes& at(glm::ivec3 pos) { return voxels[indexOf(pos)]; }
    const RGBABytes& at(glm::ivec3 pos) const { return voxels[indexOf(pos)]; }
    RGBABytes& at(int x, int y, int z) { return at(glm::ivec3(x, y, z)); }
    const RGBABytes& at(int x, int y, int z) const { return at(glm::ivec3(x, y, z)); }
    // The voxel's alpha is not 0. No bounds check.
    bool isFullVoxel(glm::ivec3 pos) const { return at(pos).a != 0; }
    // True when pos lies inside the sprite on every axis.
    bool contains(glm::ivec3 pos) const
    {
        return pos.x >= 0 && pos.y >= 0 && pos.z >= 0 && pos.x < size.x && pos.y < size.y && pos.z < size.z;
    }
    const std::vector<RGBABytes>& getVoxels() const { return voxels; }
    // Takes the new size and empties every voxel.
    void clear(glm::ivec3 newSize);
    bool isSingularity() const { return size.x == 0 || size.y == 0 || size.z == 0; }
    void fill(RGBABytes color);

    // Appends boxes, in voxel units, that cover every filled voxel exactly once; the vector is not
    // emptied first. The decomposition is greedy: seeds are visited with x outermost and z
    // innermost, and each box grows along +x, then +y, then +z. Block collision boxes are these
    // boxes of a state's collision mask, so the order of growth decides every block's boxes.
    void computeBoundingBoxes(std::vector<BoundingBox<double>>& boxes) const;

    bool operator==(const VoxelSprite&) const = default;

private:
    friend struct SerialCodec<VoxelSprite>;

    size_t indexOf(glm::ivec3 pos) const
    {
        return static_cast<size_t>(pos.x) + static_cast<size_t>(size.x) * (pos.y + static_cast<size_t>(size.y) * pos.z);
    }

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
