/*
 * Gives a crystal its six root-side states and decides what breaking it yields. One box table
 * serves every crystal, while texture, light and drop name come through the constructor. The drop
 * name is looked up at each harvest, so a crystal can be constructed before its drop is
 * registered.
 */
#include "blocks/kinds/Crystal.h"

#include <array>
#include <utility>

#include "blocks/BlockRegistry.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"

namespace quarrytide {

namespace {
using ShardBox = BoundingBox<int>;

// The three shards of each root side, in Side order.
const std::array<std::array<ShardBox, 3>, 6> shards { {
    { { { { 0, 1, 1 }, { 6, 4, 4 } }, { { 0, 5, 3 }, { 7, 8, 6 } }, { { 0, 0, 5 }, { 8, 3, 8 } } } },
    { { { { 2, 1, 1 }, { 8, 4, 4 } }, { { 1, 5, 3 }, { 8, 8, 6 } }, { { 0, 0, 5 }, { 8, 3, 8 } } } },
    { { { { 1, 0, 1 }, { 4, 6, 4 } }, { { 5, 0, 3 }, { 8, 7, 6 } }, { { 0, 0, 5 }, { 3, 8, 8 } } } },
    { { { { 1, 2, 1 }, { 4, 8, 4 } }, { { 5, 1, 3 }, { 8, 8, 6 } }, { { 0, 0, 5 }, { 3, 8, 8 } } } },
    { { { { 1, 1, 0 }, { 4, 4, 6 } }, { { 3, 5, 0 }, { 6, 8, 7 } }, { { 5, 0, 0 }, { 8, 3, 8 } } } },
    { { { { 1, 1, 2 }, { 4, 4, 8 } }, { { 3, 5, 1 }, { 6, 8, 8 } }, { { 5, 0, 0 }, { 8, 3, 8 } } } },
} };
} // namespace

Crystal::Crystal(
    std::string name, std::string displayName, const std::string& texture, glm::vec3 lightColour, std::string dropName)
    : SpriteBlock(std::move(name), std::move(displayName), 500.0f, texture, makeSprites(texture))
    , lightColour(lightColour)
    , dropName(std::move(dropName))
{
    withGlassSounds();
}

Crystal::~Crystal() = default;

std::vector<SpriteBlock::Sprite> Crystal::makeSprites(const std::string& texture)
{
    std::vector<Sprite> states;
    // The states must be appended in Side order because the meta, the root side, selects the
    // state. The first shard shows the rooting: for West it spans x 0 to 6, for East x 2 to 8.
    for (const Side side : Side::all) {
        const auto& boxes = shards[side.value];
        Sprite state;
        state.textures.fill(texture);
        state.boxes.assign(boxes.begin(), boxes.end());
        state.name = std::string("attached") + side.name();
        states.push_back(std::move(state));
    }
    return states;
}

void Crystal::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    if (dropName.empty()) {
        Block::getHarvestedStacks(world, pos, out);
        return;
    }
    // An item takes precedence over a block of the same name.
    if (Item* const item = itemRegistry.getItemByName(dropName)) {
        out.emplace_back(*item, 1);
        return;
    }
    ItemStack stack = blockRegistry.getBlockByName(dropName)->toItemStack(1);
    // An empty stack is left out of the drops.
    if (!stack.isEmpty())
        out.push_back(std::move(stack));
}

glm::vec3 Crystal::getLightColor(uint8_t) { return lightColour; }

} // namespace quarrytide
