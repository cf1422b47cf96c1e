#pragma once
// The base of crops planted on farmland. A crop grows in two steps, each a delayed block signal:
// the first records the soil's nutrition in the crop's meta and uses one nutrition point, and
// both use the crop's water; soil too dry at a step kills the crop. A crop kind supplies only
// its step timing, its water use and the harvest of a ripe crop.
//
// Crop meta: bits 0-1 the stage (0, 1, 2 ripe, 3 dead), bits 2-3 the nutrition recorded at the
// first step.

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class FarmPlant : public SpriteBlock {
public:
    static constexpr uint32_t growthSignal = 0;
    // A growth step comes getGrowthStageTicks(nutrition) + (random mod growthDelaySpan) ticks
    // after the previous one.
    static constexpr uint64_t growthDelaySpan = 18000;
    static constexpr uint8_t ripeStage = 2;
    static constexpr uint8_t deadStage = 3;

    FarmPlant(std::string name, std::string displayName, const std::vector<std::string>& stateNames);
    ~FarmPlant() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canManuallyDig() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    bool canSweepAway() override;

    // The base delay of a growth step on soil of this nutrition.
    virtual int getGrowthStageTicks(int nutrition) = 0;
    // The water levels one growth step takes from the soil.
    virtual int getWaterUsage() = 0;
    // Appends the harvest of a ripe crop that started growing on soil of this nutrition.
    virtual void getFarmHarvest(int nutrition, std::vector<ItemStack>& out) = 0;

private:
    void scheduleGrowth(LocalWorld& world, glm::ivec3 pos, int nutrition);
    void grow(LocalWorld& world, glm::ivec3 pos);
};

} // namespace quarrytide
