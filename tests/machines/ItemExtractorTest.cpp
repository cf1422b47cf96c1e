#include "machines/LogisticsWorldFixture.h"

#include "items/ItemFilter.h"
#include "machines/components/BeltMotorComponent.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
// The extractor sends items East; its source stands West of it. The casing's reach stays inside
// the loaded chunk at the origin.
constexpr glm::ivec3 extractorPos { 8, 8, 8 };
constexpr glm::ivec3 sourcePos { 7, 8, 8 };
using FilterType = MItemExtractor::FilterType;

class ItemExtractor : public LogisticsWorldFixture {
protected:
    // The extractor takes over a conveyor line of 5 blocks in front of it: a 6-block belt.
    MItemExtractor& extractor(int32_t energy = 1000)
    {
        for (int block = 1; block <= 5; ++block)
            place(extractorPos + glm::ivec3(block, 0, 0), "main:testConveyor", static_cast<uint8_t>(Side::East.value));
        MItemExtractor& placed
            = placeMachine<MItemExtractor>(extractorPos, "main:testExtractor", static_cast<uint8_t>(Side::East.value));
        electric(placed).addEnergy(energy);
        placed.setSwitch(true);
        return placed;
    }
    MCrate& crateBehind(
        std::vector<ItemStack> stacks, const std::string& kind = "main:testCrate", glm::ivec3 pos = sourcePos)
    {
        MCrate& crate = placeMachine<MCrate>(pos, kind);
        for (size_t slot = 0; slot < stacks.size(); ++slot)
            crate.setStackInSlot(static_cast<int>(slot), stacks[slot]);
        return crate;
    }
    static Belt& belt(MItemExtractor& extractor) { return beltOf(extractor, Side::East); }
    static int countItems(MCrate& crate)
    {
        int total = 0;
        for (int slot = 0; slot < crate.getNumSlots(); ++slot)
            total += crate.getStackInSlot(slot).count;
        return total;
    }
};
} // namespace

TEST_F(ItemExtractor, WithNothingBehindItTakesNothingAndLoadsNoModes)
{
    MItemExtractor& machine = extractor();
    for (int tick = 0; tick < 3; ++tick)
        machine.updateAll();
    EXPECT_FALSE(machine.areModeSpecsLoaded());
    EXPECT_FALSE(belt(machine).hasItems());
    EXPECT_EQ(electric(machine).getEnergy(), 1000);

    crateBehind({ pebbles(2) });
    machine.updateAll();
    EXPECT_TRUE(machine.areModeSpecsLoaded());
    EXPECT_EQ(machine.getModeSpecs().size(), 2u);
    // The item lands at 5 and the motor's first paid tick moves the belt on.
    EXPECT_EQ(positions(belt(machine)), (std::vector<int32_t> { 6 }));
    // 5 for the item; the motor pays the belt's weight of 2.
    EXPECT_EQ(electric(machine).getEnergy(), 1000 - 5 - 2);
    EXPECT_EQ(meta(extractorPos), Side::East.value + MItemExtractor::runningBit);
}

TEST_F(ItemExtractor, AgainstACasingItTakesFromTheStructuresMachine)
{
    place(sourcePos, "main:testCasing", 0);
    MCrate& owner = crateBehind({ pebbles(3) }, "main:testCrateOwner", sourcePos + glm::ivec3(-2, 1, 0));
    MItemExtractor& machine = extractor();
    machine.updateAll();
    EXPECT_EQ(countItems(owner), 2);
    EXPECT_EQ(belt(machine).items.size(), 1u);

    // The owner is remembered until a block within reach of the casing changes.
    place(sourcePos + glm::ivec3(-2, 1, 0), "main:air", 0);
    belt(machine).items.clear();
    machine.updateAll();
    EXPECT_FALSE(belt(machine).hasItems());
    MCrate& moved = crateBehind({ pebbles(1) }, "main:testCrateOwner", sourcePos + glm::ivec3(3, -4, 2));
    machine.updateAll();
    EXPECT_EQ(countItems(moved), 0);
}

TEST_F(ItemExtractor, FiltersOnlyAndExceptWithAnEmptyList)
{
    MCrate& crate = crateBehind({ pebbles(5) });
    MItemExtractor& machine = extractor();
    ASSERT_TRUE(machine.setFilterType(FilterType::Only));
    machine.updateAll();
    EXPECT_EQ(countItems(crate), 5);
    ASSERT_TRUE(machine.setFilterType(FilterType::Except));
    machine.updateAll();
    EXPECT_EQ(countItems(crate), 4);

    // A filter type that names no filter is refused; the filter list stops at 64 stacks.
    EXPECT_FALSE(machine.setFilterType(static_cast<FilterType>(3)));
    EXPECT_EQ(machine.getFilterType(), FilterType::Except);
    for (size_t stack = 0; stack < MItemExtractor::maxFilterStacks; ++stack)
        ASSERT_TRUE(machine.addItemFilter(pebbles(1)));
    EXPECT_FALSE(machine.addItemFilter(pebbles(1)));
    EXPECT_EQ(machine.getFilterItemStacks().size(), 64u);
    EXPECT_EQ(machine.getFilterUpdateCounter(), 64u);
    machine.removeItemFilter(64);
    machine.removeItemFilter(-1);
    EXPECT_EQ(machine.getFilterUpdateCounter(), 64u);
    belt(machine).items.clear();
    machine.updateAll();
    EXPECT_EQ(countItems(crate), 4);
}

TEST_F(ItemExtractor, SuccessiveItemsLandAtLeastFourEighthsApart)
{
    crateBehind({ pebbles(10) });
    MItemExtractor& machine = extractor(100000);
    for (int tick = 0; tick < 60; ++tick)
        machine.updateAll();
    const std::vector<int32_t> found = positions(belt(machine));
    // Each item waited until the one before had left the extractor's block, 4 eighths on.
    ASSERT_GE(found.size(), 2u);
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_EQ(found[i] - found[i - 1], 4);

    // Without energy or switched off it takes nothing but still drives its belt.
    machine.setSwitch(false);
    belt(machine).items.clear();
    machine.updateAll();
    EXPECT_FALSE(belt(machine).hasItems());
}

TEST_F(ItemExtractor, VerbsSwitchItAndAnyOtherSpellingIsLoggedAndIgnored)
{
    MItemExtractor& machine = extractor();
    machine.onDataInputVerb("TurnOff");
    EXPECT_FALSE(machine.isSwitchedOn());
    CaptureStdout capture;
    machine.onDataInputVerb("turnon");
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_FALSE(machine.isSwitchedOn());
    EXPECT_NE(
        log.find("[WARN] MItemExtractor::onDataInputVerb(): received an unknown verb 'turnon'"), std::string::npos)
        << log;
    machine.onDataInputVerb("TurnOn");
    EXPECT_TRUE(machine.isSwitchedOn());
    EXPECT_EQ(machine.getDataInputSide(), Side::Top);
    EXPECT_TRUE(machine.canConnectElectricWire(Side::Bottom));
    EXPECT_FALSE(machine.canConnectElectricWire(Side::Top));
}

TEST_F(ItemExtractor, StateRestoresWhatItHoldsAndATwoByteStateKeepsListAndMode)
{
    MItemExtractor& machine = extractor();
    machine.setFilterType(FilterType::Only);
    machine.addItemFilter(pebbles(1));
    machine.setModeCode(1);
    std::vector<uint8_t> state;
    machine.serializeState(state);

    MItemExtractor& copy = placeMachine<MItemExtractor>(extractorPos + glm::ivec3(0, 2, 0), "main:testExtractor");
    copy.deserializeState(state.data(), state.size());
    EXPECT_TRUE(copy.isSwitchedOn());
    EXPECT_EQ(copy.getFilterType(), FilterType::Only);
    EXPECT_EQ(copy.getFilterItemStacks().size(), 1u);
    EXPECT_EQ(copy.getModeCode(), 1u);

    const std::vector<uint8_t> twoBytes { 0, 2 };
    copy.deserializeState(twoBytes.data(), twoBytes.size());
    EXPECT_FALSE(copy.isSwitchedOn());
    EXPECT_EQ(copy.getFilterType(), FilterType::Except);
    EXPECT_EQ(copy.getFilterItemStacks().size(), 1u);
    EXPECT_EQ(copy.getModeCode(), 1u);

    // A stored filter type that names no filter loads as "all items".
    const std::vector<uint8_t> unknownType { 1, 9 };
    copy.deserializeState(unknownType.data(), unknownType.size());
    EXPECT_EQ(copy.getFilterType(), FilterType::All);
}

} // namespace quarrytide
