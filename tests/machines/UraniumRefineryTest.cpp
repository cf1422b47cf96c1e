// The uranium refinery: dust into refined uranium at its energy price, the limit of its store,
// the working bit and the centrifuges' metas, its slots and belts, and its saved state.

#include <memory>

#include "items/ItemFilter.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/MUraniumRefinery.h"
#include "machines/MultiBlockFixture.h"
#include "machines/components/FluidComponent.h"
#include "support/KindsOnce.h"

namespace quarrytide {

using namespace energyTest;

namespace {

// Both fixtures below call this, so in one run the same item can be asked for twice.
void registerUraniumDust() { kindsOnce::registerItemOnce(makeTestItem("main:uraniumDust", "Uranium dust")); }

// Keeps the refinery without a frame and drives it by its own updates, so a test can count exactly
// which tick pays, finishes or stops.
class UraniumRefineryTest : public EnergyMachineFixture {
protected:
    UraniumRefineryTest()
    {
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MUraniumRefinery>>("main:testUraniumRefinery"));
            registerUraniumDust();
            return true;
        }();
        (void)registered;
        // Opened here and not in placeRefinery, because some tests place further refineries
        // directly.
        openLoaded();
    }

    // The low bits of the meta are the orientation, and the refinery adds 4 to them while it
    // works.
    MUraniumRefinery& placeRefinery(uint8_t meta = 0)
    {
        return placeMachine<MUraniumRefinery>(at, "main:testUraniumRefinery", meta);
    }

    static ItemStack dust(int count) { return ItemStack("main:uraniumDust", count); }
    static FluidComponent& fluid(MUraniumRefinery& refinery) { return refinery.getComponent<FluidComponent>(); }

    // Ticks the machine alone, without the world's other machines and components.
    static void run(MUraniumRefinery& refinery, int ticks)
    {
        for (int tick = 0; tick < ticks; ++tick)
            refinery.update();
    }

    // A missing meta gives -1, which no uint8_t meta can equal; that is why the answer is an int.
    int metaAt(glm::ivec3 pos) { return world->getBlockMeta(pos).value_or(-1); }
};

// A refinery beside one steel casing east of it, whose face takes the frame's energy port.
class FramedRefineryBlock : public MultiBlock, public MachineBlockMixin<MUraniumRefinery> {
public:
    // MultiBlock brings the structure and the mixin the refinery, so energy that enters at the
    // casing's port can reach the machine.
    FramedRefineryBlock()
        : MultiBlock("main:testFramedRefinery", "Test refinery", { "off", "on" })
    {
        structure.add(1, 0, 0, "main:steelCasing");
    }
};

// Runs the refinery in a formed frame with cables and a generator, where energy arrives through
// the world's updates and not from an item.
class FramedRefineryTest : public multiBlockTest::MultiBlockFixture {
protected:
    FramedRefineryTest()
    {
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<FramedRefineryBlock>());
            registerUraniumDust();
            return true;
        }();
        (void)registered;
    }
};

} // namespace

TEST_F(UraniumRefineryTest, AnEnergyItemPaysForFiveHundredUnitsEveryThreeHundredTicks)
{
    MUraniumRefinery& refinery = placeRefinery();
    refinery.inputSlot() = dust(2);
    cell().charge = 100000;
    refinery.rechargeSlot() = ItemStack(cell(), 1);

    // One tick before the end: all the progress is there, but neither has the dust been taken nor
    // any refined uranium made. Both happen in tick 300.
    run(refinery, 299);
    EXPECT_EQ(refinery.getProgress(), 299);
    EXPECT_EQ(refinery.getRefuAmount(), 0);
    EXPECT_EQ(refinery.inputSlot().count, 2);
    run(refinery, 1);
    EXPECT_EQ(refinery.getProgress(), 0);
    EXPECT_EQ(refinery.getRefuAmount(), 500);
    EXPECT_EQ(refinery.inputSlot().count, 1);
    // The buffer is topped up to 1000 before each tick's payment; what the cell gave beyond it
    // paid for the dust.
    EXPECT_EQ(refinery.getEnergy(), 950);
    // What the cell has lost, less what still lies in the buffer, is what was spent. The cell gave
    // 15950 and 950 remain, so 15000 went into 300 ticks at 50 each.
    EXPECT_EQ(100000 - cell().charge - refinery.getEnergy(), 15000);

    run(refinery, 300);
    EXPECT_EQ(refinery.getRefuAmount(), 1000);
    EXPECT_TRUE(refinery.inputSlot().isEmpty());
    EXPECT_EQ(100000 - cell().charge - refinery.getEnergy(), 30000);
}

TEST_F(UraniumRefineryTest, WorksAtExactlyTheLimitAndStopsAboveItKeepingProgress)
{
    MUraniumRefinery& refinery = placeRefinery();
    refinery.inputSlot() = dust(2);
    // Enough for 20 ticks at 50, so energy is not what decides in the first ten or in the blocked
    // one.
    refinery.getComponent<ElectricComponent>().addEnergy(1000);
    fluid(refinery).addFluid("main:refu", 19000);
    run(refinery, 10);
    EXPECT_EQ(refinery.getProgress(), 10);

    // 19501 + 500 would be 20001, one above the limit. The refinery then waits with its progress
    // kept and its working bit off.
    fluid(refinery).addFluid("main:refu", 501);
    run(refinery, 1);
    EXPECT_EQ(refinery.getProgress(), 10);
    EXPECT_EQ(metaAt(at), 0);

    // 19500 + 500 comes to exactly 20000, which is allowed. The ten ticks done earlier count, so
    // 290 more finish the dust.
    fluid(refinery).drainFluid("main:refu", 1);
    // Ten ticks have left 500 in the buffer, but the other 290 cost 14500, so a cell has to supply
    // the rest.
    cell().charge = 100000;
    refinery.rechargeSlot() = ItemStack(cell(), 1);
    run(refinery, 290);
    EXPECT_EQ(refinery.getRefuAmount(), 20000);
    EXPECT_EQ(refinery.getProgress(), 0);
    // With the store full the second dust is not begun: no progress is made and the stack keeps
    // its count.
    run(refinery, 1);
    EXPECT_EQ(refinery.getProgress(), 0);
    EXPECT_EQ(refinery.inputSlot().count, 1);
}

TEST_F(UraniumRefineryTest, TakingTheDustResetsProgressButLackingEnergyKeepsIt)
{
    MUraniumRefinery& refinery = placeRefinery();
    refinery.inputSlot() = dust(1);
    // 149 pays for two ticks and leaves 49, one short of a third.
    refinery.getComponent<ElectricComponent>().addEnergy(149);
    run(refinery, 3);
    EXPECT_EQ(refinery.getProgress(), 2);
    EXPECT_EQ(refinery.getEnergy(), 49);
    EXPECT_EQ(metaAt(at), 0);

    // 49 + 1 is exactly the price of a tick, so the work goes on from 2 and does not start over.
    refinery.getComponent<ElectricComponent>().addEnergy(1);
    run(refinery, 1);
    EXPECT_EQ(refinery.getProgress(), 3);

    // Ore is no dust, so the next update drops the progress. The buffer is empty by now, which
    // alone would have kept it, as the third tick showed.
    refinery.inputSlot() = ItemStack("main:testOre", 1);
    run(refinery, 1);
    EXPECT_EQ(refinery.getProgress(), 0);
}

TEST_F(UraniumRefineryTest, TheCentrifugesFollowOnlyTheTicksInWhichTheWorkingStateChanges)
{
    // Orientation 2 looks into -y: the centrifuges stand 2, 3 and 4 cells south.
    MUraniumRefinery& refinery = placeRefinery(2);
    const glm::ivec3 centrifuges[] = { at - glm::ivec3(0, 2, 0), at - glm::ivec3(0, 3, 0), at - glm::ivec3(0, 4, 0) };
    // Meta 7 is neither the 1 nor the 0 that the refinery writes, so each write can be seen.
    for (const glm::ivec3 cell : centrifuges)
        world->setBlockAt(cell, "main:testStone", 7, false);
    refinery.inputSlot() = dust(1);
    refinery.getComponent<ElectricComponent>().addEnergy(1000);

    run(refinery, 1);
    // Working adds 4 to orientation 2.
    EXPECT_EQ(metaAt(at), 6);
    for (const glm::ivec3 cell : centrifuges)
        EXPECT_EQ(metaAt(cell), 1);

    // A value put in by hand stays through a second working tick, because the centrifuges are
    // written only when the work starts or stops.
    world->setBlockMeta(centrifuges[1], 5, false);
    run(refinery, 1);
    EXPECT_EQ(metaAt(centrifuges[1]), 5);

    // Without dust the work stops in the next tick. That is a change again, so all three
    // centrifuges are written, also the one set to 5.
    refinery.inputSlot() = ItemStack();
    run(refinery, 1);
    EXPECT_EQ(metaAt(at), 2);
    for (const glm::ivec3 cell : centrifuges)
        EXPECT_EQ(metaAt(cell), 0);
}

TEST_F(UraniumRefineryTest, SlotsTakeDustAndEnergyItemsFromBeltsAndGiveThemBackInOrder)
{
    MUraniumRefinery& refinery = placeRefinery();
    // Each slot takes only its own sort of item, and an empty stack is allowed in both, so that a
    // slot can be cleared.
    const struct {
        int slot;
        ItemStack stack;
        bool allowed;
    } cases[] = { { 0, dust(3), true }, { 0, ItemStack("main:testOre", 1), false }, { 0, ItemStack(cell(), 1), false },
        { 1, ItemStack(cell(), 1), true }, { 1, dust(1), false }, { 0, ItemStack(), true }, { 1, ItemStack(), true } };
    for (const auto& entry : cases)
        EXPECT_EQ(refinery.isAllowedStackInSlot(entry.slot, entry.stack), entry.allowed) << entry.slot;
    EXPECT_EQ(refinery.getNumSlots(), 2);
    EXPECT_TRUE(refinery.getStackInSlot(2).isEmpty());
    // An index outside the slots is ignored; the five dust delivered below are later the whole
    // count of the input.
    refinery.setStackInSlot(-1, dust(1));

    ItemStack ore("main:testOre", 2);
    // The stack is passed by reference and what is left in it was not taken. Ore fits neither
    // slot, so both pieces stay.
    refinery.onItemStackEntering(Side::North, ore);
    EXPECT_EQ(ore.count, 2);
    ItemStack delivered = dust(5);
    refinery.onItemStackEntering(Side::North, delivered);
    EXPECT_TRUE(delivered.isEmpty());
    ItemStack energy(cell(), 1);
    refinery.onItemStackEntering(Side::Top, energy);
    EXPECT_TRUE(energy.isEmpty());
    EXPECT_EQ(refinery.inputSlot().count, 5);
    EXPECT_EQ(refinery.rechargeSlot().item, &cell());

    EXPECT_TRUE(refinery.canConnectExtractor(Side::West));
    CompleteItemFilter any;
    // One item leaves at a time. The dust slot comes first, and the energy item is given out only
    // once there is no dust.
    ItemStack first = refinery.tryExtractItem(Side::West, any, 0);
    EXPECT_EQ(first.item->getId(), "main:uraniumDust");
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(refinery.inputSlot().count, 4);
    refinery.inputSlot() = ItemStack();
    EXPECT_EQ(refinery.tryExtractItem(Side::West, any, 0).item, &cell());
    EXPECT_TRUE(refinery.tryExtractItem(Side::West, any, 0).isEmpty());
}

TEST_F(UraniumRefineryTest, RefinedUraniumLeavesOnEverySideAndNothingEnters)
{
    MUraniumRefinery& refinery = placeRefinery();
    for (const Side side : Side::all) {
        EXPECT_TRUE(refinery.canConnectFluidPipe(side));
        EXPECT_TRUE(refinery.canConnectElectricWire(side));
        EXPECT_FALSE(refinery.canDrainEnergyFromSide(side));
        EXPECT_EQ(fluid(refinery).getDefaultFluidOnSide(side), "main:refu");
        // The largest int32 means that the side sets no cap of its own; the refinery is still
        // empty here.
        EXPECT_EQ(refinery.getMaxFluidToRelease(side, "main:refu"), 2147483647);
        EXPECT_EQ(refinery.getMaxFluidToRelease(side, "main:water"), 0);
        EXPECT_EQ(refinery.getMaxFluidToAccept(side, "main:refu"), 0);
    }
}

TEST_F(UraniumRefineryTest, SavesSlotsThenProgressAndKeepsWhatAStrangeStateCannotGive)
{
    MUraniumRefinery& refinery = placeRefinery();
    refinery.getComponent<ElectricComponent>().addEnergy(1000);
    refinery.inputSlot() = dust(1);
    run(refinery, 7);
    // The dust is taken out without another update, so the progress of 7 is still there, and the
    // empty slot keeps the state at ten bytes.
    refinery.inputSlot() = ItemStack();
    const std::vector<uint8_t> idle
        = machineState(placeMachine<MUraniumRefinery>({ 2, 2, 2 }, "main:testUraniumRefinery"));
    // The stack count 2 in four bytes, low byte first, one zero byte for each empty stack, then
    // four bytes of progress.
    EXPECT_EQ(idle, (std::vector<uint8_t> { 2, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));

    std::vector<uint8_t> saved = machineState(refinery);
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - 4, saved.end()), (std::vector<uint8_t> { 7, 0, 0, 0 }));
    auto& loaded = placeMachine<MUraniumRefinery>({ 4, 4, 4 }, "main:testUraniumRefinery");
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_EQ(loaded.getProgress(), 7);

    // The first has three of the four progress bytes. In the second 0x2C + 256 = 300, at which a
    // dust would already be finished, so 299 is the most a saved progress can be. The third reads
    // as -1. Each leaves the progress at the new refinery's 0.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } strange[] = {
        { "progress cut short", { 2, 0, 0, 0, 0, 0, 9, 0, 0 } },
        { "progress of a finished dust", { 2, 0, 0, 0, 0, 0, 0x2C, 1, 0, 0 } },
        { "negative progress", { 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF } },
    };
    for (const auto& entry : strange) {
        auto& fresh = placeMachine<MUraniumRefinery>({ 6, 6, 6 }, "main:testUraniumRefinery");
        fresh.deserializeState(entry.bytes.data(), entry.bytes.size());
        EXPECT_EQ(fresh.getProgress(), 0) << entry.what;
        EXPECT_EQ(fresh.getNumSlots(), 2) << entry.what;
        // Clearing the cell makes the next entry start with a new refinery, so nothing carries
        // over from the entry before.
        world->setBlockAt({ 6, 6, 6 }, "main:air", 0, true);
    }

    // A list of three stacks is passed over; the slots keep what they hold and progress is read.
    const std::vector<uint8_t> threeSlots { 3, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0 };
    // Four dust and the progress of 7 loaded above make both results visible: the slots stay as
    // they are, the progress becomes 9.
    loaded.inputSlot() = dust(4);
    loaded.deserializeState(threeSlots.data(), threeSlots.size());
    EXPECT_EQ(loaded.inputSlot().count, 4);
    EXPECT_EQ(loaded.getProgress(), 9);
}

TEST_F(FramedRefineryTest, WorksOnEnergyFromTheFramesPortAndKeepsAtMostATickOfItInReserve)
{
    openLoaded();
    const glm::ivec3 casing = origin + glm::ivec3(1, 0, 0);
    world->setBlockAt(casing, "main:steelCasing", 0, true);
    world->setBlockAt(origin, "main:testFramedRefinery", 0, true);
    auto& refinery = dynamic_cast<MUraniumRefinery&>(*world->getMachine(origin));
    refinery.inputSlot() = ItemStack("main:uraniumDust", 1);
    holdScrewdriver();
    // Puts the port on the casing's east face, once both blocks stand. The cable laid below starts
    // in the cell next to it.
    use(casing, Side::East);
    wiringTest::ElectricMachine& generator = placeElectric(casing + glm::ivec3(4, 0, 0));
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(5000);
    layCable(line(casing + glm::ivec3(1, 0, 0), { 1, 0, 0 }, 3));
    for (int i = 0; i < 4; ++i)
        world->update();
    // How many of the four updates already work depends on when the energy arrives, so the test
    // asks only that some do.
    EXPECT_GT(refinery.getProgress(), 0);
    EXPECT_LE(refinery.getEnergy(), MUraniumRefinery::energyTarget);
    // Each tick of progress costs 50, so generator, buffer and spent energy together must give the
    // 5000 put in, however many ticks have run.
    EXPECT_EQ(generator.electric().getEnergy() + refinery.getEnergy() + 50 * refinery.getProgress(), 5000);
    // Orientation 0 with the working bit set.
    EXPECT_EQ(metaAt(origin), 4);
}

} // namespace quarrytide
