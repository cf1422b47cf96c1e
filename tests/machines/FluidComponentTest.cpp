// The fluid component: the machine's own draining, the network's pulls and pushes bounded by the
// machine's limits, capsules filled and emptied, and its state entry.

#include "machines/MachineComponentFixture.h"

namespace quarrytide {

using namespace machineTest;
using wiringTest::FluidMachine;

namespace {
using FluidComponentTest = MachineComponentFixture;

// Moves fluid in and out of a placed machine's component by each of its routes and checks the
// amounts returned against the amounts left in its fluid map. The machine's acceptLimit and
// releaseLimit are set between calls, so one test can watch the same request being cut down and
// then let through. Network pulls and capsule fills erase an entry that reaches 0, while the
// machine's own drain keeps it, and the saved state carries that difference. The state begins with
// the port mask, followed by the fluid map and the default fluid of each side, which is the layout
// that the hand-built states use.
std::vector<uint8_t> savedState(FluidComponent& fluid)
{
    std::vector<uint8_t> out;
    fluid.serializeState(out);
    return out;
}
} // namespace

TEST_F(FluidComponentTest, PullingEverythingRemovesTheEntryButDrainingKeepsItAtZero)
{
    openLoaded();
    FluidMachine& machine = placeFluid({ 1, 1, 1 });
    FluidComponent& fluid = machine.fluid();
    fluid.addFluid("main:oil", 30);
    fluid.addFluid("main:water", 20);

    EXPECT_EQ(fluid.pullFluid(Side::Top, "main:lava", 10), 0);
    machine.releaseLimit = 12;
    // The smallest of request, limit and content wins: 12 of 100, 12 and 30 here, then 18 of 100,
    // 1000 and the remaining 18.
    EXPECT_EQ(fluid.pullFluid(Side::Top, "main:oil", 100), 12);
    machine.releaseLimit = 1000;
    EXPECT_EQ(fluid.pullFluid(Side::Top, "main:oil", 100), 18);
    EXPECT_FALSE(fluid.getFluids().contains("main:oil"));

    EXPECT_EQ(fluid.drainFluid("main:lava", 5), 0);
    // The request for 50 gets the 20 held, and the entry stays behind with 0.
    EXPECT_EQ(fluid.drainFluid("main:water", 50), 20);
    EXPECT_EQ(fluid.getFluids(), (std::unordered_map<std::string, int32_t> { { "main:water", 0 } }));
    // The zero entry is saved.
    std::vector<uint8_t> expected { 0 };
    // The leading byte is the port mask, still 0 because this test runs no world tick after
    // placing the machine. With a single entry the order of the unordered map cannot disturb the
    // comparison.
    serializeInto(expected, fluid.getFluids(), std::array<std::optional<std::string>, 6> {});
    EXPECT_EQ(savedState(fluid), expected);
}

TEST_F(FluidComponentTest, PushingIsBoundedByWhatTheMachineAccepts)
{
    openLoaded();
    FluidMachine& machine = placeFluid({ 1, 1, 1 });
    machine.acceptLimit = 0;
    EXPECT_EQ(machine.fluid().pushFluid(Side::West, "main:oil", 10), 0);
    // A refused push must not leave an entry with 0 behind.
    EXPECT_TRUE(machine.fluid().getFluids().empty());
    machine.acceptLimit = 7;
    EXPECT_EQ(machine.fluid().pushFluid(Side::West, "main:oil", 10), 7);
    // The limit of 7 bounds each push and not the total, so 7 + 3 = 10 ends up in the machine.
    EXPECT_EQ(machine.fluid().pushFluid(Side::West, "main:oil", 3), 3);
    EXPECT_EQ(machine.fluid().getFluidAmount("main:oil"), 10);
}

TEST_F(FluidComponentTest, CapsulesFillTheMachineAndAreFilledFromItWithinItsLimits)
{
    openLoaded();
    FluidMachine& machine = placeFluid({ 1, 1, 1 });
    FluidComponent& fluid = machine.fluid();
    // The test changes and reads the contents through capsule() itself, and the stack made from it
    // follows along.
    ItemStack stack(capsule(), 1);
    ItemStack pebbles(localWorldTest::pebble(), 1);

    // An empty capsule, or a machine that takes none of its fluid, leaves both untouched.
    fluid.refillFrom(stack);
    capsule().fluid = "main:oil";
    capsule().amount = 40;
    machine.acceptLimit = 0;
    fluid.refillFrom(stack);
    fluid.refillFrom(pebbles);
    // The count of calls shows that the capsule was not even asked to give anything, neither when
    // empty nor when the machine accepts 0.
    EXPECT_EQ(capsule().calls, 0);
    EXPECT_TRUE(fluid.getFluids().empty());

    machine.acceptLimit = 25;
    fluid.refillFrom(stack);
    // 25 of the 40 fit the accept limit, and the other 15 stay in the capsule.
    EXPECT_EQ(fluid.getFluidAmount("main:oil"), 25);
    EXPECT_EQ(capsule().amount, 15);

    // Back into the capsule: bounded by the release limit, then by what the machine holds; the
    // entry goes when it reaches 0.
    capsule().room = 100;
    machine.releaseLimit = 10;
    fluid.drainInto(stack, "main:oil");
    EXPECT_EQ(fluid.getFluidAmount("main:oil"), 15);
    machine.releaseLimit = 1000;
    fluid.drainInto(stack, "main:water");
    fluid.drainInto(pebbles, "main:oil");
    // The refill and the first drain make 2. Asking for water that the machine lacks, or filling
    // pebbles, adds no call.
    EXPECT_EQ(capsule().calls, 2);
    fluid.drainInto(stack, "main:oil");
    // The capsule went from 15 to 25 under the limit of 10, and the last 15 bring it to 40.
    EXPECT_EQ(capsule().amount, 40);
    EXPECT_FALSE(fluid.getFluids().contains("main:oil"));
}

TEST_F(FluidComponentTest, TheStateEntryRoundTripsAndOneByteIsOnlyThePortMask)
{
    openLoaded();
    FluidMachine& machine = placeFluid({ 1, 1, 1 });
    machine.fluid().addFluid("main:oil", 1234);
    machine.fluid().setDefaultFluidOnSide(Side::North, "main:oil");
    // The ports join in a world tick, so the state is saved after one: 0x3F has the six low bits
    // set, one for each side.
    world->update();
    const std::vector<uint8_t> state = savedState(machine.fluid());
    ASSERT_EQ(state[0], 0x3F);

    // The copy is read before any tick of its own, so its mask can come from the state alone.
    FluidComponent& copy = placeFluid({ 3, 1, 1 }).fluid();
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getConnectedSides(), 0x3F);
    EXPECT_EQ(copy.getFluidAmount("main:oil"), 1234);
    EXPECT_EQ(copy.getDefaultFluidOnSide(Side::North), std::optional<std::string>("main:oil"));
    EXPECT_EQ(copy.getDefaultFluidOnSide(Side::South), std::nullopt);

    FluidComponent& bare = placeFluid({ 5, 1, 1 }).fluid();
    const uint8_t mask = 0x12;
    // A state of one byte ends after the mask. 0x12 differs from both 0 and the full 0x3F, so
    // neither a default nor a fresh connection could pass for it.
    bare.deserializeState(&mask, 1);
    EXPECT_EQ(bare.getConnectedSides(), 0x12);
    EXPECT_TRUE(bare.getFluids().empty());
    for (const Side side : Side::all)
        EXPECT_EQ(bare.getDefaultFluidOnSide(side), std::nullopt);
}

TEST_F(FluidComponentTest, AStoredAmountBelowZeroIsDropped)
{
    openLoaded();
    FluidMachine& machine = placeFluid({ 1, 1, 1 });
    const std::unordered_map<std::string, int32_t> stored { { "main:oil", INT32_MIN }, { "main:lava", -1 },
        { "main:water", INT32_MAX }, { "main:steam", 0 } };
    std::vector<uint8_t> state { 0 };
    serializeInto(state, stored, std::array<std::optional<std::string>, 6> {});
    machine.fluid().deserializeState(state.data(), state.size());
    // Zero is the boundary and is kept, in line with the entry that a drain leaves at 0. The
    // largest int must also come through unchanged.
    EXPECT_EQ(machine.fluid().getFluids(),
        (std::unordered_map<std::string, int32_t> { { "main:water", INT32_MAX }, { "main:steam", 0 } }));
}

} // namespace quarrytide
