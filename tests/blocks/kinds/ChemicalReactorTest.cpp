// The chemical reactor's controller block: its tin-casing shell, placement on a complete shell,
// its drops, and the light and sound of the hot state.

#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

#include <set>
#include <tuple>

#include "blocks/kinds/ChemicalReactor.h"
#include "controllers/ControllerRegistry.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"

namespace quarrytide {

using namespace multiBlockTest;

namespace {
using Part = MultiBlock::Structure::Part;

// Fixture that adds the reactor, its burnt form, a recording panel and the items these tests use
// to the multi-block test world.
class ChemicalReactorBlock : public MultiBlockFixture {
protected:
    ChemicalReactorBlock()
    {
        // A function-local static is initialised once per process, so the lambda runs for the
        // first test only; the registries are global and outlive each fixture object.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<ChemicalReactor>("main:chemicalReactor"));
            // The burnt kind comes from the block catalogue in the game; the tests stand in for it.
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:burntChemicalReactor", 60.0f));
            kindsOnce::registerItemOnce<BlockItem>("main:block");
            // RecordingPanel takes the place of the real panel under the same name and keeps the
            // arguments it was opened with, which the use test reads.
            controllerRegistry.registerController(
                ChemicalReactor::panelName, [](Player& player) { return std::make_unique<RecordingPanel>(player); });
            kindsOnce::registerItemOnce(makeTestItem("main:steelIngot", "Steel Ingot"));
            return true;
        }();
        (void)registered;
    }

    static ChemicalReactor& reactorKind()
    {
        // The cast is to a reference, so a kind of another type under this name throws
        // std::bad_cast instead of giving a null pointer.
        return dynamic_cast<ChemicalReactor&>(*blockRegistry.getBlockByName("main:chemicalReactor"));
    }
    static const std::vector<Part>& shell() { return reactorKind().getStructure().getParts(); }
};
} // namespace

TEST_F(ChemicalReactorBlock, TheShellIs97TinCasingsOnTheCubesSurfaceInCheckingOrder)
{
    // A cube of 5 cells a side has 125 - 27 = 98 surface cells; the controller itself fills one of
    // them, at offset (0, 0, 0), which leaves 97.
    ASSERT_EQ(shell().size(), 97u);
    // A set ignores order and merges repeats, so together with the count above the comparison also
    // catches an offset listed twice. The order is checked separately below.
    std::set<PartOffset> cells;
    for (const Part& part : shell()) {
        EXPECT_EQ(part.blockName, "main:tinCasing");
        cells.insert(offsetOf(part));
    }
    EXPECT_EQ(cells, cubeShellOffsets(2));

    const auto at = [](size_t index) { return offsetOf(shell()[index]); };
    // Floor and roof in pairs, then per layer the side walls in pairs and the back and front.
    EXPECT_EQ(at(0), std::make_tuple(-2, 0, -2));
    EXPECT_EQ(at(1), std::make_tuple(-2, 0, 2));
    EXPECT_EQ(at(2), std::make_tuple(-2, 1, -2));
    // Floor and roof have 25 cells each, so their pairs fill indices 0 to 49 and this is the last
    // roof cell.
    EXPECT_EQ(at(49), std::make_tuple(2, 4, 2));
    EXPECT_EQ(at(50), std::make_tuple(-2, 0, -1));
    EXPECT_EQ(at(51), std::make_tuple(2, 0, -1));
    // The five side wall pairs of the lowest layer take 50 to 59. The back and front pairs for
    // right = -1, 0, 1 follow, back first, so a full layer has 16 parts.
    EXPECT_EQ(at(60), std::make_tuple(-1, 4, -1));
    EXPECT_EQ(at(61), std::make_tuple(-1, 0, -1));
    EXPECT_EQ(at(62), std::make_tuple(0, 4, -1));
    EXPECT_EQ(at(63), std::make_tuple(0, 0, -1));
    EXPECT_EQ(at(77), std::make_tuple(-1, 0, 0));
    // In the middle layer the front partner of this part would be the controller's own cell. It is
    // left out, so index 79 goes straight on to right = 1 and this layer has 15 parts.
    EXPECT_EQ(at(78), std::make_tuple(0, 4, 0));
    EXPECT_EQ(at(79), std::make_tuple(1, 4, 0));
    EXPECT_EQ(at(96), std::make_tuple(1, 0, 1));
}

TEST_F(ChemicalReactorBlock, PlacesOnlyOnACompleteShellWhateverTheInsideHolds)
{
    openLoaded();
    EXPECT_EQ(placementMeta(reactorKind()), std::nullopt);

    const size_t corner = static_cast<size_t>(std::find_if(shell().begin(), shell().end(), [](const Part& part) {
        return part.right == 2 && part.into == 4 && part.up == 2;
    }) - shell().begin());
    // If no part matched, the index would equal the size and the next build would leave nothing
    // out.
    ASSERT_LT(corner, shell().size());
    buildStructure(reactorKind(), 2, corner);
    // One missing corner is enough to refuse the controller, although it touches none of the
    // controller's faces.
    EXPECT_EQ(placementMeta(reactorKind()), std::nullopt);

    buildStructure(reactorKind(), 2);
    // The inner space may hold anything.
    const glm::ivec3 inner = MultiBlock::Structure::getPartCell({ 0, 2, 0, "" }, origin, 2);
    world->setBlockAt(inner, "main:testStone", 0, true);
    world->setBlockAt(inner + glm::ivec3(0, 0, 1), "main:tinCasing", 0, true);
    // The accepted meta is the orientation the shell was built with, 2, even with a stone and an
    // extra casing inside.
    EXPECT_EQ(placementMeta(reactorKind()), std::optional<uint8_t>(2));
}

TEST_F(ChemicalReactorBlock, BreakingDropsTheBlockThenTheSlotsInOrder)
{
    openLoaded();
    buildStructure(reactorKind(), 2);
    world->setBlockAt(origin, "main:chemicalReactor", 2, true);
    auto& reactor = dynamic_cast<MChemicalReactor&>(*world->getMachine(origin));
    // Slot 5 is filled before slot 0 so that the drop order can only come from the slot numbers
    // and not from the order of filling.
    reactor.setStackInSlot(5, ItemStack("main:steelIngot", 1));
    reactor.setStackInSlot(0, ItemStack(localWorldTest::pebble(), 4));

    std::vector<ItemStack> drops;
    reactorKind().getHarvestedStacks(*world, origin, drops);
    // The block and the two filled slots; empty slots add no stack.
    ASSERT_EQ(drops.size(), 3u);
    ItemStack block = reactorKind().toItemStack(1);
    EXPECT_TRUE(drops[0] == block);
    EXPECT_EQ(drops[1].item, &localWorldTest::pebble());
    EXPECT_EQ(drops[1].count, 4);
    EXPECT_EQ(drops[2].item->getId(), "main:steelIngot");
}

TEST_F(ChemicalReactorBlock, UsingTheBlockOpensThePanelForTheMachineAndLeavesTheHeldItem)
{
    openLoaded();
    buildStructure(reactorKind(), 0);
    world->setBlockAt(origin, "main:chemicalReactor", 0, true);
    // A screwdriver in hand changes casings and junctions, so holding one shows that the reactor
    // opens its panel regardless, with its meta unchanged.
    holdScrewdriver();
    use(origin, Side::North);
    auto* const panel = dynamic_cast<RecordingPanel*>(player().getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->arguments, serialize(origin));
    EXPECT_EQ(metaAt(origin), 0);
    EXPECT_EQ(player().holdingStack().count, 1);
}

TEST_F(ChemicalReactorBlock, TheHotStateGlowsRedOnTheOuterFaceAndHums)
{
    ChemicalReactor& kind = reactorKind();
    // Bit 4 is the hot state and the low two bits the orientation, so 5 is hot with orientation 1.
    EXPECT_EQ(kind.getLightColor(5), glm::vec3(1.0f, 0.1f, 0.1f));
    // The offset is in eighths of a cell: (0, 4, 4) is the centre of the face at x = 0, and
    // orientation 0 below gives the centre of the face at y = 0.
    EXPECT_EQ(kind.getLightOffset(5), glm::ivec3(0, 4, 4));
    EXPECT_EQ(kind.getLightOffset(4), glm::ivec3(4, 0, 4));
    EXPECT_EQ(&kind.getBackgroundSound(5), &Sound::chemicalReactor);
    // Same orientation without bit 4: no light and no sound.
    EXPECT_EQ(kind.getLightColor(1), glm::vec3(0.0f));
    EXPECT_EQ(&kind.getBackgroundSound(1), &Sound::NONE);
    EXPECT_EQ(kind.getDisplayName(), "Chemical reactor");
    EXPECT_EQ(kind.getSprites()[5].name, "hot");
    EXPECT_EQ(kind.getSprites()[1].name, "cold");
}

} // namespace quarrytide
