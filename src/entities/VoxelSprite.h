#pragma once
// A small three-dimensional grid of coloured voxels, the unit of all voxel art: the voxel at
// (x, y, z) is entry x + sx * (y + sy * z). Alpha 0 is an empty voxel.
//
// Its encoding is the ".vsp" layout: "VSP" and a 0 byte, the three sizes as u32, then the
// voxels' r, g, b, a bytes in index order. Readers accept at most 64 voxels along each axis.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/RGBABytes.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Bitmap;
class Font;

// The size of a block's art in voxels: every map of a block sprite's frames, and the item sprite
// and the side profile made from a frame.
inline constexpr glm::ivec3 blockFrameSize { 8, 8, 8 };

// The sprites the client loads from "<assets>/sprites/<name>.vsp" at start-up; each static's name
// is its file name. A server never loads them, so they stay (0, 0, 0) there.
#define QUARRYTIDE_BUILT_IN_SPRITES(X)                                                                                 \
    X(player)                                                                                                          \
    X(blockSelectorEnabled)                                                                                            \
    X(blockSelectorDisabled)                                                                                           \
    X(cracks1)                                                                                                         \
    X(cracks2)                                                                                                         \
    X(cracks3)                                                                                                         \
    X(cracks4)                                                                                                         \
    X(cracks5)                                                                                                         \
    X(cracks6)                                                                                                         \
    X(cracks7)                                                                                                         \
    X(miningRigAxelX)                                                                                                  \
    X(miningRigAxelY)                                                                                                  \
    X(miningRigJoint)                                                                                                  \
    X(miningRigPipe)                                                                                                   \
    X(miningRigLaser)

class VoxelSprite {
public:
    static constexpr int maxReadSize = 64;
    // The header and the voxels of the largest sprite a reader accepts.
    static constexpr size_t maxFileSize = 16 + 4 * size_t(maxReadSize) * maxReadSize * maxReadSize;

    struct BuiltIn {
        const char* name;
        VoxelSprite* sprite;
    };
#define QUARRYTIDE_DECLARE_SPRITE(identifier) static VoxelSprite identifier;
    QUARRYTIDE_BUILT_IN_SPRITES(QUARRYTIDE_DECLARE_SPRITE)
#undef QUARRYTIDE_DECLARE_SPRITE
    // Every built-in sprite with its file name, in load order.
    static const std::array<BuiltIn, 15> builtInSprites;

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

    // Reads a ".vsp" file. False for a file that cannot be read, is shorter than its header or its
    // voxels, has a wrong magic or a size above 64 on an axis; the sprite is then unchanged. A
    // file longer than its voxels also answers false, but the sprite has taken what was read.
    bool loadFromVSP(const std::string& path);
    // Loads "<assets>/sprites/<name>.vsp"; a missing or damaged file is missing art, which stops
    // the program.
    void loadFromAssets(const std::string& name);
    // Writes the sprite as a ".vsp" file, replacing the file; a failed write is not reported.
    void writeToVSP(const std::string& path) const;
    // The bytes of the sprite's ".vsp" encoding.
    size_t encodedSize() const;

    // Voxels whose colour, read as a little-endian word, is a key take the mapped colour.
    void colorRemap(const std::unordered_map<int, int>& map);
    // As colorRemap, and every other voxel takes the default colour.
    void colorRemapWithDefault(const std::unordered_map<int, int>& map, int defaultColor);
    // Colours every empty voxel whose outer faces (bits numbered as Side: 0 for x = 0, 1 for
    // x = sx - 1, ... 5 for z = sz - 1) all lie within mask. Interior voxels have no faces, so
    // they always qualify.
    void pluckSides(uint8_t mask, RGBABytes color);
    // Colours the voxels from box.min up to box.max exclusive; the box must lie inside the sprite.
    void fillBox(const BoundingBox<int>& box, RGBABytes color);
    // Copies every opaque (alpha 255) voxel of other over this sprite; the sizes must be equal.
    void merge(const VoxelSprite& other);
    // A new sprite of the size holding the voxels from offset on. A crop box outside this sprite
    // is logged and gives a transparent sprite; nothing outside is read.
    std::shared_ptr<VoxelSprite> cropped(glm::ivec3 offset, glm::ivec3 cropSize) const;

    // Appends boxes, in voxel units, that cover every filled voxel exactly once; the vector is not
    // emptied first. The decomposition is greedy: seeds are visited with x outermost and z
    // innermost, and each box grows along +x, then +y, then +z. Block collision boxes are these
    // boxes of a state's collision mask, so the order of growth decides every block's boxes.
    void computeBoundingBoxes(std::vector<BoundingBox<double>>& boxes) const;
    // The 8 x 8 picture of the sprite seen from its South side, x to the right and z up: each
    // pixel is the first filled voxel along +y. Reads 8 x 8 x 8 voxels, so the sprite must be at
    // least that large; block icons are made from it.
    Bitmap getSideProfileBitmap() const;
    // A flat sprite of a text in a bitmap font, for name tags: the measured text plus one voxel
    // of background around it on x and z, two voxels deep; the glyphs lie in the layer y = 1,
    // reading left to right from +y, first line at the top. A code point that neither has a
    // glyph nor can fall back on U+FFFD stops the program. Fonts belong to the client, so this
    // is defined with the client's sprite code (src/sprites) and only the client calls it.
    static VoxelSprite fromText(const Font& font, const std::string& text, RGBABytes background, RGBABytes foreground);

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

} // namespace quarrytide
