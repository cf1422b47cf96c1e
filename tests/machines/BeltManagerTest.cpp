/*
 * Steps belts and changes their blocks in a small test world, then checks where items end up,
 * which belts exist and what reaches the machines beside them. Item positions count eighths of a
 * block from the belt's start, so block n of a belt covers 8n to 8n + 7. Placing or clearing a
 * block changes the belt list as a side effect, and the tests read the outcome through belts(),
 * the views and the item entities. The test machines record what enters them in beltHooks, which
 * also sets whether they accept it.
 */
#include "machines/BeltWorldFixture.h"

#include "foundation/Log.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace beltTest;

namespace {
// z = 0 and above is air in the tests' flat world; stone lies below.
constexpr glm::ivec3 origin { 0, 0, 1 };

// The origin has x = 0, so the argument is also the block's x coordinate, as in the expected drop
// positions.
glm::ivec3 east(int blocks) { return origin + glm::ivec3(blocks, 0, 0); }

class BeltAdvance : public BeltWorldFixture { };
class BeltManagerBlocks : public BeltWorldFixture { };
class BeltManagerInsertion : public BeltWorldFixture { };
} // namespace

// The clock counts each step even without items, while version stays at 0 because the belt's
// content did not change.
TEST_F(BeltAdvance, EmptyBeltMovesItsClockOnly)
{
    placeConveyor(origin, Side::East);
    Belt& belt = *belts().front();
    belt.advance(*world);
    belt.advance(*world);
    EXPECT_EQ(belt.time, 2u);
    EXPECT_EQ(belt.version, 0u);
}

// The last position of a 2-block belt is 15, and there the front item is held. The others move one
// eighth per step until they are 4 behind the next item: 9 stops at 11 after two steps, 2 stops at
// 7 after five.
TEST_F(BeltAdvance, HeldFrontItemStaysAndFollowersCloseUpToFourApart)
{
    // A 2-block belt ending against stone: the front item cannot leave.
    placeConveyor(east(0), Side::East);
    placeConveyor(east(1), Side::East);
    place(east(2), "main:testStone", 0);
    Belt& belt = *belts().front();
    ItemStack pebbles(pebble(), 3);
    for (const int32_t at : { 15, 9, 2 })
        belt.tryInsertAt(at, pebbles);
    ASSERT_EQ(positions(belt), (std::vector<int32_t> { 2, 9, 15 }));

    for (int step = 1; step <= 10; ++step) {
        belt.advance(*world);
        // Three insertions made version 3, and each step with a held front item adds one, even
        // steps six to ten, in which nothing moves any more.
        EXPECT_EQ(belt.version, 3u + step);
    }
    EXPECT_EQ(positions(belt), (std::vector<int32_t> { 7, 11, 15 }));
    EXPECT_TRUE(beltWorld().itemEntities().empty());
}

// Position 7 is the last of a 1-block belt, so that item passes to the machine while the other
// moves from 3 to 4 in the same step.
TEST_F(BeltAdvance, FrontItemLeavesIntoTheMachineAtTheEnd)
{
    placeConveyor(east(0), Side::East);
    place(east(1), "main:testBranching", Side::East.value);
    Belt& belt = *belts().front();
    ItemStack pebbles(pebble(), 2);
    belt.tryInsertAt(7, pebbles);
    belt.tryInsertAt(3, pebbles);

    belt.advance(*world);
    EXPECT_EQ(positions(belt), (std::vector<int32_t> { 4 }));
    // Two insertions and one departure; the mere move from 3 to 4 adds nothing.
    EXPECT_EQ(belt.version, 3u);
    ASSERT_EQ(beltHooks.entered.size(), 1u);
    // A belt heading East meets the machine at its West face, and one item goes over per step.
    EXPECT_EQ(beltHooks.entered[0], std::make_pair(Side::West, 1));
}

// While the end block cannot be read, the item has to stay on 7, since nobody can tell yet whether
// air, a machine or stone is there. Once the chunk is loaded and shows air, the item drops at the
// centre of block 16, hence x = 16.5.
TEST_F(BeltAdvance, FrontItemWaitsAtAnEndWhoseChunkIsNotReadyAndDropsOnceItIs)
{
    // The belt ends in the chunk East of the loaded one, which placing the conveyor requests (its
    // neighbours hear of it) and which loads behind the gate.
    const glm::ivec3 last { 15, 0, 1 };
    {
        // The gate holds the loading worker until this scope closes. It has to be gone before
        // loadChunk below, which needs that worker to bring the chunk in.
        WorkerGate gate;
        // The worker must be held before the conveyor requests the chunk; otherwise the chunk
        // could arrive early and the item could drop within the three steps.
        ASSERT_TRUE(gate.waitUntilEntered());
        placeConveyor(last, Side::East);
        Belt& belt = *belts().front();
        ItemStack pebbles(pebble(), 1);
        belt.tryInsertAt(7, pebbles);
        for (int step = 0; step < 3; ++step)
            belt.advance(*world);
        EXPECT_EQ(positions(belt), (std::vector<int32_t> { 7 }));
        EXPECT_TRUE(beltWorld().itemEntities().empty());
    }
    Belt& belt = *belts().front();
    loadChunk(belt.getEndPos());
    belt.advance(*world);
    EXPECT_FALSE(belt.hasItems());
    const auto dropped = beltWorld().itemEntities();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->position, glm::dvec3(16.5, 0.5, 1.5));
}

// A new conveyor joins the belts on both its sides, so the order of placing must not show in the
// result. With 0, 2, 4, 1, 3 there are three 1-block belts at first; block 1 joins two of them and
// block 3 adds the last.
TEST_F(BeltManagerBlocks, FiveConveyorsInAnyOrderMakeOneBeltWithItemsOnTheirBlocks)
{
    const std::vector<std::vector<int>> orders { { 0, 1, 2, 3, 4 }, { 4, 3, 2, 1, 0 }, { 0, 2, 4, 1, 3 },
        { 2, 0, 4, 3, 1 }, { 1, 3, 0, 4, 2 } };
    for (size_t run = 0; run < orders.size(); ++run) {
        SCOPED_TRACE(run);
        // Every run gets its own row, with a free row between it and the one before.
        const glm::ivec3 row = origin + glm::ivec3(0, static_cast<int>(run) * 2, 0);
        for (const int block : orders[run]) {
            placeConveyor(row + glm::ivec3(block, 0, 0), Side::East);
            dropPebbleOn(row + glm::ivec3(block, 0, 0));
        }
        const auto& all = belts();
        // The belts of earlier runs stay in the world, one per run, so this row's belt is the last
        // in the list.
        ASSERT_EQ(all.size(), run + 1);
        const Belt& belt = *all.back();
        EXPECT_EQ(belt.start, row);
        EXPECT_EQ(belt.length, 5u);
        EXPECT_FALSE(belt.operational);
        // Each pebble lies 2 eighths into its own block, and joining must keep it there: block 4
        // gives 4 * 8 + 2 = 34, though its pebble was at 2 if the block began as a belt of its
        // own.
        EXPECT_EQ(positions(belt), (std::vector<int32_t> { 2, 10, 18, 26, 34 }));
    }
    // Joined belts lose their views; every belt that is left has one.
    EXPECT_EQ(beltWorld().views().size(), orders.size());
}

// Items ahead of the gap are counted from their new start: 26 and 34 lose 3 * 8 and become 2 and
// 10. The item at 18 lay on the cleared block and drops at that block's centre.
TEST_F(BeltManagerBlocks, RemovingTheMiddleOfFiveLeavesTwoAndTwoAndDropsItsItems)
{
    for (int block = 0; block < 5; ++block) {
        placeConveyor(east(block), Side::East);
        dropPebbleOn(east(block));
    }
    clear(east(2));

    ASSERT_EQ(belts().size(), 2u);
    const Belt& first = *belts()[0];
    const Belt& second = *belts()[1];
    EXPECT_EQ(first.start, east(0));
    EXPECT_EQ(first.length, 2u);
    EXPECT_EQ(positions(first), (std::vector<int32_t> { 2, 10 }));
    EXPECT_EQ(second.start, east(3));
    EXPECT_EQ(second.length, 2u);
    EXPECT_EQ(positions(second), (std::vector<int32_t> { 2, 10 }));
    EXPECT_TRUE(beltWorld().views().contains(second.id));

    const auto dropped = beltWorld().itemEntities();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->position, glm::dvec3(2.5, 0.5, 1.5));
    EXPECT_EQ(dropped[0]->stack.count, 1);
}

// Clearing the first block moves the start one block on and lowers the remaining position by 8,
// from 10 to 2, so the item stays where it was in the world.
TEST_F(BeltManagerBlocks, RemovingTheEndsShortensAndRemovingAOneBlockBeltDropsEverything)
{
    for (int block = 0; block < 3; ++block) {
        placeConveyor(east(block), Side::East);
        dropPebbleOn(east(block));
    }
    clear(east(2));
    clear(east(0));
    ASSERT_EQ(belts().size(), 1u);
    Belt& belt = *belts().front();
    EXPECT_EQ(belt.start, east(1));
    EXPECT_EQ(belt.length, 1u);
    EXPECT_EQ(positions(belt), (std::vector<int32_t> { 2 }));
    ItemStack more(pebble(), 1);
    // Position 7 is 5 ahead of the item at 2, which is far enough apart, so the belt holds two
    // items when its last block goes.
    belt.tryInsertAt(7, more);
    // The id is copied first because the reference must not be used once the belt has left the
    // list.
    const uint64_t id = belt.id;

    clear(east(1));
    EXPECT_TRUE(belts().empty());
    EXPECT_FALSE(beltWorld().views().contains(id));
    // One item from each cleared end and two from the last block.
    EXPECT_EQ(beltWorld().itemEntities().size(), 4u);
}

// After reopening, the belts come from the saved world and not from placements, yet clearing and
// placing must still find them by block. Clearing block 1 of four leaves a 1-block and a 2-block
// belt; the item on block 3 is then at 8 + 2 = 10.
TEST_F(BeltManagerBlocks, LoadedBeltsAreFoundByTheirBlocks)
{
    for (int block = 0; block < 4; ++block)
        placeConveyor(east(block), Side::East);
    dropPebbleOn(east(3));
    closeWorld();
    openWorld<BeltWorld>();
    loadChunk(origin);
    ASSERT_EQ(belts().size(), 1u);

    clear(east(1));
    ASSERT_EQ(belts().size(), 2u);
    EXPECT_EQ(belts()[1]->start, east(2));
    EXPECT_EQ(positions(*belts()[1]), (std::vector<int32_t> { 10 }));
    placeConveyor(east(4), Side::East);
    EXPECT_EQ(belts()[1]->length, 3u);
}

// A machine's output belt starts on the machine's own block. The conveyor ahead lengthens the East
// belt to 2, while the one behind heads the same way but keeps a belt of its own that ends at the
// machine.
TEST_F(BeltManagerBlocks, ConveyorsInFrontOfAMachineExtendItsBeltAndThoseBehindEndAgainstIt)
{
    // Away from the chunk's edge: every block here lies in the loaded chunk.
    const glm::ivec3 base = east(4);
    place(base, "main:testBranching", Side::East.value);
    auto& machine = machineAt<BranchingMachine>(base);
    // Holding shared pointers keeps all three belts readable after the machine is cleared, so the
    // ids of the removed ones can still be looked up.
    const auto eastBelt = machine.outputBelt(Side::East);
    const auto northBelt = machine.outputBelt(Side::North);
    const auto westBelt = machine.outputBelt(Side::West);
    // Asking again must return the same belt, not create a second one.
    EXPECT_EQ(machine.outputBelt(Side::East), eastBelt);
    EXPECT_TRUE(eastBelt->operational);

    placeConveyor(east(5), Side::East);
    placeConveyor(east(3), Side::East);
    EXPECT_EQ(eastBelt->length, 2u);
    ASSERT_EQ(belts().size(), 4u);
    const Belt& behind = *belts()[3];
    EXPECT_EQ(behind.start, east(3));
    EXPECT_EQ(behind.length, 1u);
    EXPECT_EQ(behind.getEndPos(), base);

    // The machine goes: every belt it sends out loses its first block.
    clear(base);
    // The North and West belts covered nothing but the machine's block and vanish with it. The
    // East belt keeps its conveyor but is no longer operational; with the belt behind, two are
    // left.
    EXPECT_EQ(belts().size(), 2u);
    EXPECT_EQ(eastBelt->start, east(5));
    EXPECT_EQ(eastBelt->length, 1u);
    EXPECT_FALSE(eastBelt->operational);
    EXPECT_FALSE(beltWorld().views().contains(northBelt->id));
    EXPECT_FALSE(beltWorld().views().contains(westBelt->id));
}

// The takeover keeps the belt and moves its start back by one block, so every position rises by 8:
// 2 and 10 become 10 and 18.
TEST_F(BeltManagerBlocks, MachineFacingAConveyorLineTakesItOver)
{
    placeConveyor(east(1), Side::East);
    placeConveyor(east(2), Side::East);
    dropPebbleOn(east(1));
    dropPebbleOn(east(2));
    // Kept so that the comparison below can tell the same belt object from a new one with equal
    // content.
    const std::shared_ptr<Belt> line = belts().front();

    place(origin, "main:testBranching", Side::East.value);
    const auto belt = machineAt<BranchingMachine>(origin).outputBelt(Side::East);
    EXPECT_EQ(belt, line);
    EXPECT_EQ(belt->start, origin);
    EXPECT_EQ(belt->length, 3u);
    EXPECT_TRUE(belt->operational);
    EXPECT_EQ(positions(*belt), (std::vector<int32_t> { 10, 18 }));
}

TEST_F(BeltManagerBlocks, MachineOverAConveyorBeltOfADamagedFileTakesItOverWithAWarning)
{
    // Only a damaged file leaves a conveyor belt starting on a machine's block.
    manager().addBeltSegment(origin, Side::North);
    const std::shared_ptr<Belt> belt = belts().front();
    CaptureStdout capture;
    const auto acquired = manager().acquireOperationalBelt(origin, Side::North);
    // Flushing before the capture ends brings any pending log line into the captured text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(acquired, belt);
    EXPECT_TRUE(belt->operational);
    EXPECT_EQ(belt->start, origin);
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;
    EXPECT_NE(log.find("0 0 1 heading North"), std::string::npos) << log;
}

// One stack runs through the cases, and its count after the refill goes 5, 4, 4, 0, so the
// sections depend on their order.
TEST_F(BeltManagerInsertion, StackGoesToWhatIsAtThePosition)
{
    // Open air: the whole stack drops at the block's centre.
    ItemStack stack(pebble(), 5);
    manager().tryInsertInto(east(3), Side::West, stack);
    EXPECT_TRUE(stack.isEmpty());
    auto dropped = beltWorld().itemEntities();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->stack.count, 5);
    EXPECT_EQ(dropped[0]->position, glm::dvec3(3.5, 0.5, 1.5));

    // Stone fills its cell: the stack stays.
    place(east(9), "main:testStone", 0);
    stack = ItemStack(pebble(), 5);
    manager().tryInsertInto(east(9), Side::Top, stack);
    EXPECT_EQ(stack.count, 5);

    // A belt takes one item 2 eighths into the block, whichever face it comes through.
    placeConveyor(east(5), Side::North);
    placeConveyor(east(5) + glm::ivec3(0, 1, 0), Side::North);
    manager().tryInsertInto(east(5) + glm::ivec3(0, 1, 0), Side::South, stack);
    EXPECT_EQ(stack.count, 4);
    // The insertion names the belt's second block, so 8 + 2.
    EXPECT_EQ(positions(*belts().front()), (std::vector<int32_t> { 10 }));

    // A machine takes what it accepts, through the face named.
    place(east(7), "main:testBranching", 0);
    beltHooks.accepting = false;
    manager().tryInsertInto(east(7), Side::Top, stack);
    EXPECT_EQ(stack.count, 4);
    beltHooks.accepting = true;
    manager().tryInsertInto(east(7), Side::Top, stack);
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(beltHooks.entered.back(), std::make_pair(Side::Top, 4));
    // Still only the stack from the open-air case: stone, belt and machine dropped nothing.
    EXPECT_EQ(beltWorld().itemEntities().size(), 1u);
}

// The reach counts per axis: an owner 7 blocks off on all three axes at once is found, while one 8
// off on x alone is not.
TEST_F(BeltManagerInsertion, CasingHandsTheStackToItsMachineWithinSevenBlocks)
{
    const glm::ivec3 casing { 7, 7, 1 };
    place(casing, "main:testCasing", 0);
    place(casing + glm::ivec3(7, 7, 7), "main:testCasingOwner", 0);
    ItemStack stack(pebble(), 3);
    manager().tryInsertInto(casing, Side::East, stack);
    EXPECT_TRUE(stack.isEmpty());
    ASSERT_EQ(beltHooks.entered.size(), 1u);
    // The casing passes on the face it was given and the whole stack.
    EXPECT_EQ(beltHooks.entered[0], std::make_pair(Side::East, 3));

    // An owner 8 blocks away is out of reach: the casing fills its cell and keeps nothing.
    const glm::ivec3 farCasing { 1, 1, 4 };
    place(farCasing, "main:testCasing", 0);
    // The first owner, at (14, 14, 8), is 13 blocks from this casing on x and y, so it cannot take
    // the stack either.
    place(farCasing + glm::ivec3(8, 0, 0), "main:testCasingOwner", 0);
    stack = ItemStack(pebble(), 3);
    manager().tryInsertInto(farCasing, Side::East, stack);
    EXPECT_EQ(stack.count, 3);
    EXPECT_EQ(beltHooks.entered.size(), 1u);
}

// Any block of a belt will do, here its second. No belt covers east(4), so that call changes
// nothing and the clock ends at 1, not 2.
TEST_F(BeltManagerInsertion, TurningABeltByHandAdvancesTheBeltCoveringTheBlock)
{
    placeConveyor(east(0), Side::East);
    placeConveyor(east(1), Side::East);
    manager().tryAdvanceBelt(east(1));
    manager().tryAdvanceBelt(east(4));
    EXPECT_EQ(belts().front()->time, 1u);
    // The view's copy of the belt has to follow at once, without a separate update.
    EXPECT_EQ(beltWorld().views().at(belts().front()->id).belt.time, 1u);
}

} // namespace quarrytide
