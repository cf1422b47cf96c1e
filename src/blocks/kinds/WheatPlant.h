#pragma once
// Wheat ("main:wheatSeeds"), the crop whose block item is the wheat seed. Richer soil grows it
// faster and yields more: a ripe crop gives 2 to the power of its recorded nutrition in wheat.

#include <string>
#include <vector>

#include "blocks/kinds/FarmPlant.h"

namespace quarrytide {

class WheatPlant : public FarmPlant {
public:
    static constexpr int ticksPerDay = 86400;

    explicit WheatPlant(std::string name);
    ~WheatPlant() override;

    // Three, two and one days for nutrition 1, 2 and 3; 0 for any other value.
    int getGrowthStageTicks(int nutrition) override;
    int getWaterUsage() override;
    void getFarmHarvest(int nutrition, std::vector<ItemStack>& out) override;
};

} // namespace quarrytide
