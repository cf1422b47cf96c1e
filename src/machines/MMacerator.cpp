/*
 * Supplies the item processor with its output, power use and progress; the output comes from the
 * shared rule registry, which is not asked for an empty input.
 */
#include "machines/MMacerator.h"

#include "items/MaceratorRuleRegistry.h"

namespace quarrytide {

MMacerator::MMacerator(LocalWorld& world, glm::ivec3 pos)
    : MItemProcessor(world, pos)
{
}

ItemStack MMacerator::getOutputItem(ItemStack& input) { return getOutputItemS(input); }

int MMacerator::getPowerUsage() { return 30; }

int MMacerator::getCompletedProgress() { return completedProgress; }

ItemStack MMacerator::getOutputItemS(ItemStack& input)
{
    if (input.isEmpty())
        return {};
    return maceratorRuleRegistry.getMaceratorOutput(input);
}

} // namespace quarrytide
