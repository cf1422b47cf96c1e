/*
 * Drives a crop from seed to ripe or dead by signals it sends to itself. onPlaced schedules the
 * first step if the soil has nutrition, and grow checks the soil below, takes its water and
 * schedules the second step. The nutrition stored in the crop at the first step later decides the
 * harvest, whatever has happened to the soil since. Each step that changes the soil also restarts
 * its water check.
 */
#include "blocks/kinds/FarmPlant.h"

#include "blocks/kinds/FarmLand.h"
#include "blocks/kinds/PlantSupport.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

FarmPlant::FarmPlant(std::string name, std::string displayName, const std::vector<std::string>& stateNames)
    : SpriteBlock(std::move(name), std::move(displayName), 4.0f, stateNames)
{
}

FarmPlant::~FarmPlant() = default;

bool FarmPlant::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

void FarmPlant::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    const int stage = meta & 3;
    if (stage == deadStage)
        return;
    if (stage == ripeStage) {
        getFarmHarvest((meta >> 2) & 3, out);
        return;
    }
    // Seeds and stage-1 crops fall back to the ordinary block harvest.
    Block::getHarvestedStacks(world, pos, out);
}

bool FarmPlant::canManuallyDig() { return true; }

void FarmPlant::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (side == Side::Bottom)
        PlantSupport::breakUnlessStandingOn(world, pos, { "main:farmland" });
}

void FarmPlant::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos)
{
    const int nutrition = PlantSupport::nutritionBelow(world, pos);
    // Exhausted soil never feeds a crop: it stays a seed until broken.
    if (nutrition > 0)
        scheduleGrowth(world, pos, nutrition);
}

void FarmPlant::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    if (signal != growthSignal) {
        Block::onSignal(world, pos, signal);
        return;
    }
    grow(world, pos);
}

bool FarmPlant::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t&)
{
    return PlantSupport::standsOn(world, pos, { "main:farmland" });
}

bool FarmPlant::canSweepAway() { return true; }

void FarmPlant::scheduleGrowth(LocalWorld& world, glm::ivec3 pos, int nutrition)
{
    const uint64_t spread = world.generateRandom() % growthDelaySpan;
    // The random part adds 0 to 17999 ticks to the base delay, so crops planted together ripen
    // apart.
    world.sendSignal(pos, growthSignal, getGrowthStageTicks(nutrition) + static_cast<int>(spread));
}

void FarmPlant::grow(LocalWorld& world, glm::ivec3 pos)
{
    const glm::ivec3 soilPos = pos - glm::ivec3(0, 0, 1);
    const std::optional<uint8_t> soil = world.getBlockMeta(soilPos);
    // Without readable soil the step cannot be judged, so it is retried a tick later and the crop
    // stays as it is.
    if (!soil) {
        world.sendSignal(pos, growthSignal, 1);
        return;
    }
    const uint8_t crop = world.getBlockMeta(pos).value_or(0);
    const int stage = crop & 3;
    const int water = FarmLand::getWaterLevelFromMeta(*soil);
    const int nutrition = FarmLand::getNutritionFromMeta(*soil);
    const int usage = getWaterUsage();
    // Only seeds and stage-1 crops grow; a ripe or dead crop waits to be broken. A first step on
    // exhausted soil leaves both alone: there is no nutrition point to use, and the next step
    // would be due at once.
    if (stage >= ripeStage || (stage == 0 && nutrition == 0))
        return;
    // Passing this test also guarantees that the water - usage written below is not negative.
    if (water < usage) {
        if (stage == 0) {
            // A seed that dies still costs one nutrition point. The guard above ensures there is
            // one to take, and the water is left untouched.
            world.setBlockMeta(soilPos, FarmLand::makeUpdatedMeta(*soil, nutrition - 1, water), false);
            FarmLand::scheduleWaterCheck(world, soilPos);
        }
        // Writing the bare stage also clears the recorded nutrition.
        world.setBlockMeta(pos, deadStage, false);
        return;
    }
    int soilNutrition = nutrition;
    uint8_t grown = static_cast<uint8_t>(crop + 1);
    if (stage == 0) {
        // The second delay uses the nutrition from before this step's point is taken, the same
        // value the crop records.
        scheduleGrowth(world, pos, nutrition);
        soilNutrition = nutrition - 1;
        // On soil of nutrition 3 a seed's meta goes from 0 to (0 | 12) + 1 = 13: stage 1 with 3
        // recorded. The second step makes it 14, ripe, and the harvest receives 3. Adding one
        // cannot carry into the recorded bits, since only stages 0 and 1 get here.
        grown = static_cast<uint8_t>((crop | (nutrition << 2)) + 1);
    }
    world.setBlockMeta(soilPos, FarmLand::makeUpdatedMeta(*soil, soilNutrition, water - usage), false);
    world.setBlockMeta(pos, grown, false);
    FarmLand::scheduleWaterCheck(world, soilPos);
}

} // namespace quarrytide
