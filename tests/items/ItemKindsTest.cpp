/*
 * Pins how item kinds store, encode, compare and copy the per-stack state, along with the defaults
 * of plain kinds and the optional interfaces. A stack starts with a null state pointer, and the
 * kind creates the state when something asks for it. The tests therefore check both the values and
 * whether a state came into being. One shared table of kinds and byte strings drives the encoding
 * and round-trip tests, so a changed byte layout shows up there.
 */
#include "items/StatefulItem.h"

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "items/IChemicalReactorComponent.h"
#include "items/IEnergyContainingItem.h"
#include "items/IEquipment.h"
#include "items/ITool.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;
using itemTest::kinds;

Bytes stateBytes(ItemStack& stack)
{
    Bytes bytes;
    // Encoding goes through the stack's own kind, so one helper serves all the state types in the
    // table.
    stack.item->serializeState(bytes, stack);
    return bytes;
}

// The zero state of each of the six instances, and a state of each with its bytes.
struct StateCase {
    const char* name;
    Item& kind;
    Bytes zeroBytes;
    Bytes someBytes;
};

std::vector<StateCase> stateCases()
{
    // Integers are four bytes, low byte first: 0x88, 0x13 is 0x1388 = 5000. Capsule and jetpack
    // states are a NUL-terminated fluid name followed by such an integer, so the zero state takes
    // 1 + 4 = 5 bytes and "oil" with 16 takes 4 + 4 = 8.
    return {
        { "int", kinds().battery, { 0, 0, 0, 0 }, { 0x88, 0x13, 0, 0 } },
        { "unsigned", kinds().fissionCell, { 0, 0, 0, 0 }, { 0xFF, 0xFF, 0xFF, 0xFF } },
        { "tool", kinds().axe, { 0, 0, 0, 0 }, { 7, 0, 0, 0 } },
        { "capsule", kinds().capsule, { 0, 0, 0, 0, 0 }, { 'o', 'i', 'l', 0, 0x10, 0, 0, 0 } },
        { "jetpack", kinds().jetpack, { 0, 0, 0, 0, 0 }, { 'o', 'i', 'l', 0, 0x20, 0, 0, 0 } },
        // A block item without a block writes an empty name.
        { "block", kinds().block, { 0 }, {} },
    };
}
} // namespace

TEST(StatefulItem, AStackWithoutAStateEncodesTheZeroValueAndStaysStateless)
{
    for (const StateCase& test : stateCases()) {
        SCOPED_TRACE(test.name);
        ItemStack stack(test.kind, 1);
        EXPECT_EQ(stateBytes(stack), test.zeroBytes);
        // Encoding must write the zero value without creating a state on the stack.
        EXPECT_EQ(stack.state, nullptr);
    }
}

TEST(StatefulItem, StatesRoundTripAndCopiesAreDeep)
{
    for (const StateCase& test : stateCases()) {
        // An empty byte list marks a kind that has no sample state to decode, here the block item.
        if (test.someBytes.empty())
            continue;
        SCOPED_TRACE(test.name);
        ItemStack stack(test.kind, 1);
        // Decoding returns how many bytes it used, which must be the whole input here; 0 means
        // failure.
        EXPECT_EQ(
            test.kind.deserializeState(test.someBytes.data(), test.someBytes.size(), stack), test.someBytes.size());
        EXPECT_EQ(stateBytes(stack), test.someBytes);

        ItemStack copy = stack;
        // Different pointers with equal contents show that the copy owns its own state, so
        // changing one stack cannot alter the other.
        EXPECT_NE(copy.state, stack.state);
        EXPECT_TRUE(copy == stack);
        // A stack without a state compares like one with the zero state, and so differs from the
        // decoded one.
        ItemStack zero(test.kind, 1);
        EXPECT_FALSE(zero == stack);
    }
}

TEST(StatefulItem, ShortStateBytesFailAndKeepTheState)
{
    // One byte short of the four an int state needs. Decoding reports 0, and an existing value
    // such as 77 survives.
    const Bytes three { 1, 2, 3 };
    ItemStack fresh(kinds().battery, 1);
    EXPECT_EQ(kinds().battery.deserializeState(three.data(), three.size(), fresh), 0u);
    EXPECT_EQ(kinds().battery.getState(fresh), 0);

    ItemStack charged(kinds().battery, 1);
    kinds().battery.getState(charged) = 77;
    EXPECT_EQ(kinds().battery.deserializeState(three.data(), three.size(), charged), 0u);
    EXPECT_EQ(kinds().battery.getState(charged), 77);

    // The name is read before the amount is found missing, and kept.
    const Bytes nameOnly { 'o', 'i', 'l', 0, 1 };
    ItemStack capsule(kinds().capsule, 1);
    EXPECT_EQ(kinds().capsule.deserializeState(nameOnly.data(), nameOnly.size(), capsule), 0u);
    EXPECT_EQ(kinds().capsule.getState(capsule).fluid, "oil");
    // Without a terminating NUL the name has no end, so decoding fails as well.
    const Bytes noNul { 'o', 'i', 'l' };
    EXPECT_EQ(kinds().capsule.deserializeState(noNul.data(), noNul.size(), capsule), 0u);
}

TEST(StatefulItem, ComparingStatelessStacksGivesBothAZeroState)
{
    ItemStack a(kinds().battery, 1);
    ItemStack b(kinds().battery, 1);
    // Comparing has a side effect: both stacks had a null state before and own a zero state
    // afterwards.
    EXPECT_TRUE(kinds().battery.isStateEqual(a, b));
    ASSERT_NE(a.state, nullptr);
    ASSERT_NE(b.state, nullptr);
    EXPECT_EQ(kinds().battery.getState(a), 0);
    EXPECT_EQ(kinds().battery.getState(b), 0);

    // Copying from a stack without a state leaves the destination's own.
    kinds().battery.getState(a) = 5;
    const ItemStack stateless(kinds().battery, 1);
    // The destination is the first argument. A source without a state counts as nothing to copy,
    // not as zero, so the 5 remains.
    kinds().battery.copyState(a, stateless);
    EXPECT_EQ(kinds().battery.getState(a), 5);
}

TEST(StatefulItem, StatefulKindsDoNotStack)
{
    EXPECT_EQ(kinds().battery.getMaxStackSize(), 1);
    EXPECT_EQ(kinds().block.getMaxStackSize(), 256);
    EXPECT_EQ(kinds().stick.getMaxStackSize(), 256);
}

TEST(StatelessItem, StateIsOneZeroByteAndAnyBytesDecode)
{
    ItemStack stick(kinds().stick, 1);
    EXPECT_EQ(stateBytes(stick), Bytes { 0 });
    // The input is not read at all: a null pointer with length 0 still reports one byte used,
    // matching the single byte that encoding writes.
    EXPECT_EQ(kinds().stick.deserializeState(nullptr, 0, stick), 1u);
    EXPECT_EQ(stick.state, nullptr);
}

TEST(ItemStack, RecordOfAnIntState)
{
    ItemStack battery(kinds().battery, 1);
    kinds().battery.getState(battery) = 5000;
    // The record opens with the NUL-terminated id. It ends with the state, 5000 as 0x88, 0x13, 0,
    // 0, and the four bytes before that hold 4, the state's length.
    const Bytes expected { 'm', 'a', 'i', 'n', ':', 'b', 'a', 't', 't', 'e', 'r', 'y', 0, 0, 4, 0, 0, 0, 0x88, 0x13, 0,
        0 };
    EXPECT_EQ(serialize(battery), expected);
}

TEST(Item, DefaultsOfThePlainKind)
{
    ItemStack sticks(kinds().stick, 3);
    ItemStack other(kinds().stick, 200);
    ItemStack bricks(kinds().brick, 3);
    EXPECT_TRUE(kinds().stick.canMerge(sticks, other));
    EXPECT_FALSE(kinds().stick.canMerge(sticks, bricks));

    ItemStack low(kinds().battery, 1);
    ItemStack high(kinds().battery, 1);
    kinds().battery.getState(high) = 9000;
    // Merging by default looks at the kind and not the state, so charges of 0 and 9000 can merge
    // even though such stacks are not equal.
    EXPECT_TRUE(kinds().battery.canMerge(low, high));

    EXPECT_EQ(kinds().stick.getGlowColor(sticks), glm::vec3(0.0f));
    EXPECT_TRUE(kinds().stick.getGrindingOutput(sticks).isEmpty());
    ToolTip toolTip;
    kinds().stick.getExtraToolTipLines(sticks, toolTip);
    EXPECT_TRUE(toolTip.getLines().empty());
    EXPECT_EQ(kinds().stick.getDisplayName(sticks), "Stick");
}

TEST(Item, InterfacesAreFoundByCrossCast)
{
    Item& stick = kinds().stick;
    // Abilities are optional interfaces beside Item. A dynamic_cast from the item to an interface
    // gives null when the kind lacks it, so callers must test the result.
    EXPECT_EQ(dynamic_cast<IEquipment*>(&stick), nullptr);
    EXPECT_EQ(dynamic_cast<ITool*>(&stick), nullptr);
    EXPECT_EQ(dynamic_cast<IEnergyContainingItem*>(&stick), nullptr);
    EXPECT_EQ(dynamic_cast<IChemicalReactorComponent*>(&stick), nullptr);

    Item& shoesKind = kinds().shoes;
    auto* const equipment = dynamic_cast<IEquipment*>(&shoesKind);
    ASSERT_NE(equipment, nullptr);
    ItemStack shoes(shoesKind, 1);
    // These shoes show no map, give no thrust and supply none of the 10 units of fluid asked for.
    EXPECT_EQ(equipment->getMapLevel(), IEquipment::MapLevel::None);
    EXPECT_EQ(equipment->generateThrust(shoes), 0.0f);
    EXPECT_EQ(equipment->pullFluidForEquipment(shoes, "main:water", 10), 0);
}

} // namespace quarrytide
