/*
 * Pins down what an item stack does by itself: its byte record, extracting, merging and inserting,
 * and how it draws its count. Records are built by hand and decoded from buffers of their exact
 * size, so both the layout and the bounds are checked. Most expectations turn on the maximum stack
 * size, 256 for plain kinds and 1 for those that do not stack. A stack that runs out also loses
 * its kind, so an empty stack has a null item.
 */
#include "items/ItemStack.h"

#include <list>
#include <memory>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "RecordingPainter.h"
#include "items/ItemRegistry.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

using itemTest::kinds;

// The record is the id, a zero byte, the count less one, a four-byte little-endian state length,
// and the state itself. For a stick that is 10 + 1 + 1 + 4 + 1 = 17 bytes, the state being one
// zero byte.
Bytes stickRecord(uint8_t countByte)
{
    Bytes bytes { 'm', 'a', 'i', 'n', ':', 's', 't', 'i', 'c', 'k', 0, countByte, 1, 0, 0, 0, 0 };
    return bytes;
}

// Decodes from a heap block of exactly the given size, so that a read past the end leaves the
// allocation, where a memory checker can catch it; a vector may have spare capacity that hides it.
// Returns the number of bytes used, with 0 for failure.
template <typename T> size_t decodeExact(const Bytes& bytes, T& value)
{
    const auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return deserialize(block.get(), bytes.size(), value);
}
} // namespace

TEST(ItemStack, RecordOfStacks)
{
    EXPECT_EQ(serialize(ItemStack(kinds().stick, 1)), stickRecord(0));
    // Storing the count less one lets a full stack of 256 fit in one byte as 0xFF. Zero items
    // cannot be written that way, so an empty stack is just the terminator of an empty id.
    EXPECT_EQ(serialize(ItemStack(kinds().stick, 256)), stickRecord(0xFF));
    EXPECT_EQ(serialize(ItemStack(kinds().stick, 0)), (Bytes { 0 }));
    EXPECT_EQ(serialize(ItemStack()), (Bytes { 0 }));

    ItemStack decoded;
    EXPECT_EQ(decodeExact(stickRecord(4), decoded), 17u);
    EXPECT_EQ(decoded.item, &kinds().stick);
    EXPECT_EQ(decoded.count, 5);
}

TEST(ItemStack, AnUnknownKindReadsAsEmptyAndTheNextRecordIsRead)
{
    kinds();
    // The state length of 2 is what lets the decoder step over the two 7s without knowing the
    // kind. Were they not skipped, the stick's record after them would be read from the wrong
    // place.
    Bytes bytes { 'm', 'a', 'i', 'n', ':', 'g', 'o', 'n', 'e', 0, 3, 2, 0, 0, 0, 7, 7 };
    const Bytes stick = stickRecord(1);
    bytes.insert(bytes.end(), stick.begin(), stick.end());
    std::vector<ItemStack> stacks;
    // The list starts with its number of stacks as four little-endian bytes.
    Bytes list { 2, 0, 0, 0 };
    list.insert(list.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(decodeExact(list, stacks), list.size());
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_TRUE(stacks[0].isEmpty());
    EXPECT_EQ(stacks[0].item, nullptr);
    EXPECT_EQ(stacks[1].count, 2);
}

TEST(ItemStack, DamagedRecordsFail)
{
    kinds();
    const Bytes noCount { 'm', 'a', 'i', 'n', ':', 's', 't', 'i', 'c', 'k', 0 };
    const Bytes noTerminator { 'm', 'a', 'i', 'n' };
    Bytes shortState = stickRecord(0);
    shortState.pop_back();
    Bytes hugeState = stickRecord(0);
    // Byte 15 is the highest of the four length bytes at 12 to 15, so the announced length becomes
    // 0x80000001. That is far beyond the buffer, and negative if taken as a signed 32-bit number.
    hugeState[15] = 0x80;
    for (const Bytes& bytes : { Bytes {}, noCount, noTerminator, shortState, hugeState }) {
        ItemStack stack(kinds().stick, 3);
        EXPECT_EQ(decodeExact(bytes, stack), 0u);
    }
}

TEST(ItemStack, ContainersOnFailure)
{
    kinds();
    Bytes twoAnnouncedOneGiven { 2, 0, 0, 0 };
    const Bytes stick = stickRecord(0);
    twoAnnouncedOneGiven.insert(twoAnnouncedOneGiven.end(), stick.begin(), stick.end());

    // The two containers differ on failure: the vector keeps the three stacks it had, while the
    // list keeps the stick decoded before the data ran out. A caller must go by the returned 0,
    // not by the contents.
    std::vector<ItemStack> vector(3);
    EXPECT_EQ(decodeExact(twoAnnouncedOneGiven, vector), 0u);
    EXPECT_EQ(vector.size(), 3u);

    std::list<ItemStack> list;
    EXPECT_EQ(decodeExact(twoAnnouncedOneGiven, list), 0u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().item, &kinds().stick);
}

TEST(ItemStack, ExtractOne)
{
    ItemStack sticks(kinds().stick, 3);
    const ItemStack one = sticks.extractOne();
    EXPECT_EQ(one.item, &kinds().stick);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(sticks.count, 2);

    ItemStack last(kinds().stick, 1);
    // Taking the last item clears the kind as well as the count, while the extracted stack still
    // carries it.
    EXPECT_EQ(last.extractOne().count, 1);
    EXPECT_TRUE(last.isEmpty());
    EXPECT_EQ(last.item, nullptr);

    ItemStack pickaxe(kinds().pickaxe, 1);
    const ItemStack taken = pickaxe.extractOne();
    EXPECT_EQ(taken.item, &kinds().pickaxe);
    EXPECT_TRUE(pickaxe.isEmpty());

    ItemStack empty;
    EXPECT_TRUE(empty.extractOne().isEmpty());
}

TEST(ItemStack, MergeTransfers)
{
    // A left merge first fills this stack up to 256: it takes 6 of the 10 and leaves 4 in the
    // hand. Once this stack is full, the same call swaps the two instead, so 256 and 4 change
    // places.
    ItemStack here(kinds().stick, 250);
    ItemStack held(kinds().stick, 10);
    here.leftMergeFrom(held);
    EXPECT_EQ(here.count, 256);
    EXPECT_EQ(held.count, 4);

    here.leftMergeFrom(held);
    EXPECT_EQ(here.count, 4);
    EXPECT_EQ(held.count, 256);

    // With an empty hand, a right merge hands over the larger half: of 5 items, 3 go to the hand
    // and 2 stay.
    ItemStack slot(kinds().stick, 5);
    ItemStack hand;
    slot.rightMergeFrom(hand);
    EXPECT_EQ(slot.count, 2);
    EXPECT_EQ(hand.count, 3);
    EXPECT_EQ(hand.item, &kinds().stick);
}

TEST(ItemStack, InsertFromMovesWhatFits)
{
    struct Case {
        const char* name;
        ItemStack here;
        ItemStack source;
        int insertable;
        int hereAfter;
        int sourceAfter;
    };
    Case cases[] = {
        { "room for 6 of 10", ItemStack(kinds().stick, 250), ItemStack(kinds().stick, 10), 6, 256, 4 },
        { "full", ItemStack(kinds().stick, 256), ItemStack(kinds().stick, 10), 0, 256, 10 },
        { "another kind", ItemStack(kinds().stick, 250), ItemStack(kinds().brick, 10), 0, 250, 10 },
        { "empty takes all", ItemStack(), ItemStack(kinds().brick, 10), 10, 10, 0 },
        { "a single item that does not stack", ItemStack(kinds().pickaxe, 1), ItemStack(kinds().pickaxe, 1), 0, 1, 1 },
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        Item* const sourceKind = test.source.item;
        EXPECT_EQ(test.here.getMaxInsertableFrom(test.source), test.insertable);
        // canMergeFrom answers for the kind alone, not for room: the full stack and the pickaxe
        // both say true although nothing can be inserted. Callers that need to know how much fits
        // must ask getMaxInsertableFrom.
        EXPECT_EQ(test.here.canMergeFrom(test.source), test.here.isEmpty() || test.here.item == sourceKind);
        test.here.insertFrom(test.source);
        EXPECT_EQ(test.here.count, test.hereAfter);
        EXPECT_EQ(test.source.count, test.sourceAfter);
        if (test.sourceAfter == 0) {
            EXPECT_EQ(test.source.item, nullptr);
        }
    }
}

TEST(ItemStack, DecodingClampsTheCountToTheMaximumStackSize)
{
    kinds();
    // The count byte 9 stands for 10 pickaxes, which is cut to the maximum of 1. The record is
    // still used up whole, so whatever follows it would be read from the right place.
    const Bytes pickaxes { 'm', 'a', 'i', 'n', ':', 'p', 'i', 'c', 'k', 'a', 'x', 'e', 0, 9, 1, 0, 0, 0, 0 };
    ItemStack pickaxe;
    EXPECT_EQ(decodeExact(pickaxes, pickaxe), pickaxes.size());
    EXPECT_EQ(pickaxe.count, 1);

    ItemStack battery;
    // 0xFF stands for 256 batteries, again cut to 1. Here the state is four bytes long, holding
    // the int 1.
    const Bytes batteries { 'm', 'a', 'i', 'n', ':', 'b', 'a', 't', 't', 'e', 'r', 'y', 0, 0xFF, 4, 0, 0, 0, 1, 0, 0,
        0 };
    EXPECT_EQ(decodeExact(batteries, battery), batteries.size());
    EXPECT_EQ(battery.count, 1);
}

TEST(ItemStack, DrawShowsTheCountUnlessASingleUnstackableItem)
{
    // A lone stick shows its 1, since its kind stacks, while a lone pickaxe shows no number. The
    // single digit is 6 pixels wide: (20 - 6) / 2 - 6 = 1, hence 101.
    struct Case {
        ItemStack stack;
        std::vector<std::string> lines;
    };
    // The text of 12 is 12 pixels wide: (20 - 12) / 2 - 6 = -2 from x, 9 above y.
    const Case cases[] = {
        { ItemStack(kinds().stick, 12), { "color 1", "material 100 50", "color 1", "text 12 98 41" } },
        { ItemStack(kinds().stick, 1), { "color 1", "material 100 50", "color 1", "text 1 101 41" } },
        { ItemStack(kinds().pickaxe, 1), { "color 1", "material 100 50", "color 1" } },
        { ItemStack(), {} },
    };
    for (const Case& test : cases) {
        RecordingPainter painter;
        ItemStack stack = test.stack;
        stack.draw(painter, 100, 50);
        EXPECT_EQ(painter.lines, test.lines);
    }
}

} // namespace quarrytide
