/*
 * Shared helpers for kinds that depend on the cell below: they test the ground, read its
 * nutrition, time signals and build sprites or drops. The ground tests go through blockBelow,
 * whose null result each caller must handle.
 */
#include "blocks/kinds/PlantSupport.h"

#include <algorithm>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/kinds/FarmLand.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace PlantSupport {

Block* blockBelow(World& world, glm::ivec3 pos) { return world.getBlockAt(pos - glm::ivec3(0, 0, 1)); }

static bool isOneOf(const Block& block, std::initializer_list<std::string_view> names)
{
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return block.getId() == name; });
}

bool standsOn(World& world, glm::ivec3 pos, std::initializer_list<std::string_view> names)
{
    const Block* const below = blockBelow(world, pos);
    // A null block counts as no support.
    return below && isOneOf(*below, names);
}

int nutritionBelow(World& world, glm::ivec3 pos)
{
    const std::optional<uint8_t> soil = world.getBlockMeta(pos - glm::ivec3(0, 0, 1));
    return soil ? FarmLand::getNutritionFromMeta(*soil) : 0;
}

void rescheduleSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal, int minDelay, uint64_t delaySpan)
{
    // Clearing first keeps repeated calls from piling up signals at this cell.
    world.cancelSignals(pos);
    // The span must not be zero, as it is a divisor. With minDelay 100 and delaySpan 50 the delay
    // is 100 to 149.
    const uint64_t spread = world.generateRandom() % delaySpan;
    world.sendSignal(pos, signal, minDelay + static_cast<int>(spread));
}

bool standsOnWildGround(World& world, glm::ivec3 pos) { return standsOn(world, pos, { "main:grass", "main:dirt" }); }

void breakUnlessStandingOn(LocalWorld& world, glm::ivec3 pos, std::initializer_list<std::string_view> names)
{
    const Block* const below = blockBelow(world, pos);
    // Unlike standsOn, null is no reason to act here: the plant stays.
    if (below && !isOneOf(*below, names))
        world.breakBlock(pos, true);
}

std::vector<SpriteBlock::Sprite> scriptDrawnStates()
{
    SpriteBlock::Sprite sprite;
    sprite.textures.fill(SpriteBlock::invalidIconTexture);
    sprite.name = "default";
    return { sprite };
}

void appendBlockItem(const std::string& blockName, int count, std::vector<ItemStack>& out)
{
    // The name must be registered, because the lookup result is dereferenced at once.
    ItemStack stack = blockRegistry.getBlockByName(blockName)->toItemStack(count);
    if (!stack.isEmpty())
        out.push_back(std::move(stack));
}

} // namespace PlantSupport

} // namespace quarrytide
