// The nuclear reactor's controller block: its lead-casing shell, placement on a complete shell,
// its panel, its drops, and the sprite, light and sound of the reacting and meltdown states.

#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

#include <set>
#include <tuple>

#include "blocks/kinds/NuclearReactor.h"
#include "controllers/ControllerRegistry.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"

namespace quarrytide {

using namespace multiBlockTest;

namespace nuclearBlockTest {
using Part = MultiBlock::Structure::Part;

class NuclearReactorBlock : public MultiBlockFixture {
protected:
    NuclearReactorBlock()
    {
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<NuclearReactor>("main:nuclearReactor"));
            kindsOnce::registerItemOnce<BlockItem>("main:block");
            kindsOnce::registerItemOnce(makeTestItem("main:steelIngot", "Steel Ingot"));
            controllerRegistry.registerController(
                NuclearReactor::panelName, [](Player& player) { return std::make_unique<RecordingPanel>(player); });
            return true;
        }();
        (void)registered;
    }

    static NuclearReactor& reactorKind()
    {
        return dynamic_cast<NuclearReactor&>(*blockRegistry.getBlockByName("main:nuclearReactor"));
    }
    static const std::vector<Part>& shell() { return reactorKind().getStructure().getParts(); }
};
} // namespace nuclearBlockTest

using nuclearBlockTest::NuclearReactorBlock;
using nuclearBlockTest::Part;

// A cube of side 7 has 343 cells and its inside of side 5 has 125, which leaves 218 on the
// surface, or 217 without the controller's own cell. Offsets read right, into, up, with the
// controller at zero.
TEST_F(NuclearReactorBlock, TheShellIs217LeadCasingsOnTheBoxSurfaceInCheckingOrder)
{
    ASSERT_EQ(shell().size(), 217u);
    std::set<PartOffset> cells;
    for (const Part& part : shell()) {
        EXPECT_EQ(part.blockName, "main:leadCasing");
        cells.insert(offsetOf(part));
    }
    EXPECT_EQ(cells, cubeShellOffsets(3));

    const auto at = [](size_t index) { return offsetOf(shell()[index]); };
    // Floor and roof in pairs, then per layer the side walls in pairs, then back and front.
    EXPECT_EQ(at(0), std::make_tuple(-3, 0, -3));
    EXPECT_EQ(at(1), std::make_tuple(-3, 0, 3));
    EXPECT_EQ(at(2), std::make_tuple(-3, 1, -3));
    // Floor and roof hold 49 cells each, so their pairs end at index 97. Each layer between them
    // then takes 14 side cells and 10 back and front cells, 24 in all.
    EXPECT_EQ(at(97), std::make_tuple(3, 6, 3));
    EXPECT_EQ(at(98), std::make_tuple(-3, 0, -2));
    EXPECT_EQ(at(99), std::make_tuple(3, 0, -2));
    EXPECT_EQ(at(112), std::make_tuple(-2, 6, -2));
    EXPECT_EQ(at(113), std::make_tuple(-2, 0, -2));
    // In the controller's layer the front skips the controller's own cell.
    const size_t middleLayer = 98 + 2 * 24;
    EXPECT_EQ(at(middleLayer + 14 + 4), std::make_tuple(0, 6, 0));
    EXPECT_EQ(at(middleLayer + 14 + 5), std::make_tuple(1, 6, 0));
    EXPECT_EQ(at(216), std::make_tuple(2, 0, 2));
}

TEST_F(NuclearReactorBlock, PlacesOnlyInTheFrontOfACompleteShellWhateverTheInsideHolds)
{
    openLoaded();
    EXPECT_EQ(placementMeta(reactorKind()), std::nullopt);
    // The top layer of walls starts at 193, so index 200 is its eighth cell, the second of a side
    // pair, and falls on the right-hand wall.
    buildStructure(reactorKind(), 3, 200);
    EXPECT_EQ(placementMeta(reactorKind()), std::nullopt);

    buildStructure(reactorKind(), 3);
    const glm::ivec3 inner = MultiBlock::Structure::getPartCell({ 1, 3, -1, "" }, origin, 3);
    world->setBlockAt(inner, "main:testStone", 0, true);
    EXPECT_EQ(placementMeta(reactorKind()), std::optional<uint8_t>(3));
}

TEST_F(NuclearReactorBlock, UsingOpensThePanelAndBreakingDropsTheBlockThenTheSlots)
{
    openLoaded();
    buildStructure(reactorKind(), 0);
    world->setBlockAt(origin, "main:nuclearReactor", 0, true);
    auto& reactor = dynamic_cast<MNuclearReactor&>(*world->getMachine(origin));
    use(origin, Side::North);
    auto* const panel = dynamic_cast<RecordingPanel*>(player().getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->arguments, serialize(origin));

    // The recharge slot is filled before slot 2 yet drops after it, so the order comes from the
    // slots and not from the filling.
    reactor.setStackInSlot(MNuclearReactor::rechargeSlotIndex, ItemStack("main:steelIngot", 1));
    reactor.setStackInSlot(2, ItemStack(localWorldTest::pebble(), 4));
    std::vector<ItemStack> drops;
    reactorKind().getHarvestedStacks(*world, origin, drops);
    ASSERT_EQ(drops.size(), 3u);
    ItemStack block = reactorKind().toItemStack(1);
    EXPECT_TRUE(drops[0] == block);
    EXPECT_EQ(drops[1].item, &localWorldTest::pebble());
    EXPECT_EQ(drops[2].item->getId(), "main:steelIngot");
}

// Bit 4 of the meta marks reacting and bit 8 the meltdown, above the two orientation bits: 0x5 is
// reacting in orientation 1, and 0xE has both states in orientation 2. The light follows the
// reacting bit alone, while the alarm takes precedence over the hum.
TEST_F(NuclearReactorBlock, ReactingGlowsBlueAndHumsAndAMeltdownSoundsTheAlarm)
{
    NuclearReactor& kind = reactorKind();
    EXPECT_EQ(kind.getDisplayName(), "Nuclear reactor");
    EXPECT_FLOAT_EQ(kind.getHardness(), 60.0f);
    const struct {
        uint8_t meta;
        glm::vec3 light;
        Sound* sound;
        const char* sprite;
    } cases[] = {
        { 0x0, glm::vec3(0.0f), &Sound::NONE, "dormant" },
        { 0x5, glm::vec3(0.1f, 0.5f, 1.0f), &Sound::nuclearReactor, "reacting" },
        { 0x8, glm::vec3(0.0f), &Sound::meltdown, "dormant" },
        // Exploding: both bits; the sprite index wraps past the last state.
        { 0xE, glm::vec3(0.1f, 0.5f, 1.0f), &Sound::meltdown, "reacting" },
    };
    for (const auto& entry : cases) {
        // The cast makes a failure print the meta as a number, because a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(kind.getLightColor(entry.meta), entry.light) << int(entry.meta);
        EXPECT_EQ(&kind.getBackgroundSound(entry.meta), entry.sound) << int(entry.meta);
        const size_t state = SpriteBlock::selectState(entry.meta, kind.getSprites().size());
        EXPECT_EQ(kind.getSprites()[state].name, entry.sprite) << int(entry.meta);
    }
    // The offset turns with the orientation: the horizontal 4 lies along y in orientation 1 and
    // along x in orientation 0, while the height remains 4.
    EXPECT_EQ(kind.getLightOffset(1), glm::ivec3(0, 4, 4));
    EXPECT_EQ(kind.getLightOffset(0), glm::ivec3(4, 0, 4));
}

} // namespace quarrytide
