#include "blocks/SpriteBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include "blocks/IBlockAtlas.h"
#include "blocks/IBlockSpriteDesigner.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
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
constexpr uint32_t iconSize = 8;
// Set to anything, it makes loading write every named state's sprite and the icon under
// "dumps/sprites/<pure name>".
constexpr const char* dumpSpritesVariable = "QUARRYTIDE_DUMP_SPRITES";

std::vector<SpriteBlock::Sprite> spritesFromNames(const std::vector<std::string>& names)
{
    std::vector<SpriteBlock::Sprite> sprites;
    sprites.reserve(names.size());
    for (const std::string& name : names)
        sprites.push_back({ {}, {}, name, {} });
    return sprites;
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

// The atlas takes 1, 2, 4, 8 or 16 frames; any other count is broken art. Checked before frame 0
// is read, and with the block and state named, since the atlas itself cannot name them.
void requireAtlasFrameCount(const BlockSprite& sprite, const std::string& stateName, const std::string& pureName)
{
    const size_t count = sprite.frames.size();
    if (count != 0 && count <= BlockSprite::maxFrames && (count & (count - 1)) == 0)
        return;
    crash(formatString("BlockAtlas::addSprite() received a sprite with $+ frames; only 1, 2, 4, 8 or 16 frames are "
                       "allowed. (state '$+' of '$+')",
        count, stateName, pureName));
}

// The item sprite: frame 0's colours pushed in hue, saturation and value at random, as far as the
// bias map's red, green and blue allow, with frame 0's alpha. Three values are drawn per voxel.
void makeItemSprite(const BlockSprite::Frame& frame, VoxelSprite& itemSprite)
{
    // One engine for the process, seeded once on first use.
    static std::random_device rd;
    static std::mt19937 eng(rd());
    static std::uniform_real_distribution<float> distr(-1.0f, 1.0f);
    if (itemSprite.getSize() != frame.colormap.getSize())
        itemSprite.clear(frame.colormap.getSize());
    const glm::ivec3 size = frame.colormap.getSize();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const RGBABytes color = frame.colormap.at(x, y, z);
                const RGBABytes bias = frame.biasmap.at(x, y, z);
                glm::vec3 hsv = Bitmap::rgb2hsv(Bitmap::sRGBToLinear(glm::vec3(color.r, color.g, color.b) / 255.0f));
                const float hueNoise = distr(eng);
                const float saturationNoise = distr(eng);
                const float valueNoise = distr(eng);
                hsv += glm::vec3(hueNoise * bias.r, saturationNoise * bias.g, valueNoise * bias.b) / 255.0f;
                const glm::vec3 rgb = glm::clamp(Bitmap::linearToSRGB(Bitmap::hsv2rgb(hsv)), 0.0f, 1.0f) * 255.0f;
                itemSprite.at(x, y, z) = { static_cast<uint8_t>(rgb.r), static_cast<uint8_t>(rgb.g),
                    static_cast<uint8_t>(rgb.b), color.a };
            }
        }
    }
}

// An icon image: its top-left 8 x 8 pixels, which is what icons are read as. A smaller image is
// refused with a warning, and the next source of the icon is used.
std::optional<Bitmap> loadIconImage(const std::string& path)
{
    const std::optional<Bitmap> image = Bitmap::fromFile(path);
    if (!image)
        return std::nullopt;
    const glm::uvec2 size = image->getSize();
    if (size.x < iconSize || size.y < iconSize) {
        Log::warn(formatString("Ignoring icon image '$+': it is smaller than 8 x 8 pixels.", escapeOutsideText(path)));
        return std::nullopt;
    }
    if (size == glm::uvec2(iconSize))
        return image;
    Bitmap icon(glm::uvec2(iconSize), nullptr);
    for (uint32_t y = 0; y < iconSize; ++y) {
        for (uint32_t x = 0; x < iconSize; ++x)
            icon.setColor({ x, y }, image->getColor({ x, y }));
    }
    return icon;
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

std::array<uint32_t, 256> SpriteBlock::emptySpriteByMeta()
{
    std::array<uint32_t, 256> ids;
    ids.fill(IBlockAtlas::emptySpace);
    return ids;
}

BlockSprite SpriteBlock::makeStateSprite(
    size_t state, IBlockSpriteDesigner& designer, TextureVoxelizer::TextureCache& textures) const
{
    const Sprite& description = sprites[state];
    BlockSprite sprite;
    if (description.name.empty()) {
        sprite.addFrame()->fill(magenta);
        return sprite;
    }
    if (const std::shared_ptr<BlockSprite> designed = designer.tryGetSprite(description.name))
        return *designed;
    const std::string directory
        = formatString("$+/blocksprites/$+/$+", envVars.assetsDir, getPureName(), description.name);
    std::error_code error;
    // Anything at the path counts, also a file that is not a directory: it then yields no frames.
    if (std::filesystem::exists(directory, error)) {
        sprite.readFromDir(directory);
        return sprite;
    }
    if (!description.boxes.empty()) {
        const TextureVoxelizer voxelizer(description.textures, textures);
        for (size_t box = 0; box < description.boxes.size(); ++box) {
            const auto own = description.boxTextures.find(box);
            if (own == description.boxTextures.end())
                voxelizer.makeBox(sprite, description.boxes[box]);
            else
                TextureVoxelizer(own->second, textures).makeBox(sprite, description.boxes[box]);
        }
        return sprite;
    }
    Log::warn(formatString("No design or blocksprite is defined for state '$+' of '$+', and it does not define rules "
                           "for generating from textures. Using a dummy sprite.",
        description.name, getPureName()));
    fillWithDummy(*sprite.addFrame());
    return sprite;
}

void SpriteBlock::addLoadedState(IBlockAtlas& atlas, BlockSprite sprite)
{
    if (fullyOpaque)
        fullyOpaque = sprite.isFullyOpaque();
    auto shared = std::make_shared<BlockSprite>(std::move(sprite));
    blockSprites.push_back(shared);
    spriteIds.push_back(atlas.addSprite(*shared));
    collisionBoxes.push_back(boxesInBlockUnits(shared->collisionMask));
}

void SpriteBlock::loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite)
{
    const bool dumping = std::getenv(dumpSpritesVariable) != nullptr;
    const std::string pureName = getPureName();
    const std::unique_ptr<IBlockSpriteDesigner> designer = makeBlockSpriteDesigner(pureName);
    onDesignerInitializing(*designer, designer->getScriptEngine());
    designer->execute();

    TextureVoxelizer::TextureCache textures;
    std::unordered_set<std::string> dumped;
    for (size_t state = 0; state < sprites.size(); ++state) {
        const std::string& name = stateNames[state];
        BlockSprite sprite = makeStateSprite(state, *designer, textures);
        requireAtlasFrameCount(sprite, name, pureName);
        if (!name.empty() && sprite.collisionMask.getVolume() == 0)
            deriveCollisionMask(sprite);
        if (dumping && !name.empty() && dumped.insert(name).second)
            sprite.dumpToDir(formatString("dumps/sprites/$+/$+", pureName, name));
        addLoadedState(atlas, std::move(sprite));
        if (state == 0)
            makeItemSprite(blockSprites.front()->frames.front(), itemSprite);
    }
    for (size_t meta = 0; meta < spriteByMeta.size(); ++meta)
        spriteByMeta[meta] = spriteIds[selectState(static_cast<uint8_t>(meta), spriteIds.size())];
    makeIcon(icon, dumping);
}

void SpriteBlock::makeIcon(Bitmap& icon, bool dumping) const
{
    const std::string pureName = getPureName();
    if (std::optional<Bitmap> ready
        = loadIconImage(formatString("$+/blocksprites/$+/$+Icon.png", envVars.assetsDir, pureName, pureName))) {
        icon = std::move(*ready);
    } else {
        const BlockSprite::Frame& first = blockSprites.front()->frames.front();
        std::optional<Bitmap> texture
            = loadIconImage(formatString("$+/blocktex/$+.png", envVars.assetsDir, iconTexture));
        icon = texture ? std::move(*texture) : first.colormap.getSideProfileBitmap();
        const std::optional<Bitmap> bias
            = Bitmap::fromFile(formatString("$+/blockbias/$+.png", envVars.assetsDir, iconTexture));
        icon.applyNoiseHSV(bias ? *bias : first.biasmap.getSideProfileBitmap());
    }
    if (!dumping)
        return;
    const std::string directory = formatString("dumps/sprites/$+", pureName);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    icon.writeToPNG(formatString("$+/$+Icon.png", directory, pureName));
}

uint32_t SpriteBlock::getBlockSprite(glm::ivec3, uint8_t meta, World&) { return spriteByMeta[meta]; }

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

} // namespace quarrytide
