/*
 * Checks how running shoes wear out: each tick of use gives acceleration and is counted in the
 * stack's state, until the running time of 5184000 ticks is spent. That is 24 hours at 60 ticks a
 * second. Most tests set the wear through the shoes' own decoder, then look at the ticks left, the
 * tool tip and the recorded drawing.
 */
#include "items/Shoes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EquipmentTestKinds.h"
#include "RecordingPainter.h"
#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "storage/Serialization.h"

namespace quarrytide::shoesTest {

using namespace equipmentTest;
// Named here, since other item tests bring a kinds() of their own into the enclosing namespace.
using equipmentTest::kinds;

Shoes& shoes() { return kinds().runningShoes; }

// Shoes whose count of ticks run a test may set to anything.
class SettableShoes : public Shoes {
public:
    // A running time of just 10 ticks makes values on both sides of it easy to set.
    SettableShoes()
        : Shoes("main:settableShoes", "Settable Shoes", testItemMaterial(), 10, 0.5f)
    {
    }
    using Shoes::getState;
};

// Running shoes that have been run in for the ticks, through their own decoder.
ItemStack shoesRunFor(int ticks)
{
    // Encodes the ticks as the shoes' stored state and decodes them into a new stack. The decoder
    // limits them, so -7 gives unworn shoes and 9999999 fully worn ones.
    std::vector<uint8_t> bytes;
    serializeInto(bytes, int32_t { ticks });
    ItemStack stack(shoes(), 1);
    shoes().deserializeState(bytes.data(), bytes.size(), stack);
    return stack;
}

TEST(Shoes, GiveTheirAccelerationForTheWholeRunningTimeThenNothing)
{
    ItemStack stack(shoes(), 1);
    EXPECT_FLOAT_EQ(shoes().generateAcceleration(stack), 0.03f);
    EXPECT_EQ(shoes().getTicksLeft(stack), 5184000 - 1);
    // Starts at 1 because the call above already used a tick. The loop ends at the first call that
    // gives anything else, which is not counted.
    int givingTicks = 1;
    while (shoes().generateAcceleration(stack) == 0.03f)
        ++givingTicks;
    EXPECT_EQ(givingTicks, 5184000);
    EXPECT_EQ(shoes().getTicksLeft(stack), 0);
    EXPECT_EQ(shoes().generateAcceleration(stack), 0.0f);
    EXPECT_EQ(shoes().getTicksLeft(stack), 0);

    // Spent at or beyond the running time, never by an exact match only.
    static SettableShoes settable;
    ItemStack beyond(settable, 1);
    settable.getState(beyond) = 12;
    EXPECT_EQ(settable.generateAcceleration(beyond), 0.0f);
    // A spent pair no longer counts, so the state stays at 12.
    EXPECT_EQ(settable.getState(beyond), 12);
    EXPECT_EQ(settable.getTicksLeft(beyond), 0);
    settable.getState(beyond) = -3;
    // A negative count reads as unworn: 10 ticks left, not 13.
    EXPECT_EQ(settable.getTicksLeft(beyond), 10);
}

TEST(Shoes, DecodedTicksStayWithinTheRunningTime)
{
    ItemStack runIn = shoesRunFor(100);
    EXPECT_EQ(shoes().getTicksLeft(runIn), 5184000 - 100);
    ItemStack negative = shoesRunFor(-7);
    EXPECT_EQ(shoes().getTicksLeft(negative), 5184000);
    ItemStack worn = shoesRunFor(9999999);
    EXPECT_EQ(shoes().getTicksLeft(worn), 0);
    EXPECT_EQ(shoes().generateAcceleration(worn), 0.0f);
    std::vector<uint8_t> bytes;
    shoes().serializeState(bytes, worn);
    // What is written back is the limited count, not the 9999999 that was read.
    EXPECT_EQ(bytes, serialize(int32_t { 5184000 }));

    // Two bytes are too few for the four of an int32_t; the decoder then returns 0 and the stack
    // stays unworn.
    const uint8_t cut[] = { 1, 2 };
    ItemStack stack(shoes(), 1);
    EXPECT_EQ(shoes().deserializeState(cut, sizeof(cut), stack), 0u);
    EXPECT_EQ(shoes().getTicksLeft(stack), 5184000);
}

TEST(Shoes, ToolTipAndWearBarShowTheRunningLeftInTheToolColours)
{
    struct Case {
        int ticksLeft;
        glm::vec4 color;
        int barWidth;
        const char* timeLeft;
    };
    // The colour changes just at half (2592000) and at a fifth (1036800) of the running time, so
    // each limit is tried with one tick more as well. The bar is 8 pixels times the share left,
    // rounded down: 1036801 ticks give 1.6, hence 1.
    const Case cases[] = {
        { 5184000, Color::toolUsesLeftHigh, 8, "24h:00m:00s" },
        { 2592001, Color::toolUsesLeftHigh, 4, "12h:00m:00s" },
        { 2592000, Color::toolUsesLeftMedium, 4, "12h:00m:00s" },
        { 1036801, Color::toolUsesLeftMedium, 1, "4h:48m:00s" },
        { 1036800, Color::toolUsesLeftLow, 1, "4h:48m:00s" },
        { 3661 * 60, Color::toolUsesLeftLow, 0, "1h:01m:01s" },
        { 0, Color::toolUsesLeftLow, 0, "0h:00m:00s" },
    };
    for (const Case& test : cases) {
        ItemStack stack = shoesRunFor(5184000 - test.ticksLeft);
        ToolTip tip;
        shoes().getExtraToolTipLines(stack, tip);
        EXPECT_EQ(tip.getLines(), std::vector<std::string> { "Running left: " + colorstr(test.color) + test.timeLeft })
            << test.ticksLeft;
        EXPECT_EQ(shoes().getWearBarWidth(test.ticksLeft), test.barWidth) << test.ticksLeft;
    }

    // Half the running time left: a 4-pixel bar in the medium colour on the icon's bottom row.
    RecordingPainter painter;
    ItemStack halfWorn = shoesRunFor(2592000);
    shoes().draw(painter, 10, 20, halfWorn);
    // A full 8-pixel strip goes down first and the coloured part over it; the row is 20 + 7 = 27.
    EXPECT_EQ(painter.lines,
        (std::vector<std::string> { "color 1", "material 10 20", "color 0", "rect 10 27 8 1",
            formatString("color $+", Color::toolUsesLeftMedium.r), "rect 10 27 4 1" }));

    // Unworn shoes draw no bar, and drawing gives them no state.
    for (ItemStack unworn : { ItemStack(shoes(), 1), shoesRunFor(0) }) {
        RecordingPainter plain;
        // Noted before drawing, as the two stacks come about differently: one is new, the other
        // decoded from 0 ticks.
        const bool hadState = unworn.state != nullptr;
        shoes().draw(plain, 0, 0, unworn);
        EXPECT_EQ(plain.lines, (std::vector<std::string> { "color 1", "material 0 0" }));
        EXPECT_EQ(unworn.state != nullptr, hadState);
    }
    ItemStack fresh(shoes(), 1);
    EXPECT_EQ(shoes().getDisplayName(fresh), "Running Shoes");
    EXPECT_EQ(shoes().getMaxStackSize(), 1);
}

} // namespace quarrytide::shoesTest
