/*
 * Stores, edits and encodes voxel grids, and derives collision boxes and icons from them. The size
 * and the flat voxel vector must always agree, so whatever changes the size refills the vector as
 * well. Loading a file passes its bytes through the codec's decode, which checks the header before
 * it touches the sprite, and writing uses the matching encode. The editing methods work in place,
 * while cropping and the side picture build new objects.
 */
#include "entities/VoxelSprite.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <glm/common.hpp>

#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
constexpr std::array<uint8_t, 4> magic { 'V', 'S', 'P', 0 };
// Four magic bytes plus three 4-byte sizes.
constexpr size_t spriteHeaderSize = 16;

uint32_t toWord(RGBABytes color)
{
    // Each channel is widened before its shift, so an alpha of 128 or more does not shift into the
    // sign bit of an int.
    return uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
}

RGBABytes fromWord(uint32_t word)
{
    return RGBABytes { uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24) };
}

// The outer faces of a voxel as Side bits; an axis of size 1 sets both of its bits.
uint8_t outerFaces(glm::ivec3 pos, glm::ivec3 size)
{
    // Axis n owns bits 2n and 2n + 1. In an 8 x 8 x 8 sprite, (0, 3, 7) touches x = 0 and z = 7,
    // which gives bits 0 and 5, or 33.
    uint8_t faces = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (pos[axis] == 0)
            faces |= uint8_t(1 << (2 * axis));
        if (pos[axis] == size[axis] - 1)
            faces |= uint8_t(1 << (2 * axis + 1));
    }
    return faces;
}
} // namespace

#define QUARRYTIDE_DEFINE_SPRITE(identifier) VoxelSprite VoxelSprite::identifier;
// Each static starts with size (0, 0, 0) and no voxels until something loads it.
QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_DEFINE_SPRITE)
#undef QUARRYTIDE_DEFINE_SPRITE

const std::array<VoxelSprite::BuiltIn, 15> VoxelSprite::builtInSprites {
#define QUARRYTIDE_LIST_SPRITE(identifier) BuiltIn { #identifier, &VoxelSprite::identifier },
    QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_LIST_SPRITE)
#undef QUARRYTIDE_LIST_SPRITE
};

// The volume is computed from the member size, which is declared before voxels and therefore
// already set here.
VoxelSprite::VoxelSprite(glm::ivec3 size)
    : size(size)
    , voxels(static_cast<size_t>(getVolume()))
{
}

void VoxelSprite::clear(glm::ivec3 newSize)
{
    // Must come before the assign, since getVolume reads the member.
    size = newSize;
    voxels.assign(static_cast<size_t>(getVolume()), RGBABytes {});
}

void VoxelSprite::fill(RGBABytes color) { voxels.assign(voxels.size(), color); }

bool VoxelSprite::loadFromVSP(const std::string& path)
{
    // No valid sprite needs more than maxFileSize bytes, so a huge file is refused by its length
    // unread; what is not a regular file is refused without waiting for it.
    std::vector<uint8_t> bytes;
    if (readFileWithin(path, maxFileSize, bytes) != FileReadResult::Ok)
        return false;
    // Decodes straight into this sprite, which is why a file with surplus bytes has already
    // replaced the contents when the length comparison below fails.
    const size_t used = SerialCodec<VoxelSprite>::decode(bytes.data(), bytes.size(), *this);
    return used != 0 && used == bytes.size();
}

void VoxelSprite::loadFromAssets(const std::string& name)
{
    Log::info(formatString("Loading sprite '$+' ...", name));
    const std::string path = formatString("$+/sprites/$+.vsp", envVars.assetsDir, name);
    if (!loadFromVSP(path))
        crash(formatString("Failed to load voxel sprite file '$+'!", path));
}

void VoxelSprite::writeToVSP(const std::string& path) const
{
    std::vector<uint8_t> bytes;
    SerialCodec<VoxelSprite>::encode(bytes, *this);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Has to match what encode appends: an 8 x 8 x 8 sprite takes 16 + 512 * 4 = 2064 bytes.
size_t VoxelSprite::encodedSize() const { return spriteHeaderSize + voxels.size() * sizeof(RGBABytes); }

void VoxelSprite::colorRemap(const std::unordered_map<int, int>& map)
{
    for (RGBABytes& voxel : voxels) {
        // Keys are signed, so opaque colours are negative: r 1, g 2, b 3, a 255 is the word
        // 0xFF030201 and the key -16580095. Each voxel is looked up once, so a mapped colour is
        // not mapped again.
        const auto found = map.find(static_cast<int>(toWord(voxel)));
        if (found != map.end())
            voxel = fromWord(static_cast<uint32_t>(found->second));
    }
}

void VoxelSprite::colorRemapWithDefault(const std::unordered_map<int, int>& map, int defaultColor)
{
    for (RGBABytes& voxel : voxels) {
        const auto found = map.find(static_cast<int>(toWord(voxel)));
        voxel = fromWord(static_cast<uint32_t>(found != map.end() ? found->second : defaultColor));
    }
}

void VoxelSprite::pluckSides(uint8_t mask, RGBABytes color)
{
    // A voxel is skipped if it touches even one face not in mask. With mask 33 (x = 0 and the top
    // z), (0, 3, 7) of an 8-cube is coloured, but (0, 0, 7) also touches y = 0 and stays empty.
    const uint8_t outside = static_cast<uint8_t>(~mask);
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                RGBABytes& voxel = at(x, y, z);
                if (voxel.a == 0 && (outerFaces({ x, y, z }, size) & outside) == 0)
                    voxel = color;
            }
        }
    }
}

void VoxelSprite::fillBox(const BoundingBox<int>& box, RGBABytes color)
{
    for (int z = box.min.z; z < box.max.z; ++z) {
        for (int y = box.min.y; y < box.max.y; ++y) {
            for (int x = box.min.x; x < box.max.x; ++x)
                at(x, y, z) = color;
        }
    }
}

void VoxelSprite::merge(const VoxelSprite& other)
{
    // The loop below uses one index for both vectors, which means the same position only when the
    // sizes are equal.
    if (other.size != size)
        crash(formatString("Trying to merge voxel sprites with mismatched sizes: $+ and $+", size, other.size));
    for (size_t index = 0; index < voxels.size(); ++index) {
        // Partly transparent voxels, alpha 1 to 254, are not copied, although they count as filled
        // elsewhere.
        if (other.voxels[index].a == 255)
            voxels[index] = other.voxels[index];
    }
}

std::shared_ptr<VoxelSprite> VoxelSprite::cropped(glm::ivec3 offset, glm::ivec3 cropSize) const
{
    // A negative size has no voxels; it must not reach the constructor as a negative volume.
    auto result = std::make_shared<VoxelSprite>(glm::max(cropSize, glm::ivec3(0)));
    for (int axis = 0; axis < 3; ++axis) {
        // In 64 bits, so that scripted offsets and sizes cannot wrap past the check.
        const int64_t end = int64_t(offset[axis]) + cropSize[axis];
        // Offset 6 with size 4 ends at 10, past an 8-voxel axis, so the still blank result is
        // returned at its full requested size.
        if (offset[axis] < 0 || end > size[axis]) {
            Log::error("VoxelSprite::cropped: value out of bounds");
            return result;
        }
    }
    if (result->isSingularity())
        return result;
    for (int z = 0; z < cropSize.z; ++z) {
        for (int y = 0; y < cropSize.y; ++y) {
            for (int x = 0; x < cropSize.x; ++x)
                result->at(x, y, z) = at(offset + glm::ivec3(x, y, z));
        }
    }
    return result;
}

void VoxelSprite::computeBoundingBoxes(std::vector<BoundingBox<double>>& boxes) const
{
    // Marks voxels already inside a box, indexed like voxels. Because isFree rejects them, neither
    // a seed nor a growing box can take a voxel twice.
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
                // A whole row must be free before the box widens. With (0,0,0), (1,0,0) and
                // (0,1,0) filled, the first box takes the two along x, fails at y = 1 because
                // (1,1,0) is empty, and (0,1,0) becomes a second box.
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
                // The last voxel's index plus one, so a single voxel yields a box one unit wide.
                boxes.push_back({ glm::dvec3(x, y, z), glm::dvec3(x1 + 1, y1 + 1, z1 + 1) });
            }
        }
    }
}

Bitmap VoxelSprite::getSideProfileBitmap() const
{
    Bitmap bitmap(glm::uvec2(blockFrameSize.x, blockFrameSize.z), nullptr);
    for (int row = 0; row < blockFrameSize.z; ++row) {
        for (int column = 0; column < blockFrameSize.x; ++column) {
            for (int y = 0; y < blockFrameSize.y; ++y) {
                // Bitmap row 0 is the top, so it reads z = 7 and row 7 reads z = 0.
                const RGBABytes voxel = at(column, y, blockFrameSize.z - 1 - row);
                if (voxel.a != 0) {
                    bitmap.setColor(glm::uvec2(column, row), voxel);
                    // Stopping at the first hit keeps nearer voxels in front of those behind them.
                    break;
                }
            }
        }
    }
    return bitmap;
}

void SerialCodec<VoxelSprite>::encode(std::vector<uint8_t>& out, const VoxelSprite& sprite)
{
    // The magic and sizes fill exactly the header that decode skips by spriteHeaderSize.
    serializeInto(out, magic, static_cast<glm::uvec3>(sprite.size));
    for (const RGBABytes& voxel : sprite.voxels)
        out.insert(out.end(), { voxel.r, voxel.g, voxel.b, voxel.a });
}

size_t SerialCodec<VoxelSprite>::decode(const uint8_t* data, size_t length, VoxelSprite& sprite)
{
    // Also keeps the subtraction from length further down from wrapping below zero.
    if (length < spriteHeaderSize)
        return 0;
    std::array<uint8_t, 4> readMagic {};
    glm::uvec3 size { 0 };
    deserialize(data, length, readMagic, size);
    if (readMagic != magic)
        return 0;
    // The header is outside input: every size is bounded before the product is formed, and the
    // product is taken in 64 bits, so no header can wrap the length and pass a short file.
    for (int axis = 0; axis < 3; ++axis) {
        if (size[axis] > VoxelSprite::maxReadSize)
            return 0;
    }
    const uint64_t volume = uint64_t(size.x) * size.y * size.z;
    // Only a shortage fails here. Surplus bytes are left alone and the return value tells the
    // caller how many were used, so a sprite can be followed by other data.
    if (length - spriteHeaderSize < 4 * volume)
        return 0;
    // The first change to the sprite, placed after the last check so that a refused input leaves
    // it as it was.
    sprite.clear(glm::ivec3(size));
    const uint8_t* voxel = data + spriteHeaderSize;
    for (RGBABytes& target : sprite.voxels) {
        target = RGBABytes { voxel[0], voxel[1], voxel[2], voxel[3] };
        voxel += 4;
    }
    return spriteHeaderSize + 4 * volume;
}

} // namespace quarrytide
