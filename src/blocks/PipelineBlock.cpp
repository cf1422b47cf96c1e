/*
 * Keeps a pipe cell's sprite, collision shape and stored byte in step through one six-bit mask.
 * The constructor expands all 64 masks into sprites and prepares seven boxes, so later calls only
 * pick among them. Placement computes the whole mask by asking shouldConnectOnSide about each
 * side; after that a neighbour's change rewrites a single bit. Collision queries turn the stored
 * mask, or a freshly computed one for a pipe about to be placed, into world boxes. Placement and
 * removal are also passed to the Wiring that the derived kind supplies.
 */
#include "blocks/PipelineBlock.h"

#include <optional>
#include <utility>

#include "foundation/Format.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
constexpr float pipelineHardness = 1.0f;
constexpr int voxelsPerCell = 8;
constexpr int westEastBits = 0x03;
// Leaves out bits 2 and 3, so a mask with none of these bits runs along y alone.
constexpr int westEastBottomTopBits = 0x33;
constexpr int horizontalBits = 0x0F;

int sideBit(Side side) { return 1 << side.value; }

// The box of a side's arm between a (the inset) and b (the cell size minus the inset), with
// the cell from 0 to size on every axis.
template <typename T> BoundingBox<T> armBox(Side side, T a, T b, T size)
{
    // With inset 2 in a cell of 8, an arm spans 6 to 8 on its axis for a positive side and 0 to 2
    // for a negative one, and 2 to 6 across, so it touches the core without overlapping it.
    glm::vec<3, T> min { a, a, a };
    glm::vec<3, T> max { b, b, b };
    const int axis = side.axis();
    min[axis] = side.isPositive() ? b : T(0);
    max[axis] = side.isPositive() ? size : a;
    return { min, max };
}

// The variant the long faces of a run along one axis show.
const char* straightVariant(int mask)
{
    // Expects a mask other than 0, which would pass as xonly here. Mask 48 falls through to zonly,
    // while mask 17 mixes two axes and gives connected.
    if (mask < 4)
        return "xonly";
    if ((mask & westEastBottomTopBits) == 0)
        return "yonly";
    if (mask & horizontalBits)
        return "connected";
    return "zonly";
}

const char* faceVariant(int mask, Side side)
{
    if (mask == 0)
        return "connected";
    // A connected face, or the far end of a pipe that ends in this cell.
    if ((mask & sideBit(side)) || mask == sideBit(side.opposite()))
        return "tip";
    // Mask 1 gets here for four faces, which show xonly; its own side and the opposite one have
    // already become tips.
    return straightVariant(mask);
}

std::string maskName(int mask)
{
    std::string name(6, '0');
    for (int bit = 0; bit < 6; ++bit) {
        // Bit 0 is the last digit, so mask 5 becomes 000101.
        if (mask & (1 << bit))
            name[5 - bit] = '1';
    }
    return name;
}
} // namespace

PipelineBlock::PipelineBlock(std::string name, std::string displayName, const char* texturePattern, int inset)
    : SpriteBlock(std::move(name), std::move(displayName), pipelineHardness, formatString(texturePattern, "icon"),
        makeSprites(texturePattern, inset))
    , inset(inset)
{
    // Scales voxels to a cell of size 1: inset 2 puts the core between 0.25 and 0.75.
    const double a = static_cast<double>(inset) / voxelsPerCell;
    const double b = 1.0 - a;
    localBoxes[0] = { { a, a, a }, { b, b, b } };
    for (const Side side : Side::all)
        localBoxes[1 + side.value] = armBox(side, a, b, 1.0);
}

PipelineBlock::~PipelineBlock() = default;

std::vector<SpriteBlock::Sprite> PipelineBlock::makeSprites(const char* texturePattern, int inset)
{
    const int a = inset;
    const int b = voxelsPerCell - inset;
    std::vector<Sprite> sprites(maskCount);
    for (int mask = 0; mask < static_cast<int>(maskCount); ++mask) {
        Sprite& sprite = sprites[mask];
        sprite.boxes.push_back({ { a, a, a }, { b, b, b } });
        for (const Side side : Side::all) {
            if (mask & sideBit(side))
                sprite.boxes.push_back(armBox(side, a, b, voxelsPerCell));
            const std::string face = formatString("$+/$+", side.name(), faceVariant(mask, side));
            sprite.textures[side.value] = formatString(texturePattern, face);
        }
        sprite.name = maskName(mask);
    }
    return sprites;
}

bool PipelineBlock::canManuallyDig() { return true; }

bool PipelineBlock::isFullyOpaque() { return false; }

void PipelineBlock::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const int bit = sideBit(side);
    // The other five sides keep their stored bits: if mask 5 loses the side of bit 2, 1 remains.
    const int mask = shouldConnectOnSide(world, pos, side) ? (*meta | bit) : (*meta & ~bit);
    world.setBlockMeta(pos, static_cast<uint8_t>(mask), false);
}

int PipelineBlock::connectionMask(LocalWorld& world, glm::ivec3 pos)
{
    int mask = 0;
    for (const Side side : Side::all) {
        if (shouldConnectOnSide(world, pos, side))
            mask |= sideBit(side);
    }
    return mask;
}

void PipelineBlock::onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos)
{
    world.setBlockMeta(pos, static_cast<uint8_t>(connectionMask(world, pos)), false);
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    // Called even when the node is null, so an override must cope with a chunk that has no node.
    Wiring* const wiring = getWiringFor(chunk);
    if (node && wiring)
        wiring->onWireBlockPlaced(world, node, pos);
}

void PipelineBlock::getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    if (const std::optional<uint8_t> meta = world.getBlockMeta(pos))
        appendMaskBoxes(pos, *meta, out);
}

void PipelineBlock::getPlacedCollisionBoxes(
    LocalWorld& world, glm::ivec3 pos, uint8_t, std::vector<BoundingBox<double>>& out)
{
    // onPlaced replaces whatever meta the cell gets with the mask of its connections.
    appendMaskBoxes(pos, connectionMask(world, pos), out);
}

void PipelineBlock::appendMaskBoxes(glm::ivec3 pos, int mask, std::vector<BoundingBox<double>>& out) const
{
    // The boxes are kept relative to the cell, so each is shifted to the world position. They are
    // added to whatever out already holds.
    const glm::dvec3 offset(pos);
    out.push_back({ localBoxes[0].min + offset, localBoxes[0].max + offset });
    for (const Side side : Side::all) {
        if (mask & sideBit(side)) {
            const BoundingBox<double>& arm = localBoxes[1 + side.value];
            out.push_back({ arm.min + offset, arm.max + offset });
        }
    }
}

void PipelineBlock::onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    Wiring* const wiring = getWiringFor(chunk);
    if (node && wiring)
        wiring->onWireBlockRemoved(world, node, pos);
}

} // namespace quarrytide
