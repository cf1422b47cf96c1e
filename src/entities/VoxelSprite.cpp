#include "entities/VoxelSprite.h"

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
    size = newSize;
    voxels.assign(static_cast<size_t>(getVolume()), RGBABytes {});
}

void VoxelSprite::fill(RGBABytes color) { voxels.assign(voxels.size(), color); }

void VoxelSprite::computeBoundingBoxes(std::vector<BoundingBox<double>>& boxes) const
{
    std::vector<bool> visited(voxels.size(), false);
    const auto isFree = [&](int x, int y, int z) {
        const size_t index = indexOf({ x, y, z });
        return voxels[index].a != 0 && !visited[index];
    };
    const auto isFreeRow = [&](int x0, int x1, int y, int z) {
        for (int x = x0; x <= x1; ++x) {
            if (!isFree(x, y, z))
                return false;
        }
        return true;
    };
    const auto isFreeLayer = [&](int x0, int x1, int y0, int y1, int z) {
        for (int y = y0; y <= y1; ++y) {
            if (!isFreeRow(x0, x1, y, z))
                return false;
        }
        return true;
    };
    for (int x = 0; x < size.x; ++x) {
        for (int y = 0; y < size.y; ++y) {
            for (int z = 0; z < size.z; ++z) {
                if (!isFree(x, y, z))
                    continue;
                int x1 = x;
                while (x1 + 1 < size.x && isFree(x1 + 1, y, z))
                    ++x1;
                int y1 = y;
                while (y1 + 1 < size.y && isFreeRow(x, x1, y1 + 1, z))
                    ++y1;
                int z1 = z;
                while (z1 + 1 < size.z && isFreeLayer(x, x1, y, y1, z1 + 1))
                    ++z1;
                for (int mz = z; mz <= z1; ++mz) {
                    for (int my = y; my <= y1; ++my) {
                        for (int mx = x; mx <= x1; ++mx)
                            visited[indexOf({ mx, my, mz })] = true;
                    }
                }
                boxes.push_back({ glm::dvec3(x, y, z), glm::dvec3(x1 + 1, y1 + 1, z1 + 1) });
            }
        }
    }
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
    for (int axis = 0; axis < 3; ++axis) {
        if (size[axis] > VoxelSprite::maxReadSize)
            return 0;
    }
    const size_t volume = static_cast<size_t>(size.x) * size.y * size.z;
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
