#include "blocks/SpriteBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "blocks/IBlockAtlas.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "world/World.h"

namespace quarrytide {

namespace {
constexpr RGBABytes magenta { 255, 0, 255, 255 };
constexpr RGBABytes white { 255, 255, 255, 255 };
constexpr double voxelsPerBlock = 8.0;
constexpr double blocksPerVoxel = 1.0 / voxelsPerBlock;
// The walk of the voxel ray test ends at this parameter, in voxels along the direction.
constexpr double rayWalkLimit = 9.0;
constexpr double axisTieTolerance = 1e-5;
// The ray test starts at the point where the ray enters the cell. A start this many voxels away
// is no such point; refusing it keeps the walk towards the mask short and the counters in range.
constexpr double farOrigin = 1024.0;

std::vector<SpriteBlock::Sprite> spritesFromNames(const std::vector<std::string>& names)
{
    std::vector<SpriteBlock::Sprite> sprites;
    sprites.reserve(names.size());
    for (const std::string& name : names)
        sprites.push_back({ {}, {}, name, {} });
    return sprites;
}

// The pixel of a face texture that the texture voxelizer shows at a voxel of a box: the x faces
// before the y faces, Top before Bottom, and the Top texture inside the box.
glm::ivec2 voxelizedPixel(const BoundingBox<int>& box, int x, int y, int z)
{
    if (x == box.min.x)
        return { 7 - y, 7 - z };
    if (x == box.max.x - 1)
        return { y, 7 - z };
    if (y == box.min.y)
        return { x, 7 - z };
    if (y == box.max.y - 1)
        return { 7 - x, 7 - z };
    if (z == box.max.z - 1)
        return { x, 7 - y };
    if (z == box.min.z)
        return { x, y };
    return { x, 7 - y };
}

// Fills the box of frame 0 the way the texture voxelizer does when none of the face textures
// loads: every face shows the default image, a 4 x 4 checker of white and magenta. A server
// has no textures, so this is what its sprites of textured states hold.
void fillWithMissingTexture(BlockSprite& sprite, BoundingBox<int> box)
{
    if (sprite.frames.empty())
        sprite.addFrame();
    VoxelSprite& colormap = sprite.frames.front().colormap;
    // Boxes are meant to lie inside the sprite; a wrong description must not write outside it.
    box.min = glm::clamp(box.min, glm::ivec3(0), colormap.getSize());
    box.max = glm::clamp(box.max, glm::ivec3(0), colormap.getSize());
    for (int z = box.min.z; z < box.max.z; ++z) {
        for (int y = box.min.y; y < box.max.y; ++y) {
            for (int x = box.min.x; x < box.max.x; ++x) {
                const glm::ivec2 pixel = voxelizedPixel(box, x, y, z);
                colormap.at(x, y, z) = (pixel.x < 4) == (pixel.y < 4) ? white : magenta;
            }
        }
    }
}

void fillWithDummy(VoxelSprite& colormap)
{
    const glm::ivec3 size = colormap.getSize();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x)
                colormap.at(x, y, z) = ((x ^ y ^ z) & 4) == 0 ? magenta : white;
        }
    }
}

// The mask of a sprite that brings none: opaque white wherever frame 0 is solid.
void deriveCollisionMask(BlockSprite& sprite)
{
    if (sprite.frames.empty())
        return;
    const VoxelSprite& colormap = sprite.frames.front().colormap;
    sprite.collisionMask.clear(colormap.getSize());
    const std::vector<RGBABytes>& voxels = colormap.getVoxels();
    const glm::ivec3 size = colormap.getSize();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                if (voxels[x + size.x * (y + size.y * z)].a != 0)
                    sprite.collisionMask.at(x, y, z) = white;
            }
        }
    }
}

std::vector<BoundingBox<double>> boxesInBlockUnits(const VoxelSprite& mask)
{
    std::vector<BoundingBox<double>> boxes;
    mask.computeBoundingBoxes(boxes);
    for (BoundingBox<double>& box : boxes) {
        box.min *= blocksPerVoxel;
        box.max *= blocksPerVoxel;
    }
    return boxes;
}

// Whether the walk, having just stepped along axis, is past the mask on that axis: it moves away
// and never reads a mask voxel again. A long direction vector makes each voxel cost little of the
// walk's parameter, so without this the walk could take billions of steps outside the mask.
bool hasLeftForGood(const VoxelSprite& mask, glm::ivec3 voxel, glm::ivec3 step, int axis)
{
    return step[axis] > 0 ? voxel[axis] >= mask.getSize()[axis] : voxel[axis] < 0;
}

bool isFarOrInvalid(glm::dvec3 point)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (!(std::abs(point[axis]) < farOrigin))
            return true;
    }
    return false;
}
} // namespace

SpriteBlock::SpriteBlock(
    std::string name, std::string displayName, float hardness, std::string iconTexture, std::vector<Sprite> sprites)
    : Block(std::move(name), std::move(displayName), hardness)
    , sprites(std::move(sprites))
    , iconTexture(std::move(iconTexture))
{
    if (this->sprites.empty())
        crash(formatString("Sprite block '$+' was given no states", getId()));
    for (const Sprite& sprite : this->sprites)
        stateNames.push_back(sprite.name);
}

SpriteBlock::SpriteBlock(
    std::string name, std::string displayName, float hardness, const std::vector<std::string>& stateNames)
    : SpriteBlock(std::move(name), std::move(displayName), hardness, invalidIconTexture, spritesFromNames(stateNames))
{
}

SpriteBlock::~SpriteBlock() = default;

BlockSprite SpriteBlock::makeStateSprite(size_t state) const
{
    BlockSprite sprite;
    const Sprite& description = sprites[state];
    if (description.name.empty()) {
        sprite.addFrame()->fill(magenta);
        return sprite;
    }
    if (!description.boxes.empty()) {
        for (const BoundingBox<int>& box : description.boxes)
            fillWithMissingTexture(sprite, box);
        return sprite;
    }
    Log::warn(formatString("No design or blocksprite is defined for state '$+' of '$+', and it does not define rules "
                           "for generating from textures. Using a dummy sprite.",
        description.name, getPureName()));
    fillWithDummy(*sprite.addFrame());
    return sprite;
}

void SpriteBlock::addLoadedState(IBlockAtlas& atlas, BlockSprite sprite, bool named)
{
    if (named && sprite.collisionMask.getVolume() == 0)
        deriveCollisionMask(sprite);
    if (fullyOpaque)
        fullyOpaque = sprite.isFullyOpaque();
    collisionBoxes.push_back(boxesInBlockUnits(sprite.collisionMask));
    spriteIds.push_back(atlas.addSprite(sprite));
    blockSprites.push_back(std::make_shared<BlockSprite>(std::move(sprite)));
}

void SpriteBlock::loadBlockSprites(IBlockAtlas& atlas, PixelMap&, VoxelSprite&)
{
    for (size_t state = 0; state < sprites.size(); ++state)
        addLoadedState(atlas, makeStateSprite(state), !stateNames[state].empty());
}

uint32_t SpriteBlock::getBlockSprite(glm::ivec3, uint8_t meta, World&)
{
    if (spriteIds.empty())
        return IBlockAtlas::emptySpace;
    return spriteIds[selectState(meta, spriteIds.size())];
}

bool SpriteBlock::isFullyOpaque() { return fullyOpaque; }

void SpriteBlock::getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    if (const std::optional<uint8_t> meta = world.getBlockMeta(pos))
        appendStateBoxes(pos, *meta, out);
}

void SpriteBlock::getPlacedCollisionBoxes(
    LocalWorld&, glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out)
{
    appendStateBoxes(pos, meta, out);
}

void SpriteBlock::appendStateBoxes(glm::ivec3 pos, uint8_t meta, std::vector<BoundingBox<double>>& out) const
{
    if (collisionBoxes.empty())
        return;
    // Straight from int to double: every cell position is exact, also beyond 2^24.
    const glm::dvec3 offset(pos);
    for (const BoundingBox<double>& box : collisionBoxes[selectState(meta, collisionBoxes.size())])
        out.push_back({ box.min + offset, box.max + offset });
}

bool SpriteBlock::isIntersectedByRay(
    World& world, glm::ivec3 pos, glm::dvec3 origin, glm::dvec3 dir, Side& side, RGBABytes& hitColour)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta || blockSprites.empty())
        return false;
    const VoxelSprite& mask = blockSprites[selectState(*meta, blockSprites.size())]->collisionMask;

    const glm::dvec3 start = (origin - glm::dvec3(pos)) * voxelsPerBlock;
    if (isFarOrInvalid(start))
        return false;
    glm::ivec3 voxel(glm::floor(start));
    glm::ivec3 step;
    glm::dvec3 tDelta;
    glm::dvec3 tMax;
    glm::ivec3 entryOffset;
    for (int axis = 0; axis < 3; ++axis) {
        const bool forward = dir[axis] > 0;
        step[axis] = forward ? 1 : -1;
        tDelta[axis] = 1.0 / std::abs(dir[axis]);
        tMax[axis] = dir[axis] != 0 ? ((voxel[axis] + (forward ? 1 : 0)) - start[axis]) / dir[axis]
                                    : std::numeric_limits<double>::infinity();
        entryOffset[axis] = forward ? 0 : 1;
    }
    while (true) {
        // Outside the mask's own size every voxel is transparent: an empty mask never hits.
        if (mask.contains(voxel)) {
            hitColour = mask.at(voxel);
            if (hitColour.a != 0)
                return true;
        }
        int axis = 2;
        if (tMax.x < tMax.y + axisTieTolerance && tMax.x < tMax.z + axisTieTolerance)
            axis = 0;
        else if (tMax.y < tMax.z + axisTieTolerance && tMax.y + axisTieTolerance <= tMax.x)
            axis = 1;
        side = Side { 2 * axis + entryOffset[axis] };
        const double t = tMax[axis];
        voxel[axis] += step[axis];
        tMax[axis] += tDelta[axis];
        if (!(t < rayWalkLimit) || hasLeftForGood(mask, voxel, step, axis))
            return false;
    }
}

void SpriteBlock::onDesignerInitializing(IBlockSpriteDesigner&, IScriptEngine&) { }

}  // namespace quarrytide
