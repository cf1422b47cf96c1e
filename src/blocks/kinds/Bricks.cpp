/*
 * Keeps a four-bit mask of opaque horizontal neighbours in each brick's meta, which selects one of
 * sixteen states. Placing a brick computes the mask side by side through onNeighborUpdated, and
 * later neighbour changes adjust one bit. The states start with equal textures, and a fallback
 * design script is named for their art.
 */
#include "blocks/kinds/Bricks.h"

#include <bitset>
#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/kinds/SideOffset.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
constexpr int brickMaskStates = 16;
} // namespace

Bricks::Bricks(std::string name, std::string displayName, float hardness, const std::string& spriteName)
    : SpriteBlock(std::move(name), std::move(displayName), hardness, spriteName, makeSprites(spriteName))
{
    withStoneSounds();
}

Bricks::~Bricks() = default;

void Bricks::onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine&)
{
    designer.useFallbackScript("dyedBricks.lua");
}

std::vector<SpriteBlock::Sprite> Bricks::makeSprites(const std::string& spriteName)
{
    std::vector<Sprite> states;
    for (int mask = 0; mask < brickMaskStates; ++mask) {
        Sprite state;
        state.textures.fill(spriteName);
        state.boxes.push_back({ glm::ivec3(0), glm::ivec3(8) });
        // The highest bit is written first: mask 1 (west) is named "0001".
        state.name = std::bitset<4>(static_cast<unsigned>(mask)).to_string();
        states.push_back(std::move(state));
    }
    return states;
}

bool Bricks::isFullyOpaque() { return true; }

void Bricks::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (side.axis() == 2)
        return;
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    Block* const neighbour = world.getBlockAt(pos + sideOffset(side));
    // An unknown neighbour leaves its bit as it was.
    if (!meta || !neighbour)
        return;
    // West is 1, east 2, south 4, north 8: meta 5 with an opaque east neighbour becomes 7.
    const uint8_t bit = static_cast<uint8_t>(1u << side.value);
    const uint8_t mask = neighbour->isFullyOpaque() ? (*meta | bit) : (*meta & ~bit);
    if (mask != *meta)
        world.setBlockMeta(pos, mask, false);
}

void Bricks::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos)
{
    // Top and bottom return at once inside the call.
    for (const Side side : Side::all)
        onNeighborUpdated(world, pos, side);
}

} // namespace quarrytide
