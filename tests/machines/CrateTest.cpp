/*
 * Runs a crate and an incinerator in a test world and checks them through their slots, their
 * energy and the sounds they record. The fixture places the crate, and its extraction helper turns
 * each extraction into a slot number, so a test can state the search order as a list. The crate
 * tests follow items in by the manager or a direct call, out by mode and filter, and through saved
 * bytes into a second crate. The incinerator is checked without energy first, because adding
 * energy changes what it does with a stack.
 */
#include "machines/LogisticsWorldFixture.h"

#include "items/ItemFilter.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
// The expected sound strings spell these coordinates out, so moving a machine means editing them
// too.
constexpr glm::ivec3 cratePos { 4, 4, 1 };
constexpr glm::ivec3 incineratorPos { 8, 4, 1 };

class Crate : public LogisticsWorldFixture {
protected:
    MCrate& crate() { return placeMachine<MCrate>(cratePos, "main:testCrate"); }

    // The slots from which successive extractions take, -1 for an empty answer.
    static std::vector<int> extractionSlots(MCrate& crate, ItemFilter& filter, unsigned mode, int times)
    {
        // The crate does not report the slot it used, so the counts before and after each
        // extraction are compared.
        std::vector<int> taken;
        for (int time = 0; time < times; ++time) {
            std::vector<int> before;
            for (int slot = 0; slot < crate.getNumSlots(); ++slot)
                before.push_back(crate.getStackInSlot(slot).count);
            const ItemStack item = crate.tryExtractItem(Side::West, filter, mode);
            int from = -1;
            for (int slot = 0; slot < crate.getNumSlots(); ++slot) {
                if (crate.getStackInSlot(slot).count != before[static_cast<size_t>(slot)])
                    from = slot;
            }
            // An answer and a changed slot must go together: one item if some count changed, none
            // otherwise.
            EXPECT_EQ(item.count, from < 0 ? 0 : 1);
            taken.push_back(from);
        }
        return taken;
    }
};
} // namespace

TEST_F(Crate, AlternatingModeTakesSlotsInTurnAndFrontModeStaysOnTheFirst)
{
    MCrate& store = crate();
    store.setStackInSlot(2, pebbles(10));
    store.setStackInSlot(5, pebbles(10));
    CompleteItemFilter all;
    // After slot 2 the search resumes at 3 and finds 5, then resumes at 6 and wraps round to 2.
    // The last take, from 5, leaves the next slot at 6.
    EXPECT_EQ(extractionSlots(store, all, MCrate::alternatingMode, 4), (std::vector<int> { 2, 5, 2, 5 }));
    EXPECT_EQ(store.getNextSlot(), 6u);
    EXPECT_EQ(extractionSlots(store, all, MCrate::frontMode, 3), (std::vector<int> { 2, 2, 2 }));
    // Any other mode searches from the front.
    EXPECT_EQ(extractionSlots(store, all, 7, 1), (std::vector<int> { 2 }));

    EmptyItemFilter none;
    EXPECT_EQ(extractionSlots(store, none, MCrate::alternatingMode, 1), (std::vector<int> { -1 }));
    // Still 6: neither the front searches, which took from slot 2, nor the search that found
    // nothing moved it.
    EXPECT_EQ(store.getNextSlot(), 6u);

    std::vector<IBeltMachine::ExtractionModeSpec> modes;
    store.getExtractionModes(Side::Top, modes);
    EXPECT_EQ(modes,
        (std::vector<IBeltMachine::ExtractionModeSpec> {
            { 0, "First item from the front" }, { 1, "From alternating slots" } }));
    EXPECT_TRUE(store.canConnectExtractor(Side::Bottom));
}

TEST_F(Crate, StoresWholeStacksWithTheSoundAndRefusesWhenFull)
{
    MCrate& store = crate();
    for (int slot = 0; slot < MCrate::slotCount; ++slot)
        store.setStackInSlot(slot, ItemStack(pebble(), 256));
    // Slots 0 to 58 are full of pebbles, so the stones can go only into the last one.
    store.setStackInSlot(59, ItemStack());

    ItemStack stones = stoneItems(3);
    manager().tryInsertInto(cratePos, Side::East, stones);
    EXPECT_TRUE(stones.isEmpty());
    EXPECT_EQ(store.getStackInSlot(59).count, 3);
    EXPECT_EQ(sounds(), (std::vector<std::string> { "crateItemDrop at 4 4 1" }));

    // Full of other kinds: a pebble finds no room, the caller keeps it, nothing sounds.
    store.setStackInSlot(59, stoneItems(256));
    // The 59 pebble slots refuse it as well, because each already holds 256.
    ItemStack pebble = pebbles(1);
    store.onItemStackEntering(Side::West, pebble);
    EXPECT_EQ(pebble.count, 1);
    // The record still holds the sound of the stones, so a count of one means the refusal added
    // none.
    EXPECT_EQ(sounds().size(), 1u);
}

TEST_F(Crate, StateKeepsSlotsAndNextSlotAndRefusesAListOfAnotherLength)
{
    MCrate& store = crate();
    store.setStackInSlot(3, pebbles(7));
    store.setStackInSlot(5, pebbles(1));
    CompleteItemFilter all;
    // Takes one of the seven pebbles in slot 3, which leaves 6 there and moves the next slot to 4.
    store.tryExtractItem(Side::West, all, MCrate::alternatingMode);
    std::vector<uint8_t> state;
    store.serializeState(state);

    MCrate& copy = placeMachine<MCrate>(cratePos + glm::ivec3(2, 0, 0), "main:testCrate");
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getStackInSlot(3).count, 6);
    EXPECT_EQ(copy.getNextSlot(), 4u);

    // A list of 2 slots keeps the 60 constructed ones, with one warning; nextSlot still reads.
    std::vector<uint8_t> shortList;
    serializeInto(shortList, std::vector<ItemStack> { pebbles(1), pebbles(2) }, uint32_t { 9 });
    MCrate& damaged = placeMachine<MCrate>(cratePos + glm::ivec3(4, 0, 0), "main:testCrate");
    CaptureStdout capture;
    damaged.deserializeState(shortList.data(), shortList.size());
    // Flushed before the capture ends, so that the warning is in the captured text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;
    EXPECT_EQ(damaged.getNumSlots(), 60);
    EXPECT_TRUE(damaged.getStackInSlot(0).isEmpty());
    // The 9 stands behind the refused list, so reading must still step over the list's bytes to
    // reach it.
    EXPECT_EQ(damaged.getNextSlot(), 9u);

    // Indexes outside the slots read empty and write nothing.
    damaged.setStackInSlot(60, pebbles(1));
    damaged.setStackInSlot(-1, pebbles(1));
    EXPECT_TRUE(damaged.getStackInSlot(60).isEmpty());
    EXPECT_TRUE(damaged.getStackInSlot(-1).isEmpty());
}

TEST_F(Crate, IncineratorDestroysAWholeStackForTenJoulesAndWithoutThemLeavesItOnTheBelt)
{
    MIncinerator& incinerator = placeMachine<MIncinerator>(incineratorPos, "main:testIncinerator");
    EXPECT_TRUE(incinerator.canConnectElectricWire(Side::Bottom));
    EXPECT_FALSE(incinerator.canConnectElectricWire(Side::West));
    // Checked before any energy is added; afterwards the stack would be destroyed.
    EXPECT_TRUE(conveyorHoldsItemAt(incineratorPos, Side::West));
    EXPECT_TRUE(sounds().empty());

    electric(incinerator).addEnergy(15);
    ItemStack stack = pebbles(64);
    incinerator.onItemStackEntering(Side::West, stack);
    EXPECT_TRUE(stack.isEmpty());
    // The price is per stack, not per item: 15 less 10 leaves 5, though 64 pebbles went.
    EXPECT_EQ(electric(incinerator).getEnergy(), 5);
    EXPECT_EQ(sounds(), (std::vector<std::string> { "incinerate at 8 4 1" }));
}

} // namespace quarrytide
