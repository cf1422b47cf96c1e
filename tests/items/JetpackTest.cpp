/*
 * Covers the jetpack as a petrol tank, as an item and as worn equipment. The first tests call it
 * directly on loose stacks: thrust, pushing, pulling, decoding, tool tip and gauge. The later ones
 * put it in a player's worn slots and let the player's update move petrol into it from capsules.
 * Much depends on telling apart a fresh jetpack, which has no state and names no fluid, from one
 * run dry, which is just as empty but still names petrol.
 */
#include "items/Jetpack.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EquipmentTestKinds.h"
#include "RecordingPainter.h"
#include "foundation/Color.h"
#include "storage/Serialization.h"

namespace quarrytide::jetpackTest {

using namespace equipmentTest;
// Named here, since other item tests bring a kinds() of their own into the enclosing namespace.
using equipmentTest::kinds;

Jetpack& jetpack() { return kinds().jetpack; }

// A jetpack that has burnt all its petrol, which it still names.
ItemStack dryJetpack()
{
    // It starts with a single unit so that one thrust empties it.
    ItemStack stack = jetpackWith(1);
    jetpack().generateThrust(stack);
    return stack;
}

TEST(Jetpack, ThrustBurnsOneUnitATickUntilTheTankIsEmpty)
{
    ItemStack stack = jetpackWith(3);
    // Each tick with petrol gives the same 0.013 and burns one unit, so 3 units last three ticks.
    // The call after that returns 0 and must not take the amount below zero.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FLOAT_EQ(jetpack().generateThrust(stack), 0.013f) << "tick " << tick;
    EXPECT_EQ(jetpack().getFluidAmount(stack), 0);
    EXPECT_EQ(jetpack().generateThrust(stack), 0.0f);
    EXPECT_EQ(jetpack().getFluidAmount(stack), 0);
    // Run dry, it still names its petrol.
    EXPECT_EQ(jetpack().getFluidName(stack), "main:petrol");

    // A stack without a state has nothing to burn.
    ItemStack fresh(jetpack(), 1);
    EXPECT_EQ(jetpack().generateThrust(fresh), 0.0f);
}

TEST(Jetpack, TakesOnlyPetrolAndOnlyUpToItsCapacity)
{
    struct Case {
        int held;
        const char* fluid;
        int pushed;
        int accepted;
    };
    // The accepted amount is the smaller of what is pushed and the room left: with 500 held and
    // 20000 pushed that is 10000 - 500 = 9500. Anything but petrol, and a negative push, is
    // accepted as 0.
    const Case cases[] = {
        { 0, "main:petrol", 15000, 10000 },
        { 0, "main:water", 300, 0 },
        { 500, "main:petrol", 20000, 9500 },
        { 500, "main:petrol", 200, 200 },
        { 10000, "main:petrol", 1, 0 },
        // An empty name never fills a fresh tank, though it equals a fresh tank's name.
        { 0, "", 100, 0 },
        { 500, "main:petrol", -40, 0 },
    };
    for (const Case& test : cases) {
        ItemStack stack = jetpackWith(test.held);
        EXPECT_EQ(jetpack().pushFluid(stack, test.fluid, test.pushed), test.accepted)
            << test.held << " + " << test.pushed << " " << test.fluid;
        EXPECT_EQ(jetpack().getFluidAmount(stack), test.held + test.accepted);
    }
    // A refused fluid must not leave its name behind, or the tank would be marked as holding
    // water. The name is set with the first petrol that is taken in, even a single unit.
    ItemStack fresh(jetpack(), 1);
    jetpack().pushFluid(fresh, "main:water", 300);
    EXPECT_EQ(jetpack().getFluidName(fresh), "");
    jetpack().pushFluid(fresh, "main:petrol", 1);
    EXPECT_EQ(jetpack().getFluidName(fresh), "main:petrol");
}

TEST(Jetpack, PullingLowersTheStoreByWhatItGives)
{
    ItemStack stack = jetpackWith(500);
    EXPECT_EQ(jetpack().pullFluid(stack, "main:petrol", 200), 200);
    EXPECT_EQ(jetpack().getFluidAmount(stack), 300);
    EXPECT_EQ(jetpack().pullFluid(stack, "main:water", 50), 0);
    // A negative pull gives 0; carried out as plain arithmetic it would add fuel to the tank.
    EXPECT_EQ(jetpack().pullFluid(stack, "main:petrol", -5), 0);
    EXPECT_EQ(jetpack().getFluidAmount(stack), 300);
    // A pull is limited to the store, so asking for 1000 of 300 gives 300, and the emptied tank
    // still names petrol.
    EXPECT_EQ(jetpack().pullFluid(stack, "main:petrol", 1000), 300);
    EXPECT_EQ(jetpack().getFluidAmount(stack), 0);
    EXPECT_EQ(jetpack().getFluidName(stack), "main:petrol");
    // Worn beside other equipment, it gives them nothing.
    ItemStack full = jetpackWith(10000);
    EXPECT_EQ(jetpack().pullFluidForEquipment(full, "main:petrol", 100), 0);
    EXPECT_EQ(jetpack().getFluidAmount(full), 10000);
}

TEST(Jetpack, DecodedStatesAreBroughtWithinTheTanksLimits)
{
    struct Case {
        const char* fluid;
        int32_t amount;
        const char* expectedFluid;
        int expectedAmount;
    };
    // Two rules apply after decoding. Petrol keeps its name and has its amount brought into 0 to
    // 10000, so -5 becomes 0. Any other name, known or not, clears both name and amount.
    const Case cases[] = {
        { "main:petrol", 4321, "main:petrol", 4321 },
        { "main:petrol", 20000, "main:petrol", 10000 },
        { "main:petrol", -5, "main:petrol", 0 },
        { "main:water", 500, "", 0 },
        { "main:noSuchFluid", 500, "", 0 },
        { "", 700, "", 0 },
    };
    for (const Case& test : cases) {
        std::vector<uint8_t> bytes;
        serializeInto(bytes, std::string(test.fluid), test.amount);
        ItemStack stack(jetpack(), 1);
        // Even a state that is corrected counts as read in full, since a returned 0 means failure.
        EXPECT_EQ(jetpack().deserializeState(bytes.data(), bytes.size(), stack), bytes.size()) << test.fluid;
        EXPECT_EQ(jetpack().getFluidName(stack), test.expectedFluid) << test.fluid << " " << test.amount;
        EXPECT_EQ(jetpack().getFluidAmount(stack), test.expectedAmount) << test.fluid << " " << test.amount;
    }

    // A name whose amount is cut off fails and leaves no fuel behind.
    const uint8_t truncated[] = { 'm', 'a', 'i', 'n', ':', 'w', 'a', 't', 'e', 'r', 0, 0x10, 0 };
    // The name is complete here, but only two of the four amount bytes are present.
    ItemStack stack(jetpack(), 1);
    EXPECT_EQ(jetpack().deserializeState(truncated, sizeof(truncated), stack), 0u);
    EXPECT_EQ(jetpack().getFluidName(stack), "");
    EXPECT_EQ(jetpack().getFluidAmount(stack), 0);
}

TEST(Jetpack, ToolTipMergingAndTheInventoryGauge)
{
    const auto toolTip = [](ItemStack stack) {
        ToolTip tip;
        jetpack().getExtraToolTipLines(stack, tip);
        return tip.getLines();
    };
    EXPECT_EQ(toolTip(jetpackWith(5000)), std::vector<std::string> { "5000/10000 ml Petrol" });
    // Without a fluid there is no name to print, so the line ends with the blank after the unit.
    EXPECT_EQ(toolTip(ItemStack(jetpack(), 1)), std::vector<std::string> { "0/10000 ml " });

    ItemStack emptyOne(jetpack(), 1);
    ItemStack emptyTwo = dryJetpack();
    ItemStack fuelled = jetpackWith(1);
    ItemStack shoes(kinds().runningShoes, 1);
    // Two empty jetpacks may merge although one has no state and the other still names petrol. A
    // single unit of fuel is enough to refuse.
    EXPECT_TRUE(jetpack().canMerge(emptyOne, emptyTwo));
    EXPECT_FALSE(jetpack().canMerge(emptyOne, fuelled));
    EXPECT_FALSE(jetpack().canMerge(emptyOne, shoes));
    EXPECT_EQ(jetpack().getDisplayName(emptyOne), "Jetpack");
    EXPECT_EQ(jetpack().getMaxStackSize(), 1);

    const auto gauge = [](int amount) {
        RecordingPainter painter;
        ItemStack stack = jetpackWith(amount);
        jetpack().draw(painter, 10, 20, stack);
        return painter.lines;
    };
    const std::string fuelColor = formatString("color $+", Color::toolUsesLeftHigh.r);
    // The gauge is 8 pixels high and rounds down: 1249 * 8 / 10000 = 0, while 1250 gives exactly
    // 1. It grows upwards from a fixed bottom at y + 8, so for a height of 1 the bar starts at 20
    // + 8 - 1 = 27.
    EXPECT_EQ(gauge(1249),
        (std::vector<std::string> {
            "color 1", "material 10 20", "color 0", "rect 17 20 1 8", fuelColor, "rect 17 28 1 0" }));
    EXPECT_EQ(gauge(1250).back(), "rect 17 27 1 1");
    EXPECT_EQ(gauge(10000).back(), "rect 17 20 1 8");
    // A negative amount gives height 0 rather than a bar that runs below the gauge.
    EXPECT_EQ(Jetpack::getGaugeHeight(-3), 0);
}

class WornJetpack : public WearerFixture {
protected:
    int fuel(int wornSlot) { return jetpack().getFluidAmount(worn(wornSlot)); }
    int capsuleAmount(int wornSlot) { return kinds().capsule.getFluidAmount(worn(wornSlot)); }
};

TEST_F(WornJetpack, RefuelsFromWornPetrolCapsulesDuringThePlayersUpdate)
{
    // The water sits in the first slot, so the search must pass over it. The jetpack takes only
    // the 1000 it has room for, which leaves 3000 - 1000 = 2000 in the petrol capsule.
    wear(0, capsuleWith("main:water", 3000));
    wear(1, jetpackWith(9000));
    wear(3, capsuleWith("main:petrol", 3000));
    player->update();
    EXPECT_EQ(fuel(1), 10000);
    EXPECT_EQ(capsuleAmount(3), 2000);
    EXPECT_EQ(capsuleAmount(0), 3000);

    // Full, it asks for nothing.
    player->update();
    EXPECT_EQ(capsuleAmount(3), 2000);

    // Beside water only, it keeps what it has.
    wear(1, jetpackWith(9000));
    wear(3, ItemStack());
    player->update();
    EXPECT_EQ(fuel(1), 9000);
    EXPECT_EQ(capsuleAmount(0), 3000);
}

TEST_F(WornJetpack, ANewJetpackNeverDrawsBeforeItsFirstPetrol)
{
    wear(0, ItemStack(jetpack(), 1));
    wear(1, capsuleWith("main:petrol", 3000));
    ASSERT_EQ(worn(0).state, nullptr);
    // The first update gives it its zero state and nothing more.
    player->update();
    EXPECT_NE(worn(0).state, nullptr);
    // The second update matters: by now the jetpack has a state, but one that names no fluid, and
    // it still must not draw from the capsule beside it.
    player->update();
    EXPECT_EQ(fuel(0), 0);
    EXPECT_EQ(capsuleAmount(1), 3000);

    // A jetpack run dry keeps its petrol's name, so it refuels.
    wear(0, dryJetpack());
    player->update();
    // One update moves the capsule's whole 3000, so refuelling is not spread over ticks.
    EXPECT_EQ(fuel(0), 3000);
    EXPECT_EQ(capsuleAmount(1), 0);
}

TEST_F(WornJetpack, TheGaugeReadsThroughTheSlotAndFollowsEveryWriteToIt)
{
    wear(2, jetpackWith(5000));
    const std::optional<int> slot = Jetpack::findWornSlot(*player, worn(2));
    ASSERT_EQ(slot, 2);
    // This stack equals the worn one in content but is a different object. The slot is found by
    // which stack it is, not by what it holds.
    ItemStack elsewhere = jetpackWith(5000);
    EXPECT_EQ(Jetpack::findWornSlot(*player, elsewhere), std::nullopt);

    // The reading is a copy of the values at this moment, so it has to be taken again after each
    // change. The slot number stays usable when the stack in it is replaced, whereas a pointer to
    // the old state would not.
    std::optional<Jetpack::FuelReading> reading = Jetpack::readWornFuel(*player, *slot);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->fluid, "main:petrol");
    EXPECT_EQ(reading->amount, 5000);
    EXPECT_EQ(reading->capacity, 10000);

    jetpack().generateThrust(worn(2));
    EXPECT_EQ(Jetpack::readWornFuel(*player, *slot)->amount, 4999);
    // Writing the slot frees the old state; the gauge reads the new stack's.
    wear(2, jetpackWith(200));
    EXPECT_EQ(Jetpack::readWornFuel(*player, *slot)->amount, 200);
    // A fresh jetpack reads as empty without being given a state by the draw.
    wear(2, ItemStack(jetpack(), 1));
    EXPECT_EQ(Jetpack::readWornFuel(*player, *slot)->amount, 0);
    EXPECT_EQ(worn(2).state, nullptr);

    wear(2, ItemStack(kinds().runningShoes, 1));
    // No reading comes back for another kind of equipment, for an empty slot or for a slot number
    // out of range, so a caller must test the result before using it.
    EXPECT_EQ(Jetpack::readWornFuel(*player, *slot), std::nullopt);
    wear(2, ItemStack());
    EXPECT_EQ(Jetpack::readWornFuel(*player, *slot), std::nullopt);
    EXPECT_EQ(Jetpack::readWornFuel(*player, 4), std::nullopt);
    EXPECT_EQ(Jetpack::readWornFuel(*player, -1), std::nullopt);
}

} // namespace quarrytide::jetpackTest
