/*
 * Sizes a sprite's voxel array and converts sprites to and from bytes. The encoded form is a
 * 16-byte header, made of the magic and three sizes, then r, g, b and a for each voxel in array
 * order. decode makes its checks before it changes the sprite, so refused input returns 0 and
 * leaves the sprite as it was.
 */
#include "sprites/VoxelSprite.h"

#include <array>

namespace quarrytide {

namespace {
constexpr std::array<uint8_t, 4> magic { 'V', 'S', 'P', 0 };
constexpr size_t spriteHeaderSize = 16;
} // namespace

VoxelSprite::VoxelSprite(glm::ivec3 size)
    : size(size)
    , voxels(static_cast<size_t>(getVolume()))
{
}

void VoxelSprite::clear(glm::ivec3 newSize)
{
    // Set before getVolume() is asked for the new voxel count. The old voxels are all overwritten,
    // even when the size stays the same.
    size = newSize;
    voxels.assign(static_cast<size_t>(getVolume()), RGBABytes {});
}

void SerialCodec<VoxelSprite>::encode(std::vector<uint8_t>& out, const VoxelSprite& sprite)
{
    serializeInto(out, magic, static_cast<glm::uvec3>(sprite.size));
    for (const RGBABytes& voxel : sprite.voxels)
        out.insert(out.end(), { voxel.r, voxel.g, voxel.b, voxel.a });
}

size_t SerialCodec<VoxelSprite>::decode(const uint8_t* data, size_t length, VoxelSprite& sprite)
{
    if (length < spriteHeaderSize)
        return 0;
    std::array<uint8_t, 4> readMagic {};
    glm::uvec3 size { 0 };
    deserialize(data, length, readMagic, size);
    if (readMagic != magic)
        return 0;
    // Bounds each axis before the sizes are multiplied and memory is taken for them. A size of 0
    // passes and gives a sprite without voxels.
    for (int axis = 0; axis < 3; ++axis) {
        if (size[axis] > VoxelSprite::maxReadSize)
            return 0;
    }
    const size_t volume = static_cast<size_t>(size.x) * size.y * size.z;
    // The length is at least 16 here, so the subtraction cannot wrap. A sprite of 2 x 3 x 4 has 24
    // voxels and needs 96 more bytes; decode then returns 112 and ignores whatever follows.
    if (length - spriteHeaderSize < 4 * volume)
        return 0;
    sprite.clear(glm::ivec3(size));
    const uint8_t* voxel = data + spriteHeaderSize;
    for (RGBABytes& target : sprite.voxels) {
        target = RGBABytes { voxel[0], voxel[1], voxel[2], voxel[3] };
        voxel += 4;
    }
    return spriteHeaderSize + 4 * volume;
}

}  // namespace quarrytide
