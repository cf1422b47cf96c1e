// The energy items: the battery's store with its limits, tool tip, charge rows, merging, decoding
// and reactor description, and the two cheat batteries that swallow or make energy.

#include <sstream>

#include <gtest/gtest.h>

#include "RecordingPainter.h"
#include "items/Battery.h"
#include "items/BlackHoleBattery.h"
#include "items/CheatBattery.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

// One kind serves every test that asks for it. The charge belongs to the stack, so sharing the
// kind carries nothing from one test to the next.
Battery& battery()
{
    static Battery kind("main:battery");
    return kind;
}

// Goes through pushEnergy, so the store's own limits apply: charged(0) pushes nothing and is as
// good as an empty battery.
ItemStack charged(int joules)
{
    ItemStack stack(battery(), 1);
    battery().pushEnergy(stack, joules);
    return stack;
}

// A count other than one comes back as text, so a wrong number of lines fails the comparison and
// shows itself there, without indexing an empty list.
std::string toolTipOf(ItemStack& stack)
{
    ToolTip tip;
    stack.item->getExtraToolTipLines(stack, tip);
    return tip.getLines().size() == 1 ? tip.getLines()[0] : "lines: " + std::to_string(tip.getLines().size());
}
} // namespace

TEST(Battery, StoresZeroToFiveThousandJoulesAndShowsTheChargeInItsToolTip)
{
    Battery& kind = battery();
    EXPECT_EQ(kind.getMaxStackSize(), 1);
    ItemStack fresh(kind, 1);
    EXPECT_EQ(kind.getDisplayName(fresh), "Battery");
    EXPECT_EQ(toolTipOf(fresh), "0/5000 J");

    ItemStack stack = charged(4000);
    // The result is the amount that went in, not what was left over: with 4000 J stored, just 1000
    // of the 6000 offered fit.
    EXPECT_EQ(kind.pushEnergy(stack, 6000), 1000);
    EXPECT_EQ(kind.getEnergy(stack), 5000);
    EXPECT_EQ(kind.pushEnergy(stack, 1), 0);

    ItemStack low = charged(30);
    EXPECT_EQ(kind.pullEnergy(low, 100), 30);
    EXPECT_EQ(kind.getEnergy(low), 0);
    EXPECT_EQ(kind.pullEnergy(low, 100), 0);

    // Negative amounts move nothing either way, so no charge leaves the range.
    ItemStack mid = charged(1250);
    EXPECT_EQ(kind.pushEnergy(mid, -500), 0);
    EXPECT_EQ(kind.pullEnergy(mid, -500), 0);
    EXPECT_EQ(toolTipOf(mid), "1250/5000 J");
}

TEST(Battery, TheChargeRisesFromTheIconsBottomOneRowPer625Joules)
{
    // A row stands for a full 625 J, rounded down, so 4999 J still shows 7 of the 8 rows. Charges
    // outside the range count as the nearest limit.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 624, 0 }, { 625, 1 }, { 1249, 1 }, { 1250, 2 }, { 4999, 7 },
        { 5000, 8 }, { -1, 0 }, { 90000, 8 } };
    for (const auto& [joules, rows] : cases)
        EXPECT_EQ(Battery::getChargeRows(joules), rows) << joules;

    // The charged icon's bottom rows over the bottom of the cell; none below 625 J.
    const std::pair<int, std::vector<std::string>> drawn[] = {
        { 5000, { "color 1", "material 3 4", "part 0 0 8 8 -> 3 4 8 8" } },
        { 1250, { "color 1", "material 3 4", "part 0 6 8 2 -> 3 10 8 2" } },
        { 624, { "color 1", "material 3 4" } },
    };
    // A part reads as source x, y, width and height, then the same for the target. At 1250 J there
    // are 2 rows, so the source starts at row 8 - 2 = 6 and lands at y = 4 + 6 = 10.
    for (const auto& [joules, lines] : drawn) {
        ItemStack charge = charged(joules);
        RecordingPainter painter;
        battery().draw(painter, 3, 4, charge);
        EXPECT_EQ(painter.lines, lines) << joules;
    }
    ItemStack stack = charged(5000);
    RecordingPainter painter;
    battery().draw3D(painter, glm::vec3(0.0f), stack);
    battery().drawFlat(painter, glm::mat4(1.0f), stack);
    EXPECT_EQ(painter.lines.back(), "flat icon");
}

TEST(Battery, StacksMergeOnlyAtEqualCharge)
{
    ItemStack full = charged(5000);
    ItemStack otherFull = charged(5000);
    ItemStack half = charged(2500);
    // Nothing was ever pushed into this stack; it has to count as a charge of 0 and merge with the
    // empty one.
    ItemStack noState(battery(), 1);
    ItemStack empty = charged(0);
    EXPECT_TRUE(battery().canMerge(full, otherFull));
    EXPECT_FALSE(battery().canMerge(full, half));
    EXPECT_TRUE(battery().canMerge(noState, empty));

    CheatBattery cheat("main:cheatBattery");
    ItemStack cheatStack(cheat, 1);
    // Neither stack has had any energy pushed into it, so the different kind alone must refuse the
    // merge.
    EXPECT_FALSE(battery().canMerge(empty, cheatStack));
}

TEST(Battery, TheRecordCarriesTheChargeAndDecodedChargesAreBroughtIntoRange)
{
    const Bytes id { 'm', 'a', 'i', 'n', ':', 'b', 'a', 't', 't', 'e', 'r', 'y', 0 };
    Bytes record = id;
    // After the name come the count less one (0 for a single battery), the state's length as four
    // bytes, lowest first, and then the charge: 0x1388 is 5000.
    record.insert(record.end(), { 0, 4, 0, 0, 0, 0x88, 0x13, 0, 0 });
    EXPECT_EQ(serialize(charged(5000)), record);

    struct Case {
        Bytes state;
        size_t used;
        int energy;
    };
    // Read lowest byte first, the charges are -5, 9000 and the largest 32-bit integer, each moved
    // to the nearest limit. Three bytes are too few for a charge, so none are used and the stack
    // keeps the 1250 J it started with.
    const Case cases[] = {
        { { 0xFB, 0xFF, 0xFF, 0xFF }, 4, 0 },
        { { 0x28, 0x23, 0, 0 }, 4, 5000 },
        { { 0xFF, 0xFF, 0xFF, 0x7F }, 4, 5000 },
        { { 0xE2, 0x04, 0 }, 0, 1250 },
    };
    for (const Case& test : cases) {
        ItemStack stack = charged(1250);
        EXPECT_EQ(battery().deserializeState(test.state.data(), test.state.size(), stack), test.used);
        EXPECT_EQ(battery().getEnergy(stack), test.energy);
        // Whatever the bytes claimed, the store keeps working inside its range.
        EXPECT_EQ(battery().pushEnergy(stack, 10000), 5000 - test.energy);
    }
}

TEST(Battery, DescribesItsTwoJobsInTheChemicalReactor)
{
    ItemStack stack(battery(), 1);
    std::ostringstream out;
    battery().describeInChemicalReactor(stack, out);
    EXPECT_EQ(out.str(), "Powers electric components in reactor.\nAutomatically recharges from energy input.\n");
}

TEST(CheatBatteries, TheBlackHoleSwallowsEverythingAndTheCheatBatteryGivesEverything)
{
    BlackHoleBattery blackHole("main:blackHoleBattery");
    CheatBattery cheat("main:cheatBattery");
    ItemStack hole(blackHole, 1);
    ItemStack source(cheat, 1);
    EXPECT_EQ(blackHole.getDisplayName(hole), "Black Hole Battery");
    EXPECT_EQ(cheat.getDisplayName(source), "Cheat Battery");
    EXPECT_EQ(blackHole.getMaxStackSize(), 1);
    EXPECT_EQ(cheat.getMaxStackSize(), 1);

    struct Case {
        int amount;
        int swallowed;
        int given;
    };
    // Zero and negative amounts must give 0 on both sides, so neither battery can be made to run
    // backwards by asking for -7.
    for (const Case& test : { Case { 1000, 1000, 1000 }, Case { 0, 0, 0 }, Case { -7, 0, 0 } }) {
        // A machine emptying into the black hole loses all of it; one filling from the cheat
        // battery gets all it asks for; neither works the other way round.
        EXPECT_EQ(blackHole.pushEnergy(hole, test.amount), test.swallowed) << test.amount;
        EXPECT_EQ(blackHole.pullEnergy(hole, test.amount), 0) << test.amount;
        EXPECT_EQ(cheat.pullEnergy(source, test.amount), test.given) << test.amount;
        EXPECT_EQ(cheat.pushEnergy(source, test.amount), 0) << test.amount;
    }
    // Swallowed energy leaves no trace: the stack has not even been given a state.
    EXPECT_EQ(hole.state, nullptr);
}

} // namespace quarrytide
