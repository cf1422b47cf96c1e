/*
 * Gives the FarmPlant base its wheat values: how long a growth stage lasts, the water use and the
 * drops of a harvest.
 */
#include "blocks/kinds/WheatPlant.h"

#include "blocks/kinds/PlantSupport.h"
#include "items/ItemStack.h"

namespace quarrytide {

WheatPlant::WheatPlant(std::string name)
    : FarmPlant(std::move(name), "Wheat seeds", { "stage0", "stage1", "stage2", "dead" })
{
}

WheatPlant::~WheatPlant() = default;

int WheatPlant::getGrowthStageTicks(int nutrition)
{
    // Without this check a nutrition of 5 would give -86400 ticks.
    if (nutrition < 1 || nutrition > 3)
        return 0;
    return 4 * ticksPerDay - ticksPerDay * nutrition;
}

int WheatPlant::getWaterUsage() { return 1; }

void WheatPlant::getFarmHarvest(int nutrition, std::vector<ItemStack>& out)
{
    PlantSupport::appendBlockItem("main:wheatSeeds", nutrition == 3 ? 2 : 1, out);
    // Nutrition 1, 2 and 3 give 2, 4 and 8 wheat.
    ItemStack wheat("main:wheat", 1 << nutrition);
    if (!wheat.isEmpty())
        out.push_back(std::move(wheat));
}

} // namespace quarrytide
