// The mining rig's controller block: its steel frame, placement on a complete frame, its panel,
// drops, sprite and silence, and the rig at work inside a real frame: energy through the frame's
// port, the drill head that follows it, and a shaft whose blocks it breaks whoever guards them.

#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "blocks/kinds/MiningRig.h"
#include "controllers/ControllerRegistry.h"
#include "entities/MiningRigEntity.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"

namespace quarrytide {

using namespace multiBlockTest;

namespace {
using Part = MultiBlock::Structure::Part;

// Builds the steel frame around the origin in a test world, sets the controller on it and checks
// the block from its part list to the finished dig. The static lookups fetch the kind from the
// registry, so a test reads the parts of the same block object that the world places. Tests that
// touch the world open it first, because building the frame writes straight into it. Energy
// reaches the rig by cable in one digging test and is put directly into its store in the other.
class MiningRigBlock : public MultiBlockFixture {
protected:
    MiningRigBlock()
    {
        // A new fixture is constructed for each test while the registries outlive it, so the
        // static initializer runs this lambda a single time per process. The controller
        // registration has no once-helper of its own and relies on that.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<MiningRig>("main:miningRig"));
            kindsOnce::registerItemOnce<BlockItem>("main:block");
            controllerRegistry.registerController(
                MiningRig::panelName, [](Player& player) { return std::make_unique<RecordingPanel>(player); });
            kindsOnce::registerItemOnce(makeTestItem("main:laser", "Laser"));
            return true;
        }();
        (void)registered;
    }

    static MiningRig& rigKind() { return dynamic_cast<MiningRig&>(*blockRegistry.getBlockByName("main:miningRig")); }
    static const std::vector<Part>& frame() { return rigKind().getStructure().getParts(); }

    // The frame has to stand before the controller is set, and the orientation is both the way the
    // frame is turned and the controller's meta. The world owns the returned machine, so the
    // reference must not be used after the block at the origin is replaced.
    MMiningRig& formRig(int orientation = 0)
    {
        buildStructure(rigKind(), orientation);
        world->setBlockAt(origin, "main:miningRig", static_cast<uint8_t>(orientation), true);
        return dynamic_cast<MMiningRig&>(*world->getMachine(origin));
    }

    std::string nameAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }
};
} // namespace

// Four pillars of five cells give 20, four ring sides of five cells give 20 more, and the
// controller takes the foot of one pillar: 20 + 20 - 1 = 39. The set comparison ignores order, so
// the indexed checks pin that separately.
TEST_F(MiningRigBlock, TheFrameIs39SteelCasingsOfPillarsAndARingInCheckingOrder)
{
    ASSERT_EQ(frame().size(), 39u);
    std::set<std::tuple<int, int, int>> cells;
    for (const Part& part : frame()) {
        EXPECT_EQ(part.blockName, "main:steelCasing");
        cells.insert({ part.right, part.into, part.up });
    }
    std::set<std::tuple<int, int, int>> expected;
    for (int up = 0; up <= 4; ++up) {
        for (const auto& [right, into] : { std::pair { 0, 0 }, { 6, 0 }, { 0, 6 }, { 6, 6 } })
            expected.insert({ right, into, up });
    }
    for (int along = 1; along <= 5; ++along) {
        for (const auto& [right, into] : { std::pair { along, 0 }, { 0, along }, { along, 6 }, { 6, along } })
            expected.insert({ right, into, 4 });
    }
    expected.erase({ 0, 0, 0 });
    EXPECT_EQ(cells, expected);

    const auto at = [](size_t index) {
        const Part& part = frame()[index];
        return std::make_tuple(part.right, part.into, part.up);
    };
    // Indexes 0 to 2 are the three pillar feet without the controller's, then each level takes
    // four, so level 4 ends at 3 + 4 * 4 - 1 = 18. The ring follows from 19 in fours, one cell per
    // side for each step along, and ends at 38.
    EXPECT_EQ(at(0), std::make_tuple(6, 0, 0));
    EXPECT_EQ(at(2), std::make_tuple(6, 6, 0));
    EXPECT_EQ(at(3), std::make_tuple(6, 0, 1));
    EXPECT_EQ(at(6), std::make_tuple(0, 0, 1));
    EXPECT_EQ(at(18), std::make_tuple(0, 0, 4));
    EXPECT_EQ(at(19), std::make_tuple(1, 0, 4));
    EXPECT_EQ(at(20), std::make_tuple(0, 1, 4));
    EXPECT_EQ(at(21), std::make_tuple(1, 6, 4));
    EXPECT_EQ(at(22), std::make_tuple(6, 1, 4));
    EXPECT_EQ(at(38), std::make_tuple(6, 5, 4));
}

TEST_F(MiningRigBlock, PlacesOnlyOnACompleteFrameWhateverTheShaftHolds)
{
    openLoaded();
    EXPECT_EQ(placementMeta(rigKind()), std::nullopt);
    // Index 30 is in the ring: 30 - 19 = 11, which is the fourth cell of the third step, (6, 3,
    // 4). One gap far from the controller is enough to refuse the placement.
    buildStructure(rigKind(), 3, 30);
    EXPECT_EQ(placementMeta(rigKind()), std::nullopt);
    buildStructure(rigKind(), 3);
    world->setBlockAt(MultiBlock::Structure::getPartCell({ 3, 3, 2, "" }, origin, 3), "main:testStone", 0, true);
    EXPECT_EQ(placementMeta(rigKind()), std::optional<uint8_t>(3));
}

TEST_F(MiningRigBlock, UseOpensThePanelAndBreakingDropsTheBlockThenTheSlots)
{
    openLoaded();
    MMiningRig& rig = formRig(1);
    // The screwdriver must not turn the controller: the panel opens and the meta is still the 1
    // given to formRig.
    holdScrewdriver();
    use(origin, Side::South);
    auto* const panel = dynamic_cast<RecordingPanel*>(player().getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->arguments, serialize(origin));
    EXPECT_EQ(metaAt(origin), 1);

    // The higher slot is filled first on purpose. The pebbles of slot 4 still come out ahead of
    // the laser of slot 9, which shows that drops follow slot order and that empty slots add
    // nothing.
    rig.setStackInSlot(9, ItemStack("main:laser", 2));
    rig.setStackInSlot(4, ItemStack(localWorldTest::pebble(), 5));
    std::vector<ItemStack> drops;
    rigKind().getHarvestedStacks(*world, origin, drops);
    ASSERT_EQ(drops.size(), 3u);
    ItemStack block = rigKind().toItemStack(1);
    EXPECT_TRUE(drops[0] == block);
    EXPECT_EQ(drops[1].item, &localWorldTest::pebble());
    EXPECT_EQ(drops[1].count, 5);
    EXPECT_EQ(drops[2].item->getId(), "main:laser");
}

TEST_F(MiningRigBlock, HasOneSpriteNoLightAndNoSound)
{
    MiningRig& kind = rigKind();
    EXPECT_EQ(kind.getDisplayName(), "Mining Rig");
    EXPECT_EQ(kind.getHardness(), 60.0f);
    ASSERT_EQ(kind.getSprites().size(), 4u);
    EXPECT_EQ(kind.getSprites()[2].name, "default");
    for (const uint8_t meta : { 0, 3, 4 }) {
        EXPECT_EQ(kind.getLightColor(meta), glm::vec3(0.0f));
        EXPECT_EQ(&kind.getBackgroundSound(meta), &Sound::NONE);
    }
}

TEST_F(MiningRigBlock, DigsWithEnergyFromTheFramesPortAndItsDrillHeadGoesWithIt)
{
    auto& serverWorld = openLoaded();
    MMiningRig& rig = formRig();
    const glm::ivec3 pillar = origin + glm::ivec3(6, 0, 0);
    EXPECT_FALSE(world->canBreak(pillar));
    holdScrewdriver();
    use(pillar, Side::East);
    // The generator stands four cells from the pillar, so the three cables at distances 1 to 3
    // close the gap exactly. Its 1000 units are the whole supply that the balance below accounts
    // for.
    wiringTest::ElectricMachine& generator = placeElectric(pillar + glm::ivec3(4, 0, 0));
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(1000);
    layCable(line(pillar + glm::ivec3(1, 0, 0), { 1, 0, 0 }, 3));

    for (int i = 0; i < 12; ++i)
        world->update();
    EXPECT_GT(rig.getStats().blocksMined, 4);
    EXPECT_LT(generator.electric().getEnergy(), 1000);
    // Digging costs 6 units for each group of four blocks begun, rounded up: 4 blocks cost 6, and
    // 5 blocks give (5 + 3) / 4 = 2 groups, so 12. What the generator and the rig still hold plus
    // that cost must equal the original 1000.
    EXPECT_EQ(generator.electric().getEnergy() + rig.getComponent<ElectricComponent>().getEnergy()
            + 6 * ((rig.getStats().blocksMined + 3) / 4),
        1000);
    // Holding a shared pointer keeps the head readable after the rig is removed, when its id is
    // still needed.
    const std::shared_ptr<MiningRigEntity> head = rig.getEntity();
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->attached);
    EXPECT_EQ(head->drillArea, (BoundingBox<int> { origin + glm::ivec3(1, 1, 4), origin + glm::ivec3(6, 6, 5) }));
    // The head moves in the entities' turn of a tick, before the rig digs on.
    head->update();
    EXPECT_EQ(head->drillPosition, rig.getDrillPos());

    world->setBlockAt(origin, "main:air", 0, true);
    world->update();
    EXPECT_EQ(std::count(serverWorld.deleted.begin(), serverWorld.deleted.end(), head->getId()), 1);
}

TEST_F(MiningRigBlock, BreaksShaftBlocksThatAnotherMachineGuards)
{
    openLoaded();
    MMiningRig& rig = formRig();
    const glm::ivec3 first = rig.getDrillPos();
    // A test furnace whose right-hand casing stands in the rig's first cell.
    form(0, {}, first - glm::ivec3(1, 0, 0));
    // Both preconditions are asserted, since breaking an unguarded cell would prove nothing about
    // the furnace's guard.
    ASSERT_EQ(nameAt(first), "main:tinCasing");
    ASSERT_FALSE(world->canBreak(first));
    rig.getComponent<ElectricComponent>().addEnergy(100000);
    // Updating the rig alone, without the world's tick, leaves the furnace idle. The loop stops at
    // the first broken cell, hence exactly one block mined, and the limit of 100 turns a rig that
    // never digs into a failure instead of a hang.
    for (int i = 0; i < 100 && nameAt(first) != "main:air"; ++i)
        rig.update();
    EXPECT_EQ(nameAt(first), "main:air");
    EXPECT_EQ(rig.getStats().blocksMined, 1);
}

} // namespace quarrytide
