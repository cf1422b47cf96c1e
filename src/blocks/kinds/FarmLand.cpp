/*
 * Keeps soil moist through a repeating signal: placement, a change beside the soil or a crop's
 * growth step schedules a check, onSignal hands it to checkWater, and drawWaterFrom takes one
 * level out of a neighbour before the soil's own meta is raised. A check that gains water
 * schedules the next one. A check that finds no water, or soil already full, schedules nothing, so
 * drawing rests until something triggers it again. All state lies in the meta byte, and the
 * sprites are built in the same bit order.
 */
#include "blocks/kinds/FarmLand.h"

#include "blocks/FluidBlock.h"
#include "blocks/kinds/PlantSupport.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

FarmLand::FarmLand(std::string name)
    : SpriteBlock(std::move(name), "Farm land", 90.0f, "dirt", makeSprites())
{
    withDustSounds();
}

FarmLand::~FarmLand() = default;

std::vector<SpriteBlock::Sprite> FarmLand::makeSprites()
{
    static constexpr std::array<const char*, 2> orientations { "xorient", "yorient" };
    std::vector<Sprite> sprites;
    for (const char* orientation : orientations) {
        for (int water = 0; water <= maxWaterLevel; ++water) {
            // The loop order must match the meta bits: orientation 1, water 2, fertility 3 lands
            // at index 16 + 8 + 3 = 27, which is also the meta value.
            for (int fertility = 0; fertility <= 3; ++fertility) {
                Sprite sprite;
                sprite.name = formatString("$+/water$+/fertility$+", orientation, water, fertility);
                const std::string dry = formatString("farmland/$+/water0/fertility$+", orientation, fertility);
                const std::string side
                    = water > 0 ? formatString("farmland/$+/wetSide/fertility$+", orientation, fertility) : dry;
                const std::string top = formatString("farmland/$+/water$+/fertility$+", orientation, water, fertility);
                sprite.textures = { side, side, dry, dry, dry, top };
                sprite.boxes.push_back({ { 0, 0, 0 }, { 8, 8, 7 } });
                for (int y = 1; y < 8; y += 2)
                    sprite.boxes.push_back({ { 0, y, 7 }, { 8, y + 1, 8 } });
                // The furrows between the ridges fill from the middle as the water rises.
                const int halfWidth = water < maxWaterLevel ? water : 4;
                // Levels 0 to 3 give half widths 0, 1, 2 and 4, so level 1 fills voxels 3 to 5 and
                // level 3 the whole furrow. Dry soil still gets its four boxes, each of zero
                // width, so the box count is the same in every state.
                for (int y = 0; y < 8; y += 2)
                    sprite.boxes.push_back({ { 4 - halfWidth, y, 7 }, { 4 + halfWidth, y + 1, 8 } });
                sprites.push_back(std::move(sprite));
            }
        }
    }
    return sprites;
}

void FarmLand::scheduleWaterCheck(LocalWorld& world, glm::ivec3 pos)
{
    PlantSupport::rescheduleSignal(world, pos, waterCheckSignal, waterCheckMinDelay, waterCheckDelaySpan);
}

void FarmLand::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    // pullWatering stands last because it takes water from the held item: full soil must fail the
    // test before anything is pulled.
    if (meta && getWaterLevelFromMeta(*meta) < maxWaterLevel && pullWatering(player.holdingStack())) {
        const int raised = getWaterLevelFromMeta(*meta) + 1;
        world.setBlockMeta(pos, makeUpdatedMeta(*meta, getNutritionFromMeta(*meta), raised), true);
        return;
    }
    Block::onInteract(world, player, pos, side, hitColour);
}

bool FarmLand::pullWatering(ItemStack& held)
{
    auto* const container = dynamic_cast<IFluidContainingItem*>(held.item);
    if (!container)
        return false;
    const int pulled = container->pullFluid(held, "main:water", unitsPerWatering);
    if (pulled == unitsPerWatering)
        return true;
    // Not enough for a level: the water goes back rather than being lost.
    if (pulled > 0)
        container->pushFluid(held, "main:water", pulled);
    return false;
}

void FarmLand::getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    // The nutrition is masked to 0 to 3, so it always fits the four drop names.
    PlantSupport::appendBlockItem(dropNames[static_cast<size_t>(getNutritionFromMeta(*meta))], 1, out);
}

bool FarmLand::canManuallyDig() { return true; }

bool FarmLand::isFluidInteractable() { return true; }

void FarmLand::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    // Water is drawn sideways only, so changes above or below, such as a crop growing, do not
    // restart the delay.
    if (side.axis() == 2)
        return;
    scheduleWaterCheck(world, pos);
}

void FarmLand::onPlaced(LocalWorld& world, Chunk&, glm::ivec3 pos) { scheduleWaterCheck(world, pos); }

void FarmLand::onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal)
{
    if (signal != waterCheckSignal) {
        Block::onSignal(world, pos, signal);
        return;
    }
    checkWater(world, pos);
}

void FarmLand::checkWater(LocalWorld& world, glm::ivec3 pos)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!meta)
        return;
    const int water = getWaterLevelFromMeta(*meta);
    // The level has only two meta bits; raising it past 3 would spill into the orientation bit.
    if (water >= maxWaterLevel)
        return;
    static constexpr std::array<glm::ivec3, 4> sideways { glm::ivec3(0, -1, 0), glm::ivec3(-1, 0, 0),
        glm::ivec3(1, 0, 0), glm::ivec3(0, 1, 0) };
    for (const glm::ivec3 offset : sideways) {
        // If a neighbour's block cannot be read, the pass stops and is repeated one tick later.
        // Earlier directions gave nothing by then, so no water has been taken twice.
        if (!world.getBlockAt(pos + offset)) {
            world.sendSignal(pos, waterCheckSignal, 1);
            return;
        }
        if (!drawWaterFrom(world, pos + offset, water))
            continue;
        // The neighbour has already paid at this point, so the gain must be written in the same
        // pass. One check gains one level at most, from the first direction that can give it.
        world.setBlockMeta(pos, makeUpdatedMeta(*meta, getNutritionFromMeta(*meta), water + 1), true);
        scheduleWaterCheck(world, pos);
        return;
    }
}

bool FarmLand::drawWaterFrom(LocalWorld& world, glm::ivec3 neighbour, int waterLevel)
{
    Block* const block = world.getBlockAt(neighbour);
    // An unreadable meta counts as 0, which is too little for either kind of source to give water.
    const uint8_t meta = world.getBlockMeta(neighbour).value_or(0);
    if (const auto* const fluid = dynamic_cast<FluidBlock*>(block)) {
        // A fluid cell's meta is its amount minus one.
        if (fluid->getFluidName() != "main:water" || meta < unitsPerLevel - 1)
            return false;
        // Meta 15 means exactly 16 units, so the cell is used up and removed; subtracting would
        // wrap below zero. Meta 40, or 41 units, drops to 24, or 25 units.
        if (meta == unitsPerLevel - 1) {
            world.setBlockAt(neighbour, 0, 0, true);
            return true;
        }
        world.setBlockMeta(neighbour, static_cast<uint8_t>(meta - unitsPerLevel), true);
        // The lowered cell flows again so that the fluid around it settles.
        world.sendSignal(neighbour, 0, 1);
        return true;
    }
    // The gap must be at least two levels: 3 beside 1 becomes 2 and 2. With a gap of one, the two
    // soils would merely swap levels and could pass the same water back and forth.
    if (block && block->getId() == "main:farmland" && getWaterLevelFromMeta(meta) >= waterLevel + 2) {
        const int lowered = getWaterLevelFromMeta(meta) - 1;
        world.setBlockMeta(neighbour, makeUpdatedMeta(meta, getNutritionFromMeta(meta), lowered), true);
        return true;
    }
    return false;
}

void FarmLand::getCollisionBoxes(World&, glm::ivec3 pos, std::vector<BoundingBox<double>>& out)
{
    out.push_back({ glm::dvec3(pos), glm::dvec3(pos) + 1.0 });
}

} // namespace quarrytide
