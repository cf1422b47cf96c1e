#include "blocks/kinds/Door.h"

#include <optional>
#include <utility>

#include "entities/IWorldActor.h"
#include "foundation/Format.h"
#include "world/Chunk.h"
#include "world/CoordinateRange.h"
#include "world/LocalWorld.h"

namespace quarrytide {

const std::array<Side, 4> Door::openingSides { Side::South, Side::North, Side::East, Side::West };

namespace {
constexpr int doorStateCount = 32;

BoundingBox<int> panelAgainst(Side side)
{
    static constexpr std::array<BoundingBox<int>, 4> panels { {
        { { 0, 0, 0 }, { 3, 8, 8 } },
        { { 5, 0, 0 }, { 8, 8, 8 } },
        { { 0, 0, 0 }, { 8, 3, 8 } },
        { { 0, 5, 0 }, { 8, 8, 8 } },
    } };
    return panels[side.value];
}

// The cell of part number part of the door whose cell at pos is that part; none when it would lie
// beyond the top or bottom of the integers.
std::optional<glm::ivec3> cellOfPart(glm::ivec3 pos, int partAtPos, int part)
{
    return offsetCell(pos, { 0, 0, part - partAtPos });
}
} // namespace

Door::Door(std::string name)
    : SpriteBlock(std::move(name), "Oak door", 90.0f, "oakDoor", makeSprites())
{
    withWoodSounds();
}

Door::~Door() = default;

std::vector<SpriteBlock::Sprite> Door::makeSprites()
{
    std::vector<Sprite> states(doorStateCount);
    for (int index = 0; index < doorStateCount; ++index) {
        const int part = index & partMask;
        if (part == partMask)
            continue;
        const Side facing { (index >> 2) & 3 };
        const bool open = (index & openBit) != 0;
        Sprite& state = states[index];
        state.textures.fill("door");
        state.boxes.push_back(panelAgainst(open ? openingSides[facing.value] : facing));
        state.name = formatString("$+$+$+", open ? "open" : "closed", facing.name(), part);
    }
    return states;
}

bool Door::isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (meta && (*meta & openBit))
        return false;
    return Block::isIntersectedBy(world, pos, box);
}

void Door::onInteract(LocalWorld& world, Player&, glm::ivec3 pos, Side, const RGBABytes&)
{
    const std::optional<uint8_t> used = world.getBlockMeta(pos);
    if (!used)
        return;
    for (int part = 0; part < height; ++part) {
        const std::optional<glm::ivec3> cell = cellOfPart(pos, *used & partMask, part);
        // Only cells of this door flip: a cell that holds something else keeps its meta.
        if (!cell || world.getBlockAt(*cell) != this)
            continue;
        world.setBlockMeta(*cell, static_cast<uint8_t>(*world.getBlockMeta(*cell) ^ openBit), false);
    }
}

bool Door::canManuallyDig() { return true; }

bool Door::canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side, uint8_t& meta)
{
    const uint8_t placed = static_cast<uint8_t>(actor.getSideFacing2D().value << 2);
    // A door whose upper part would pass the top of the integers has no room.
    for (int part = 0; part < height; ++part) {
        const std::optional<glm::ivec3> cell = cellOfPart(pos, 0, part);
        Block* const present = cell ? world.getBlockAt(*cell) : nullptr;
        if (!present || !present->canReplaceWithPlacedBlock())
            return false;
        if (!isFreeOfEntities(world, *cell, static_cast<uint8_t>(placed | part)))
            return false;
    }
    meta = placed;
    return true;
}

void Door::onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos)
{
    const uint8_t meta = chunk.getMeta(pos & 15);
    // The upper parts are written by the bottom part; their own placing adds nothing.
    if ((meta & partMask) != 0)
        return;
    for (int part = 1; part < height; ++part) {
        const std::optional<glm::ivec3> cell = cellOfPart(pos, 0, part);
        Block* const present = cell ? world.getBlockAt(*cell) : nullptr;
        // canPlace found these cells free; a door set straight into the world (a command, a
        // generator) keeps what stands above it.
        if (!present || !present->canReplaceWithPlacedBlock())
            return;
        world.setBlockAt(*cell, getId(), static_cast<uint8_t>((meta & ~partMask) | part), true);
    }
}

void Door::onRemoved(LocalWorld& world, Chunk&, glm::ivec3 pos, uint8_t oldMeta)
{
    for (int part = 0; part < height; ++part) {
        const std::optional<glm::ivec3> cell = cellOfPart(pos, oldMeta & partMask, part);
        if (cell && world.getBlockAt(*cell) == this)
            world.setBlockAt(*cell, 0, 0, true);
    }
}

} // namespace quarrytide
