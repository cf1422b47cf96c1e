/*
 * Placement starts a chain of delayed signals, and each signal runs one growth step that reads the
 * soil, charges it, raises the sapling's meta and sends the next signal. Nothing but that pending
 * signal carries growth, so a path that returns without sending one ends it for good. The last
 * step hands over to the sculptor and the sculpture, and may repeat until the chunks it needs are
 * ready.
 */
#include "blocks/kinds/Sapling.h"

#include "blocks/kinds/FarmLand.h"
#include "blocks/kinds/PlantSupport.h"
#include "foundation/NumericHelpers.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Sapling::Sapling(std::string name, std::string displayName, const Tree::Sculpture& sculpture)
    : SpriteBlock(std::move(name), std::move(displayName), 30.0f, std::vector<std::string> { "alive", "dead" })
    , sculpture(&sculpture)
{
}

Sapling::~Sapling() = default;

bool Sapling::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

void Sapling::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    // The dead bit alone decides the yield: a dead sapling gives nothing, while a living one at
    // any growth step yields what the base class gives.
    if (world.getBlockMeta(pos).value_or(0) & deadMeta)
        return;
    Block::getHarvestedStacks(world, pos, out);
}

bool Sapling::canManuallyDig() { return true; }

void Sapling::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (side == Side::Bottom)
        PlantSupport::breakUnlessStandingOn(world, pos, { "main:farmland" });
}

void Sapling::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos)
{
    // An unready soil cell also reads as nutrition 0, so no first step is scheduled in that case
    // either.
    const int nutrition = PlantSupport::nutritionBelow(world, pos);
    // On exhausted soil a sapling neither grows nor dies.
    if (nutrition > 0)
        scheduleStep(world, pos, nutrition);
}

void Sapling::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    if (signal != growthSignal) {
        Block::onSignal(world, pos, signal);
        return;
    }
    grow(world, pos);
}

bool Sapling::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t&)
{
    return PlantSupport::standsOn(world, pos, { "main:farmland" });
}

void Sapling::scheduleStep(LocalWorld& world, glm::ivec3 pos, int nutrition)
{
    const uint64_t spread = world.generateRandom() % stepDelaySpan;
    // Poorer soil means a longer wait: nutrition 1 gives 3 * 675 = 2025 plus 0 to 179 ticks,
    // nutrition 3 gives 675 plus 0 to 179.
    world.sendSignal(pos, growthSignal, (4 - nutrition) * stepTicksPerMissingNutrition + static_cast<int>(spread));
}

void Sapling::grow(LocalWorld& world, glm::ivec3 pos)
{
    const glm::ivec3 soilPos = pos - glm::ivec3(0, 0, 1);
    const std::optional<uint8_t> soil = world.getBlockMeta(soilPos);
    if (!soil) {
        // The signal that got here is used up, so a new one must be sent or growth would stop at a
        // chunk border. Neither soil nor sapling has changed yet.
        world.sendSignal(pos, growthSignal, 1);
        return;
    }
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    if (meta & deadMeta)
        return;
    const int water = FarmLand::getWaterLevelFromMeta(*soil);
    const int nutrition = FarmLand::getNutritionFromMeta(*soil);
    if (water == 0 || nutrition == 0) {
        // Writing the bare dead bit also wipes the step count. No signal follows, so the state is
        // final.
        world.setBlockMeta(pos, deadMeta, false);
        return;
    }
    // Tested after the soil check, so the final step also needs water, although it uses none.
    if (meta >= fullyGrownMeta) {
        growTree(world, pos, *soil);
        return;
    }
    world.setBlockMeta(soilPos, FarmLand::makeUpdatedMeta(*soil, nutrition, water - 1), false);
    FarmLand::scheduleWaterCheck(world, soilPos);
    // Meta is below 254 here, so adding 2 cannot overflow the byte: 0 becomes 2, and 252 becomes
    // 254, which makes the next step build the tree.
    world.setBlockMeta(pos, static_cast<uint8_t>((meta & 0xFE) + 2), false);
    scheduleStep(world, pos, nutrition);
}

void Sapling::growTree(LocalWorld& world, glm::ivec3 pos, uint8_t soil)
{
    // The soil is charged only once the sculptor is ready, so repeated attempts cost no nutrition.
    // The caller has ruled out nutrition 0, so taking one point cannot go below zero.
    LiveSculptor sculptor(world, pos, sculptorHeight);
    // The sculptor has requested what it lacks; the step repeats until those chunks are in.
    if (!sculptor.isReady()) {
        world.sendSignal(pos, growthSignal, 1);
        return;
    }
    const glm::ivec3 soilPos = pos - glm::ivec3(0, 0, 1);
    const int water = FarmLand::getWaterLevelFromMeta(soil);
    const int nutrition = FarmLand::getNutritionFromMeta(soil);
    world.setBlockMeta(soilPos, FarmLand::makeUpdatedMeta(soil, nutrition - 1, water), false);
    FarmLand::scheduleWaterCheck(world, soilPos);
    const float leafBits = unormFromBits(static_cast<uint32_t>(world.generateRandom()));
    const float trunkBits = unormFromBits(static_cast<uint32_t>(world.generateRandom()));
    // With nutrition 3 the fractions pass 1 and the tree outgrows the sculpture's maxima.
    const float leafFraction = (static_cast<float>(nutrition) + leafBits) / 3.0f;
    const float trunkFraction = (static_cast<float>(nutrition) + trunkBits) / 3.0f;
    sculpture->build(sculptor, leafFraction, trunkFraction, pos);
}

} // namespace quarrytide
