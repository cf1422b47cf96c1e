/*
 * Builds a trunk block whose four sides share one texture and whose two ends share another, and
 * adds a chance sapling to the usual drops when the block is broken.
 */
#include "blocks/kinds/LogBlock.h"

#include "blocks/kinds/PlantSupport.h"
#include "foundation/Sound.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

LogBlock::LogBlock(std::string name, std::string displayName, const std::string& woodName, std::string saplingName)
    : BasicBlock(std::move(name), std::move(displayName), 200.0f,
        { woodName + "LogSide", woodName + "LogSide", woodName + "LogSide", woodName + "LogSide",
            woodName + "LogTopBottom", woodName + "LogTopBottom" },
        wholeCube, "")
    , saplingName(std::move(saplingName))
{
    // A cactus is a log in shape only: it keeps the plain block's sounds.
    if (isPrefixed("cactus"))
        return;
    withWoodSounds();
    withBreakingSound(Sound::logBreak);
}

LogBlock::~LogBlock() = default;

void LogBlock::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    Block::getHarvestedStacks(world, pos, out);
    // The empty name is tested first, so || skips the random draw; the other order would spend one
    // on every log.
    if (saplingName.empty() || !world.probably(saplingChance))
        return;
    PlantSupport::appendBlockItem(saplingName, 1, out);
}

} // namespace quarrytide
