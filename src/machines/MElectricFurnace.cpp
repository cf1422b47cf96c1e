/*
 * Supplies the item processor with its smelting result, power and progress; the member and the
 * static lookup share one path, so panel and machine agree.
 */
#include "machines/MElectricFurnace.h"

#include "items/SmeltingRuleRegistry.h"

namespace quarrytide {

MElectricFurnace::MElectricFurnace(LocalWorld& world, glm::ivec3 pos)
    : MItemProcessor(world, pos)
{
}

ItemStack MElectricFurnace::getOutputItem(ItemStack& input) { return getOutputItemS(input); }

int MElectricFurnace::getPowerUsage() { return 20; }

int MElectricFurnace::getCompletedProgress() { return completedProgress; }

ItemStack MElectricFurnace::getOutputItemS(ItemStack& input)
{
    // An empty input yields an empty result without consulting the rules.
    if (input.isEmpty())
        return {};
    return smeltingRuleRegistry.getSmeltingResult(input);
}

} // namespace quarrytide
