// The substation and uranium refinery controller blocks: their structures in checking order,
// placement on a complete structure, their panels and drops, the refinery's light and sound, and
// the centrifuges it stops when it goes.

#include "blocks/kinds/MachineStructureFixture.h"
#include "support/KindsOnce.h"

#include <map>
#include <set>
#include <tuple>

#include "blocks/kinds/Centrifuge.h"
#include "blocks/kinds/Glass.h"
#include "blocks/kinds/Substation.h"
#include "blocks/kinds/UraniumRefinery.h"
#include "controllers/MachineControllers.h"
#include "foundation/Sound.h"
#include "machines/components/ElectricComponent.h"

namespace quarrytide {

using namespace structureTest;

namespace {
using Part = MultiBlock::Structure::Part;
using Cell = std::tuple<int, int, int>;

// Registers the block kinds, items and panels that the tests need, then checks each controller
// block in two ways. The structure tests compare the list of parts, given as cells relative to the
// controller, with a computed box or with sampled indexes. The behaviour tests build that
// structure in the world, ask for the placement meta, form the machine, fill its slots and energy,
// and read back panel, drops, meta, light and sound. A block's meta holds the orientation in its
// low two bits and the machine's state above them, and many of the expected numbers follow from
// that.
struct SubstationRefineryKindsRegistered {
    SubstationRefineryKindsRegistered()
    {
        // The fixture is constructed anew for every test, but a static local is initialised once
        // per process, so the registrations run a single time.
        static const bool registered = [] {
            multiBlockTest::registerMultiBlockKinds();
            kindsOnce::registerBlockOnce<Substation>("main:substation");
            kindsOnce::registerBlockOnce<UraniumRefinery>("main:uraniumRefinery");
            kindsOnce::registerBlockOnce(std::make_unique<Centrifuge>("main:centrifuge"));
            kindsOnce::registerBlockOnce(std::make_unique<Glass>("main:temperedGlass", "Tempered glass", "glass"));
            kindsOnce::registerItemOnce(makeTestItem("main:uraniumDust", "Uranium dust"));
            registerBlockItem();
            registerPanel<SubstationController>(Substation::panelName);
            registerPanel<UraniumRefineryController>(UraniumRefinery::panelName);
            return true;
        }();
        (void)registered;
    }
};

// Base classes are constructed in the order they are listed, so the kinds are registered before
// MachineStructureFixture is built. Swapping the two bases would reverse that.
class SubstationRefineryBlock : private SubstationRefineryKindsRegistered, public MachineStructureFixture {
protected:
    static Cell cellTuple(const Part& part) { return { part.right, part.into, part.up }; }

    // Every part's cell; the cells must all differ and none be the controller's own.
    static std::set<Cell> distinctCells(const std::vector<Part>& parts)
    {
        std::set<Cell> cells;
        for (const Part& part : parts)
            cells.insert(cellTuple(part));
        // The set drops duplicates, so a cell listed twice shows up as a size smaller than the
        // number of parts.
        EXPECT_EQ(cells.size(), parts.size());
        EXPECT_FALSE(cells.contains({ 0, 0, 0 }));
        return cells;
    }

    // The player's open panel, checked to be for the machine at the origin.
    template <typename Panel> void expectPanelForOrigin()
    {
        auto* const panel = dynamic_cast<Panel*>(player().getController());
        // A failed ASSERT leaves this helper but not the test that called it; it is here to keep
        // the null panel from being dereferenced below.
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getMachinePos(), origin);
        EXPECT_EQ(panel->getMachine(), world->getMachine(origin));
    }

    std::vector<std::string> harvestNames(const std::string& kind)
    {
        std::vector<ItemStack> drops;
        kindOf(kind).getHarvestedStacks(*world, origin, drops);
        std::vector<std::string> names;
        for (ItemStack& stack : drops) {
            // A stack of blocks is named after the block it holds, other stacks after their item,
            // so both kinds read alike in the expected lists, as in "main:substation x1".
            auto* const blockItem = dynamic_cast<BlockItem*>(stack.item);
            const std::string name = blockItem ? blockItem->getBlockInStack(stack)->getId() : stack.item->getId();
            names.push_back(formatString("$+ x$+", name, stack.count));
        }
        return names;
    }

    // Orientation 1 looks into +x: the centrifuges stand 2 to 4 cells east of the controller.
    std::vector<int> centrifugeMetas()
    {
        std::vector<int> metas;
        // These distances are the into values 2 to 4 of the refinery's centrifuge parts, which lie
        // at right 0 and up 0.
        for (int distance = 2; distance <= 4; ++distance)
            metas.push_back(metaAt(origin + glm::ivec3(distance, 0, 0)));
        return metas;
    }
};
} // namespace

TEST_F(SubstationRefineryBlock, TheSubstationIs41SteelCasingsAroundAnOpenCore)
{
    const std::vector<Part>& parts = partsOf("main:substation");
    ASSERT_EQ(parts.size(), 41u);
    std::set<Cell> box;
    for (int right = -1; right <= 1; ++right) {
        for (int into = 0; into <= 2; ++into) {
            for (int up = -2; up <= 2; ++up) {
                // The box has 3 * 3 * 5 = 45 cells. Without the three core cells and the
                // controller's own, 45 - 3 - 1 = 41 remain.
                const bool core = right == 0 && into == 1 && up >= -1 && up <= 1;
                if (!core && (right != 0 || into != 0 || up != 0))
                    box.insert({ right, into, up });
            }
        }
    }
    EXPECT_EQ(distinctCells(parts), box);
    for (const Part& part : parts)
        EXPECT_EQ(part.blockName, "main:steelCasing");
    // Layer by layer from the bottom; the core's layers hold only the two side cells behind the front.
    const std::map<size_t, Cell> spots { { 0, { -1, 0, -2 } }, { 8, { 1, 2, -2 } }, { 9, { -1, 0, -1 } },
        { 12, { -1, 1, -1 } }, { 13, { 1, 1, -1 } }, { 17, { -1, 0, 0 } }, { 18, { 1, 0, 0 } }, { 40, { 1, 2, 2 } } };
    // The layers hold 9, 8, 7, 8 and 9 parts, so they start at indexes 0, 9, 17, 24 and 32. The
    // middle layer lacks the controller's cell as well as the core's, which is why index 17 is the
    // cell to its left and 18 already the one to its right.
    for (const auto& [index, cell] : spots)
        EXPECT_EQ(cellTuple(parts[index]), cell) << index;

    MultiBlock& kind = kindOf("main:substation");
    EXPECT_EQ(kind.getDisplayName(), "Substation");
    const std::vector<std::string> levels { "lvl0", "lvl1", "lvl2", "lvl3" };
    // Sprites are indexed by meta, four orientations to a level. Sampling orientation 2 reads
    // indexes 2, 6, 10 and 14.
    for (size_t level = 0; level < levels.size(); ++level)
        EXPECT_EQ(kind.getSprites()[level * 4 + 2].name, levels[level]);
    for (const uint8_t meta : { 0, 5, 15 }) {
        EXPECT_EQ(kind.getLightColor(meta), glm::vec3(0.0f));
        EXPECT_EQ(&kind.getBackgroundSound(meta), &Sound::NONE);
    }
}

TEST_F(SubstationRefineryBlock, ASubstationPlacesWhateverItsCoreHoldsAndServesItsMachine)
{
    // The last argument leaves out the part with that index, and one missing casing is enough to
    // refuse the placement.
    buildStructure("main:substation", 2, 30);
    EXPECT_EQ(placementMeta("main:substation"), std::nullopt);
    buildStructure("main:substation", 2);
    for (int up = -1; up <= 1; ++up)
        world->setBlockAt(cellOf({ 0, 1, up, "" }, 2), "main:steelCasing", 0, true);
    // The core cells are not in the list of parts, so steel casing in them does not affect the
    // check.
    EXPECT_EQ(placementMeta("main:substation"), std::optional<uint8_t>(2));

    auto& substation = form<MSubstation>("main:substation", 2);
    substation.inputSlot() = ItemStack("main:uraniumDust", 3);
    substation.getComponent<ElectricComponent>().addEnergy(2000000);
    holdScrewdriver();
    use(origin, Side::East);
    expectPanelForOrigin<SubstationController>();
    EXPECT_EQ(
        harvestNames("main:substation"), (std::vector<std::string> { "main:substation x1", "main:uraniumDust x3" }));
    // The machine shows its level above the orientation; the sprite follows it.
    world->update();
    // The stored energy puts the machine at level 3, and the update writes it into the meta: 3 * 4
    // + 2 = 14, the index of the "lvl3" sprite for orientation 2.
    EXPECT_EQ(metaAt(origin), (3 << 2) | 2);
}

TEST_F(SubstationRefineryBlock, TheRefineryIsAHallOf104PartsInCheckingOrder)
{
    const std::vector<Part>& parts = partsOf("main:uraniumRefinery");
    ASSERT_EQ(parts.size(), 104u);
    distinctCells(parts);
    std::map<std::string, int> counts;
    for (const Part& part : parts)
        ++counts[part.blockName];
    // The hall is 5 wide, 7 deep and 3 high, 105 cells with the controller's. Lead makes up the
    // floor of 35 and a ring of 20 in each layer above, less the controller: 35 + 19 + 20 = 74.
    // Inside the rings are 15 cells each: 12 steel casings and 3 centrifuges in the controller's
    // layer, 15 panes of glass over them.
    EXPECT_EQ(counts,
        (std::map<std::string, int> { { "main:leadCasing", 74 }, { "main:steelCasing", 12 }, { "main:centrifuge", 3 },
            { "main:temperedGlass", 15 } }));
    const std::map<size_t, std::pair<Cell, std::string>> spots {
        { 0, { { -2, 0, -1 }, "main:leadCasing" } },
        { 34, { { 2, 6, -1 }, "main:leadCasing" } },
        { 35, { { -2, 0, 0 }, "main:leadCasing" } },
        { 49, { { -1, 6, 0 }, "main:leadCasing" } },
        { 50, { { -1, 0, 0 }, "main:leadCasing" } },
        { 51, { { 0, 6, 0 }, "main:leadCasing" } },
        { 52, { { 1, 6, 0 }, "main:leadCasing" } },
        { 71, { { 0, 0, 1 }, "main:leadCasing" } },
        { 73, { { 1, 0, 1 }, "main:leadCasing" } },
        { 74, { { -1, 1, 0 }, "main:steelCasing" } },
        { 84, { { 0, 5, 0 }, "main:steelCasing" } },
        { 85, { { 0, 1, 0 }, "main:steelCasing" } },
        { 86, { { 0, 2, 0 }, "main:centrifuge" } },
        { 88, { { 0, 4, 0 }, "main:centrifuge" } },
        { 89, { { -1, 1, 1 }, "main:temperedGlass" } },
        { 103, { { 1, 5, 1 }, "main:temperedGlass" } },
    };
    // The list is grouped by block: lead up to 73, steel 74 to 85, centrifuges 86 to 88, then
    // glass. In the rings the back cell of a column comes before its front cell, as 49 and 50
    // show. The controller takes the front cell of column 0, so 51 is followed directly by column
    // 1; one layer up that front cell exists, at 71.
    for (const auto& [index, spot] : spots) {
        EXPECT_EQ(cellTuple(parts[index]), spot.first) << index;
        EXPECT_EQ(parts[index].blockName, spot.second) << index;
    }

    MultiBlock& kind = kindOf("main:uraniumRefinery");
    EXPECT_EQ(kind.getDisplayName(), "Uranium refinery");
    // Index 3 is orientation 3 at rest, and 3 + 4 = 7 is the same orientation while working.
    EXPECT_EQ(kind.getSprites()[3].name, "off");
    EXPECT_EQ(kind.getSprites()[7].name, "on");
}

TEST_F(SubstationRefineryBlock, TheRefineryPlacesOnlyOnItsWholeHallAndServesItsMachine)
{
    // The middle centrifuge missing, then a centrifuge cell of steel casing.
    buildStructure("main:uraniumRefinery", 1, 87);
    EXPECT_EQ(placementMeta("main:uraniumRefinery"), std::nullopt);
    // In orientation 1 the into axis runs along +x, so part 87, at into 3, lies three cells east.
    // Filling the gap is not enough: the block must be of the listed kind.
    world->setBlockAt(origin + glm::ivec3(3, 0, 0), "main:steelCasing", 0, true);
    EXPECT_EQ(placementMeta("main:uraniumRefinery"), std::nullopt);
    buildStructure("main:uraniumRefinery", 1);
    EXPECT_EQ(placementMeta("main:uraniumRefinery"), std::optional<uint8_t>(1));

    auto& refinery = form<MUraniumRefinery>("main:uraniumRefinery", 1);
    refinery.inputSlot() = ItemStack("main:uraniumDust", 2);
    refinery.rechargeSlot() = ItemStack("main:screwdriver", 1);
    use(origin, Side::Top);
    expectPanelForOrigin<UraniumRefineryController>();
    // The block itself comes first, then the input slot's stack, then the recharge slot's.
    EXPECT_EQ(harvestNames("main:uraniumRefinery"),
        (std::vector<std::string> { "main:uraniumRefinery x1", "main:uraniumDust x2", "main:screwdriver x1" }));
}

TEST_F(SubstationRefineryBlock, AWorkingRefineryGlowsGreenHumsAndStopsItsCentrifugesWhenItGoes)
{
    auto& refinery = form<MUraniumRefinery>("main:uraniumRefinery", 1);
    MultiBlock& kind = kindOf("main:uraniumRefinery");
    EXPECT_EQ(kind.getLightColor(1), glm::vec3(0.0f));
    EXPECT_EQ(&kind.getBackgroundSound(1), &Sound::NONE);

    refinery.inputSlot() = ItemStack("main:uraniumDust", 1);
    refinery.getComponent<ElectricComponent>().addEnergy(1000);
    world->update();
    // One update with dust and energy available sets the working bit over orientation 1: 4 + 1 =
    // 5. The rest of the test relies on this meta, hence the ASSERT.
    ASSERT_EQ(metaAt(origin), 5);
    EXPECT_EQ(centrifugeMetas(), (std::vector<int> { 1, 1, 1 }));
    EXPECT_EQ(kind.getLightColor(5), glm::vec3(0.1f, 1.0f, 0.1f));
    EXPECT_EQ(&kind.getBackgroundSound(5), &Sound::uraniumRefinery);
    // Orientation 1 looks into +x, so the light sits on the west face.
    EXPECT_EQ(kind.getLightOffset(5), glm::ivec3(0, 4, 4));
    // Meta 6 is a working refinery in orientation 2. Its light moves to the y = 8 face, centred at
    // 4 on the other two axes.
    EXPECT_EQ(kind.getLightOffset(6), glm::ivec3(4, 8, 4));

    world->setBlockAt(origin, "main:air", 0, true);
    EXPECT_EQ(centrifugeMetas(), (std::vector<int> { 0, 0, 0 }));

    // Breaking an idle refinery clears them too.
    form<MUraniumRefinery>("main:uraniumRefinery", 1);
    // This refinery has not run, so the centrifuges are switched on by hand; otherwise the zeros
    // expected at the end would prove nothing.
    for (int distance = 2; distance <= 4; ++distance)
        world->setBlockMeta(origin + glm::ivec3(distance, 0, 0), 1, false);
    // The first removal replaced the block with air, this one breaks it. Both ways must reset the
    // centrifuges.
    world->breakBlock(origin, true);
    EXPECT_EQ(world->getBlockAt(origin)->getId(), "main:air");
    EXPECT_EQ(centrifugeMetas(), (std::vector<int> { 0, 0, 0 }));
}

} // namespace quarrytide
