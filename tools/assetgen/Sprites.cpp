// The built-in voxel sprites: the player avatar (8 x 8 x 20), the two block selectors, seven crack
// stages and the mining-rig parts (8 x 8 x 8 each), written in the engine's ".vsp" encoding.

#include <algorithm>
#include <string>
#include <vector>

#include "AssetFamilies.h"
#include "AssetRandom.h"
#include "Paint.h"
#include "entities/VoxelSprite.h"

namespace quarrytide {

namespace {
RGBABytes colour(uint32_t rgb, uint8_t alpha = 255)
{
    return RGBABytes { static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
        alpha };
}

// Fills the box from low (inclusive) to high (exclusive).
void box(VoxelSprite& sprite, glm::ivec3 low, glm::ivec3 high, RGBABytes value)
{
    for (int z = low.z; z < high.z; ++z) {
        for (int y = low.y; y < high.y; ++y) {
            for (int x = low.x; x < high.x; ++x)
                sprite.at(x, y, z) = value;
        }
    }
}

VoxelSprite player()
{
    // Faces +y, the side the drawing turns to where the player looks; z is up.
    VoxelSprite sprite(glm::ivec3(8, 8, 20));
    box(sprite, { 2, 3, 0 }, { 4, 5, 2 }, colour(0x3a2a1a)); // boots
    box(sprite, { 4, 3, 0 }, { 6, 5, 2 }, colour(0x3a2a1a));
    box(sprite, { 2, 3, 2 }, { 4, 5, 8 }, colour(0x2a4a8a)); // legs
    box(sprite, { 4, 3, 2 }, { 6, 5, 8 }, colour(0x2a4a8a));
    box(sprite, { 1, 2, 8 }, { 7, 6, 14 }, colour(0x3a8a5a)); // body
    box(sprite, { 1, 2, 8 }, { 7, 6, 9 }, colour(0x5a3a1a)); // belt
    box(sprite, { 0, 3, 9 }, { 1, 5, 14 }, colour(0x3a8a5a)); // arms
    box(sprite, { 7, 3, 9 }, { 8, 5, 14 }, colour(0x3a8a5a));
    box(sprite, { 0, 3, 8 }, { 1, 5, 9 }, colour(0xe0b090)); // hands
    box(sprite, { 7, 3, 8 }, { 8, 5, 9 }, colour(0xe0b090));
    box(sprite, { 2, 2, 14 }, { 6, 6, 19 }, colour(0xe0b090)); // head
    box(sprite, { 2, 2, 18 }, { 6, 6, 20 }, colour(0x4a2a10)); // hair
    box(sprite, { 2, 2, 15 }, { 6, 3, 18 }, colour(0x4a2a10));
    sprite.at(3, 5, 16) = colour(0x101020); // eyes
    sprite.at(4, 5, 16) = colour(0x101020);
    return sprite;
}

// The twelve edges of the block, for the selection outline.
VoxelSprite selector(RGBABytes value)
{
    VoxelSprite sprite(glm::ivec3(8));
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int onEdges = (x == 0 || x == 7) + (y == 0 || y == 7) + (z == 0 || z == 7);
                if (onEdges >= 2)
                    sprite.at(x, y, z) = value;
            }
        }
    }
    return sprite;
}

// Crack stage 1 to 7: random walks over the block's outer faces; each stage keeps the cracks of
// the one before and adds more, all from one seed, so the stages grow into each other.
VoxelSprite cracks(int stage)
{
    VoxelSprite sprite(glm::ivec3(8));
    AssetRandom random("cracks");
    const RGBABytes dark = colour(0x141008, 200);
    for (int walk = 0; walk < stage * 3; ++walk) {
        glm::ivec3 position(random.between(0, 7), random.between(0, 7), random.between(0, 7));
        // Push the start onto a face.
        const int axis = random.between(0, 2);
        position[axis] = random.chance(0.5f) ? 0 : 7;
        for (int step = 0; step < 5; ++step) {
            sprite.at(position) = dark;
            int direction = random.between(0, 2);
            if (direction == axis)
                direction = (direction + 1) % 3;
            position[direction] = std::clamp(position[direction] + (random.chance(0.5f) ? 1 : -1), 0, 7);
        }
    }
    return sprite;
}

VoxelSprite part(glm::ivec3 low, glm::ivec3 high, RGBABytes value, RGBABytes rim)
{
    VoxelSprite sprite(glm::ivec3(8));
    box(sprite, low, high, value);
    // A darker rim on the ends marks where the parts join.
    for (int z = low.z; z < high.z; ++z) {
        for (int y = low.y; y < high.y; ++y) {
            for (int x = low.x; x < high.x; ++x) {
                const bool end = (high.x - low.x == 8 && (x == 0 || x == 7))
                    || (high.y - low.y == 8 && (y == 0 || y == 7)) || (high.z - low.z == 8 && (z == 0 || z == 7));
                if (end)
                    sprite.at(x, y, z) = rim;
            }
        }
    }
    return sprite;
}

void write(AssetTree& tree, const std::string& name, const VoxelSprite& sprite)
{
    std::vector<uint8_t> bytes;
    SerialCodec<VoxelSprite>::encode(bytes, sprite);
    tree.writeBytes("sprites/" + name + ".vsp", bytes);
}
} // namespace

void generateSprites(AssetTree& tree)
{
    write(tree, "player", player());
    write(tree, "blockSelectorEnabled", selector(colour(0xf0f0f0)));
    write(tree, "blockSelectorDisabled", selector(colour(0xe03030)));
    for (int stage = 1; stage <= 7; ++stage)
        write(tree, "cracks" + std::to_string(stage), cracks(stage));
    const RGBABytes steel = colour(0x8e99a4);
    const RGBABytes rim = colour(0x4a525a);
    write(tree, "miningRigAxelX", part({ 0, 3, 3 }, { 8, 5, 5 }, steel, rim));
    write(tree, "miningRigAxelY", part({ 3, 0, 3 }, { 5, 8, 5 }, steel, rim));
    write(tree, "miningRigJoint", part({ 2, 2, 2 }, { 6, 6, 6 }, colour(0xd8b548), rim));
    write(tree, "miningRigPipe", part({ 2, 2, 0 }, { 6, 6, 8 }, steel, rim));
    write(tree, "miningRigLaser", part({ 3, 3, 0 }, { 5, 5, 8 }, colour(0xff3020, 160), colour(0xff8060, 160)));
}

} // namespace quarrytide
