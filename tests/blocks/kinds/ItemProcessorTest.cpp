// The macerator and electric furnace blocks: their 25-casing box, placement on a complete box of
// their own tier, the panel they open, their drops, and the light and sound of a working machine.

#include "blocks/kinds/MachineStructureFixture.h"
#include "machines/ItemProcessorFixture.h"
#include "support/KindsOnce.h"

#include <set>
#include <tuple>

#include "blocks/kinds/ItemProcessor.h"
#include "controllers/MachineControllers.h"
#include "foundation/Sound.h"

namespace quarrytide {

using namespace structureTest;

namespace {
using Part = MultiBlock::Structure::Part;
using Macerator = ItemProcessor<MMacerator>;
using ElectricFurnace = ItemProcessor<MElectricFurnace>;

// Stands before the fixture in ItemProcessorBlock's list of bases. C++ constructs bases in that
// order, so the kinds are registered before any part of MachineStructureFixture is constructed.
struct ProcessorKindsRegistered {
    ProcessorKindsRegistered()
    {
        // GoogleTest constructs the fixture anew for each test, but a function-local static is
        // initialised once per process, so the blocks and panels are not registered a second time.
        static const bool registered = [] {
            multiBlockTest::registerMultiBlockKinds();
            processorTest::registerProcessorKinds();
            // As the block catalogue registers them: no slab or stairs.
            blockRegistry.registerBlock<Macerator>(
                0, "main:macerator", "Macerator", "steel", glm::vec3(1, 0, 0), Sound::macerator);
            blockRegistry.registerBlock<ElectricFurnace>(
                0, "main:electricFurnace", "Electric furnace", "tin", glm::vec3(1, 0, 0), Sound::combustion);
            registerBlockItem();
            // The key is the controller prefix followed by the block's id, and it must equal what
            // the block's getPanelName returns, or using the block finds no panel under that name.
            registerPanel<ItemProcessorController<MMacerator>>("main:ItemProcessorController:main:macerator");
            registerPanel<ItemProcessorController<MElectricFurnace>>(
                "main:ItemProcessorController:main:electricFurnace");
            return true;
        }();
        (void)registered;
    }
};

class ItemProcessorBlock : private ProcessorKindsRegistered, public MachineStructureFixture {
protected:
    static MultiBlock& furnaceBlock() { return kindOf("main:electricFurnace"); }
};
} // namespace

TEST_F(ItemProcessorBlock, TheBoxIs25CasingsOfTheTierInCheckingOrder)
{
    const struct {
        const char* kind;
        const char* casing;
    } kinds[] = { { "main:macerator", "main:steelCasing" }, { "main:electricFurnace", "main:tinCasing" } };
    for (const auto& entry : kinds) {
        const std::vector<Part>& parts = partsOf(entry.kind);
        // A box of 3 x 3 x 3 has 27 cells. Two are not casings: the processor's own at (0, 0, 0)
        // and the centre at (0, 1, 0), which leaves 25.
        ASSERT_EQ(parts.size(), 25u);
        std::set<std::tuple<int, int, int>> cells;
        for (const Part& part : parts) {
            EXPECT_EQ(part.blockName, entry.casing);
            cells.insert({ part.right, part.into, part.up });
        }
        // A set drops repeats, so 25 cells here means that no two parts name the same one.
        EXPECT_EQ(cells.size(), 25u);
        EXPECT_FALSE(cells.contains({ 0, 0, 0 }));
        EXPECT_FALSE(cells.contains({ 0, 1, 0 }));
        const auto at = [&parts](size_t index) {
            return std::make_tuple(parts[index].right, parts[index].into, parts[index].up);
        };
        // Samples of the order. The first 18 parts are the lower and upper layers: the index is
        // (right + 1) * 6 + into * 2, plus 1 when up is 1, so (1, 2, 1) gives 12 + 4 + 1 = 17.
        // Parts 18 to 23 are the left and right cells of the middle layer, paired by depth, and
        // the middle of the back comes last.
        EXPECT_EQ(at(0), std::make_tuple(-1, 0, -1));
        EXPECT_EQ(at(1), std::make_tuple(-1, 0, 1));
        EXPECT_EQ(at(5), std::make_tuple(-1, 2, 1));
        EXPECT_EQ(at(6), std::make_tuple(0, 0, -1));
        EXPECT_EQ(at(17), std::make_tuple(1, 2, 1));
        EXPECT_EQ(at(18), std::make_tuple(-1, 0, 0));
        EXPECT_EQ(at(19), std::make_tuple(1, 0, 0));
        EXPECT_EQ(at(23), std::make_tuple(1, 2, 0));
        EXPECT_EQ(at(24), std::make_tuple(0, 2, 0));
    }
    MultiBlock& macerator = kindOf("main:macerator");
    EXPECT_EQ(macerator.getDisplayName(), "Macerator");
    EXPECT_EQ(furnaceBlock().getDisplayName(), "Electric furnace");
    // The sprite index is the meta: the low two bits hold the orientation and 4 is added while
    // working. So 1 is idle in orientation 1, and 6 = 4 + 2 is working in orientation 2.
    EXPECT_EQ(macerator.getSprites()[1].name, "off");
    EXPECT_EQ(macerator.getSprites()[6].name, "on");
}

TEST_F(ItemProcessorBlock, PlacesOnlyOnAWholeBoxOfItsOwnTierWhateverItsCentreHolds)
{
    // The box is rebuilt with a different casing left out each time, so a part that placement
    // forgot to check shows up under its index.
    for (size_t missing = 0; missing < 25; ++missing) {
        buildStructure("main:electricFurnace", 3, missing);
        EXPECT_EQ(placementMeta("main:electricFurnace"), std::nullopt) << missing;
    }
    // SIZE_MAX matches no part index, so the box is whole but made of steel. The furnace refuses
    // it, while the macerator accepts the same box and takes its orientation, 3.
    buildStructure("main:electricFurnace", 3, SIZE_MAX, "main:steelCasing");
    EXPECT_EQ(placementMeta("main:electricFurnace"), std::nullopt);
    EXPECT_EQ(placementMeta("main:macerator"), std::optional<uint8_t>(3));

    buildStructure("main:electricFurnace", 3);
    // The cell one step behind the processor is the centre, which is not among the parts, so a
    // block there does not stop placement.
    world->setBlockAt(cellOf({ 0, 1, 0, "" }, 3), "main:testStone", 0, true);
    EXPECT_EQ(placementMeta("main:electricFurnace"), std::optional<uint8_t>(3));
}

TEST_F(ItemProcessorBlock, UsingAMaceratorOnAnySideOpensItsNamedPanelForTheMachine)
{
    form<MMacerator>("main:macerator", 1);
    EXPECT_EQ(dynamic_cast<Macerator&>(kindOf("main:macerator")).getPanelName(),
        "main:ItemProcessorController:main:macerator");
    for (const Side side : { Side::Top, Side::West }) {
        // Even with a screwdriver in hand the use opens the panel, and the meta stays 1 below: the
        // machine is not turned.
        holdScrewdriver();
        use(origin, side);
        auto* const panel = dynamic_cast<ItemProcessorController<MMacerator>*>(player().getController());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getMachinePos(), origin);
        EXPECT_EQ(panel->getMachine(), world->getMachine(origin));
        EXPECT_EQ(metaAt(origin), 1);
        // Leaves no panel open, so that the next side's use has to open its own.
        player().disconnectController();
    }
}

TEST_F(ItemProcessorBlock, AFurnaceDropsItselfThenItsInputThenItsOutput)
{
    auto& furnace = form<MElectricFurnace>("main:electricFurnace", 0);
    // The output is filled before the input, so the order of the drops can't come from the order
    // of filling.
    furnace.setStackInSlot(MItemProcessor::outputSlotIndex, ItemStack("main:testGritIngot", 2));
    furnace.setStackInSlot(MItemProcessor::inputSlotIndex, ItemStack("main:testGrit", 5));
    std::vector<ItemStack> drops;
    furnaceBlock().getHarvestedStacks(*world, origin, drops);
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_TRUE(drops[0] == furnaceBlock().toItemStack(1));
    EXPECT_EQ(drops[1].item->getId(), "main:testGrit");
    EXPECT_EQ(drops[1].count, 5);
    EXPECT_EQ(drops[2].item->getId(), "main:testGritIngot");
    EXPECT_EQ(drops[2].count, 2);
}

TEST_F(ItemProcessorBlock, OnlyAWorkingProcessorGlowsFromItsFrontFaceAndSounds)
{
    auto& furnace = form<MElectricFurnace>("main:electricFurnace", 2);
    MultiBlock& kind = furnaceBlock();
    EXPECT_EQ(kind.getLightColor(2), glm::vec3(0.0f));
    EXPECT_EQ(&kind.getBackgroundSound(2), &Sound::NONE);

    furnace.inputSlot() = ItemStack("main:testGrit", 1);
    furnace.getComponent<ElectricComponent>().addEnergy(1000);
    // With input and energy in place, one update starts the work and adds 4 to the meta: 2 becomes
    // 6.
    world->update();
    ASSERT_EQ(metaAt(origin), 6);
    EXPECT_EQ(kind.getLightColor(6), glm::vec3(1, 0, 0));
    EXPECT_EQ(&kind.getBackgroundSound(6), &Sound::combustion);
    EXPECT_EQ(&kindOf("main:macerator").getBackgroundSound(4), &Sound::macerator);
    // Orientation 2 looks into -y, so the front face is the north face of the cell.
    EXPECT_EQ(kind.getLightOffset(6), glm::ivec3(4, 8, 4));
    // Working in orientations 0 and 1: the light sits on the low-y and the low-x face, on a scale
    // of 0 to 8 across the cell.
    EXPECT_EQ(kind.getLightOffset(4), glm::ivec3(4, 0, 4));
    EXPECT_EQ(kind.getLightOffset(5), glm::ivec3(0, 4, 4));
}

} // namespace quarrytide
