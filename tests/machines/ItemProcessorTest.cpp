// The electric furnace and the macerator: the working cycle with its energy and progress, the
// upgrades, the output limits, the slots and their rules, the triggers and the state entry.

#include "items/ItemFilter.h"
#include "machines/ItemProcessorFixture.h"
#include "machines/components/MultiBlockComponent.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace processorTest;
using Trigger = MItemProcessor::Trigger;
using Channel = DataLink::Channel;
using wiringTest::ElectricMachine;

namespace {
using ItemProcessorTest = ItemProcessorFixture;

// A state of slots and progress only, as a processor would write it without a trigger table.
std::vector<uint8_t> slotsAndProgress(const std::vector<ItemStack>& slots, int32_t progress)
{
    // The bytes end after the progress, so a processor that loads them finds no trigger table and
    // links no trigger.
    return serialize(slots, progress);
}
} // namespace

TEST_F(ItemProcessorTest, ANewProcessorStoresNineteenBytesAndAnUnprocessableInputNeverStarts)
{
    MElectricFurnace& furnace = placeFurnace();
    std::vector<uint8_t> state;
    furnace.serializeState(state);
    // Pins the exact layout of an untouched processor: seven empty slots, no progress and no
    // linked trigger. A change in the order or width of a stored field fails here.
    EXPECT_EQ(state, (std::vector<uint8_t> { 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));

    furnace.setStackInSlot(0, ItemStack("main:testRock", 5));
    // With ample energy, only the lack of a smelting rule for the rock can hold the furnace back.
    electric(furnace).addEnergy(1000);
    for (int tick = 0; tick < 5; ++tick) {
        world->update();
        EXPECT_EQ(furnace.getProgress(), 0);
    }
    EXPECT_EQ(furnace.getStoredEnergy(), 1000);
    EXPECT_EQ(meta({ 2, 2, 2 }) & MItemProcessor::workingBit, 0);
}

TEST_F(ItemProcessorTest, ProgressWaitsForEnergyAndTheWorkingBitKeepsTheOrientation)
{
    MElectricFurnace& furnace = placeFurnace();
    std::vector<ItemStack> slots(7);
    slots[0] = grit(2);
    // One tick short of a finished ingot, and the furnace holds no energy yet.
    const std::vector<uint8_t> state = slotsAndProgress(slots, 299);
    furnace.deserializeState(state.data(), state.size());
    // Without energy the progress stays where it is; it is neither advanced nor reset.
    world->update();
    EXPECT_EQ(furnace.getProgress(), 299);
    EXPECT_EQ(furnace.getStackInSlot(1).count, 0);

    world->setBlockMeta({ 2, 2, 2 }, 3, false);
    // One furnace tick costs 20, so 25 pays for exactly one and leaves 5. That tick lifts the
    // progress from 299 to 300, which uses up one grit, makes one ingot and starts again at 0.
    electric(furnace).addEnergy(25);
    world->update();
    EXPECT_EQ(furnace.getProgress(), 0);
    EXPECT_EQ(furnace.getStoredEnergy(), 5);
    EXPECT_EQ(furnace.getStackInSlot(0).count, 1);
    EXPECT_EQ(furnace.getStackInSlot(1).item->getId(), "main:testGritIngot");
    EXPECT_EQ(meta({ 2, 2, 2 }), 3 | MItemProcessor::workingBit);
    // The remaining 5 do not pay for another tick, so the working bit goes off again while the
    // orientation 3 stays.
    world->update();
    EXPECT_EQ(meta({ 2, 2, 2 }), 3);
}

TEST_F(ItemProcessorTest, UpgradesSetSpeedAndCost)
{
    MMacerator& macerator = placeMacerator();
    macerator.setStackInSlot(0, grit(64));
    ASSERT_TRUE(macerator.isAllowedStackInSlot(3, speedUpgrades(1)));
    macerator.setStackInSlot(3, speedUpgrades(1));
    ASSERT_TRUE(macerator.isAllowedStackInSlot(5, efficiencyUpgrades(2)));
    macerator.setStackInSlot(5, efficiencyUpgrades(2));
    // Slot 3 already holds the speed upgrade, so a second slot may not take the same kind. Slot 3
    // itself still accepts more of it, as the check for three upgrades shows.
    EXPECT_FALSE(macerator.isAllowedStackInSlot(4, speedUpgrades(1)));
    EXPECT_FALSE(macerator.isAllowedStackInSlot(6, grit(1)));
    EXPECT_TRUE(macerator.isAllowedStackInSlot(3, speedUpgrades(3)));
    electric(macerator).addEnergy(1000);
    world->update();
    // One speed upgrade gives speed 5, which would cost 5 * 30 = 150 for the tick; the two
    // efficiency upgrades bring that down to 146.
    EXPECT_EQ(macerator.getStoredEnergy(), 1000 - 146);
    EXPECT_EQ(macerator.getProgress(), 5);

    // 64 speed upgrades: speed 257, at most one item a tick, the excess carried over.
    macerator.setStackInSlot(5, ItemStack());
    macerator.setStackInSlot(3, speedUpgrades(64));
    // Setting the input slot puts the progress back to 0. Otherwise the 5 from the tick above
    // would be added to the expected values.
    macerator.setStackInSlot(0, grit(64));
    int efficiency = -1;
    int speed = -1;
    macerator.calculateStats(efficiency, speed);
    EXPECT_EQ(speed, 257);
    EXPECT_EQ(efficiency, 0);
    // A grit needs 300 progress. The first tick reaches 257 and finishes nothing; then 257 + 257 -
    // 300 = 214, 214 + 257 - 300 = 171 and 171 + 257 - 300 = 128.
    const int expected[] = { 257, 214, 171, 128 };
    for (int tick = 0; tick < 4; ++tick) {
        // The full price of a tick at speed 257 with no efficiency upgrade, paid in anew each time
        // so that energy never limits the work.
        electric(macerator).addEnergy(30 * 257);
        world->update();
        EXPECT_EQ(macerator.getProgress(), expected[tick]) << tick;
        // Each finished grit gives two dust and the first tick finishes none, so the counts are 0,
        // 2, 4 and 6.
        EXPECT_EQ(macerator.getStackInSlot(1).count, 2 * tick) << tick;
    }
}

TEST_F(ItemProcessorTest, AFullOrForeignOutputBlocksAndResetsProgress)
{
    MMacerator& macerator = placeMacerator();
    std::vector<ItemStack> slots(7);
    slots[0] = grit(3);
    // A grit gives two dust, and 63 + 2 would exceed the stack limit of 64.
    slots[1] = dust(63);
    std::vector<uint8_t> state = slotsAndProgress(slots, 100);
    macerator.deserializeState(state.data(), state.size());
    electric(macerator).addEnergy(1000);
    world->update();
    // A blocked output throws the stored 100 away, unlike missing energy, which only pauses the
    // work. No energy is spent either.
    EXPECT_EQ(macerator.getProgress(), 0);
    EXPECT_EQ(macerator.getStoredEnergy(), 1000);

    // setStackInSlot does not ask isAllowedStackInSlot, so the test can put grit into the output
    // slot, where no dust can join it.
    macerator.setStackInSlot(1, grit(1));
    world->update();
    EXPECT_EQ(macerator.getProgress(), 0);

    // 62 + 2 fills the stack exactly, which is still allowed. Work starts from 0 and the tick
    // costs the base price of 30.
    macerator.setStackInSlot(1, dust(62));
    world->update();
    EXPECT_EQ(macerator.getProgress(), 1);
    EXPECT_EQ(macerator.getStoredEnergy(), 970);
}

TEST_F(ItemProcessorTest, TheInputSlotResetsProgressButABeltDoesNot)
{
    MMacerator& macerator = placeMacerator();
    macerator.setStackInSlot(0, grit(1));
    electric(macerator).addEnergy(300);
    world->update();
    world->update();
    EXPECT_EQ(macerator.getProgress(), 2);

    // The slot holds 1 and has room for 63 more, so 7 of the 70 stay in the offered stack, which
    // is reduced in place. The item being worked on is still the same, so the progress of 2
    // survives.
    ItemStack offered = grit(70);
    macerator.onItemStackEntering(Side::East, offered);
    EXPECT_EQ(macerator.getStackInSlot(0).count, 64);
    EXPECT_EQ(offered.count, 7);
    EXPECT_EQ(macerator.getProgress(), 2);
    ItemStack rock("main:testRock", 1);
    macerator.onItemStackEntering(Side::Top, rock);
    EXPECT_EQ(rock.count, 1);

    // Setting the slot directly counts as a new input even when the item is the same, so the
    // progress is lost.
    macerator.setStackInSlot(0, grit(1));
    EXPECT_EQ(macerator.getProgress(), 0);

    // Indexes outside the seven slots give nothing and change nothing.
    macerator.setStackInSlot(7, grit(1));
    macerator.setStackInSlot(-1, grit(1));
    EXPECT_TRUE(macerator.getStackInSlot(7).isEmpty());
    EXPECT_TRUE(macerator.getStackInSlot(-1).isEmpty());
    // The output slot accepts no item from outside, not even its own product. An empty stack is
    // allowed, since that is how the slot gets emptied.
    EXPECT_FALSE(macerator.isAllowedStackInSlot(1, dust(1)));
    EXPECT_TRUE(macerator.isAllowedStackInSlot(1, ItemStack()));
    EXPECT_FALSE(macerator.isAllowedStackInSlot(2, grit(1)));
    EXPECT_TRUE(macerator.isAllowedStackInSlot(2, ItemStack("main:testEnergyCell", 1)));

    macerator.setStackInSlot(1, dust(2));
    CompleteItemFilter all;
    // One item comes out per call although 5 is passed and the slot holds two. The filter accepts
    // everything and the input slot holds grit, yet the item is taken from the output slot.
    EXPECT_EQ(macerator.tryExtractItem(Side::North, all, 5).count, 1);
    EXPECT_EQ(macerator.getStackInSlot(1).count, 1);
}

TEST_F(ItemProcessorTest, TriggersDriveTheirChannelsAndRefuseWhatNoPanelOffers)
{
    MMacerator& macerator = placeMacerator();
    EXPECT_TRUE(macerator.setTriggerToChannel(Trigger::InputSlotEmpty, Channel::Green));
    EXPECT_TRUE(macerator.setTriggerToChannel(Trigger::NotEnoughPower, Channel::Magenta));
    // The casts make values just past the last trigger and the last channel. Both calls are
    // refused and leave the links set above as they were.
    EXPECT_FALSE(macerator.setTriggerToChannel(static_cast<Trigger>(2), Channel::Red));
    EXPECT_FALSE(macerator.setTriggerToChannel(Trigger::InputSlotEmpty, static_cast<Channel>(4)));
    EXPECT_EQ(macerator.getTriggerOutputChannel(Trigger::InputSlotEmpty), Channel::Green);
    // The macerator has neither input nor energy, so both triggers are active: 2 is the bit of
    // Green and 8 that of Magenta.
    EXPECT_EQ(macerator.getActiveChannels().getBits(), 2 | 8);

    macerator.setStackInSlot(0, grit(1));
    // 30 is the price of one tick at speed 1, just enough to silence NotEnoughPower.
    electric(macerator).addEnergy(30);
    EXPECT_EQ(macerator.getActiveChannels().getBits(), 0);
    // Speed 5 raises the price to 150, more than the 30 stored, so Magenta comes on again. No tick
    // runs in between: the channels are worked out from the present slots and energy.
    macerator.setStackInSlot(3, speedUpgrades(1));
    EXPECT_EQ(macerator.getActiveChannels().getBits(), 8);

    // syncChannelTable returns false when the copy already matches. After a link is removed it
    // returns true and brings the copy up to date.
    MItemProcessor::ChannelTable copy { Channel::Green, Channel::Magenta };
    EXPECT_FALSE(macerator.syncChannelTable(copy));
    EXPECT_TRUE(macerator.setTriggerToChannel(Trigger::InputSlotEmpty, std::nullopt));
    EXPECT_TRUE(macerator.syncChannelTable(copy));
    EXPECT_EQ(copy, (MItemProcessor::ChannelTable { std::nullopt, Channel::Magenta }));
}

TEST_F(ItemProcessorTest, TheStateRoundTripsAndDropsWhatCannotBeKept)
{
    MMacerator& macerator = placeMacerator();
    macerator.setStackInSlot(0, grit(5));
    macerator.setStackInSlot(4, efficiencyUpgrades(3));
    ASSERT_TRUE(macerator.setTriggerToChannel(Trigger::NotEnoughPower, Channel::Blue));
    std::vector<uint8_t> state;
    macerator.serializeState(state);

    MMacerator& copy = placeMacerator({ 3, 2, 2 });
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getStackInSlot(0).count, 5);
    EXPECT_EQ(copy.getStackInSlot(4).count, 3);
    EXPECT_EQ(copy.getTriggerOutputChannel(Trigger::NotEnoughPower), Channel::Blue);
    EXPECT_EQ(copy.getTriggerOutputChannel(Trigger::InputSlotEmpty), std::nullopt);

    // Slots and progress only: an empty trigger table. Stored entries past the trigger or channel
    // bounds are dropped; a list of six slots keeps the constructed ones with one warning.
    MMacerator& bare = placeMacerator({ 4, 2, 2 });
    std::vector<uint8_t> bareState = slotsAndProgress(std::vector<ItemStack>(7), 12);
    bare.deserializeState(bareState.data(), bareState.size());
    // The input slot is empty here, and loading keeps the progress all the same.
    EXPECT_EQ(bare.getProgress(), 12);
    EXPECT_EQ(bare.getTriggerOutputChannel(Trigger::NotEnoughPower), std::nullopt);
    const std::vector<uint8_t> table { 3, 0, 0, 0, 0, 9, 1, 2, 5, 1 };
    bareState.insert(bareState.end(), table.begin(), table.end());
    bare.deserializeState(bareState.data(), bareState.size());
    EXPECT_EQ(bare.getTriggerOutputChannel(Trigger::InputSlotEmpty), std::nullopt);
    // Dropping a bad entry does not cost the good one beside it: the link to Blue still loads.
    EXPECT_EQ(bare.getTriggerOutputChannel(Trigger::NotEnoughPower), Channel::Blue);

    std::vector<ItemStack> six(6);
    six[0] = grit(9);
    // The list has the wrong length, so its nine grit are dropped, but it is still read to its
    // end. That is why the progress of 40 behind it arrives intact.
    const std::vector<uint8_t> sixState = slotsAndProgress(six, 40);
    CaptureStdout capture;
    bare.deserializeState(sixState.data(), sixState.size());
    // The log has to be flushed before the capture ends, so that the warning is in the captured
    // text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(bare.getNumSlots(), 7);
    EXPECT_TRUE(bare.getStackInSlot(0).isEmpty());
    EXPECT_EQ(bare.getProgress(), 40);
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;

    // Every cut of a full state loads whatever it holds and keeps the seven slots.
    for (size_t length = 0; length <= state.size(); ++length) {
        const int cell = static_cast<int>(length);
        // Each length gets a block of its own, so no cut loads over the remains of another. Length
        // 20, for example, goes to (4, 5, 9).
        MMacerator& cut = placeMacerator({ cell % 16, 4 + cell / 16, 9 });
        cut.deserializeState(state.data(), length);
        ASSERT_EQ(cut.getNumSlots(), 7) << length;
        // The result does not matter; the call makes the macerator use whatever trigger table the
        // cut left behind.
        cut.getActiveChannels();
    }
}

TEST_F(ItemProcessorTest, AStoredProgressOutsideAnItemsWorkIsBroughtIntoItBeforeATick)
{
    // 299 is the last tick before a grit finishes; a powered tick then finishes it.
    const std::pair<int32_t, int32_t> cases[] = { { INT32_MIN, 0 }, { -1, 0 }, { 299, 299 }, { INT32_MAX, 299 } };
    MElectricFurnace& furnace = placeFurnace();
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        std::vector<ItemStack> slots(7);
        slots[0] = grit(2);
        const std::vector<uint8_t> state = slotsAndProgress(slots, stored);
        furnace.deserializeState(state.data(), state.size());
        // The value is read before any tick, so the limits must already apply on loading. Left at
        // INT32_MAX, the next step would overflow a signed int.
        EXPECT_EQ(furnace.getProgress(), read);
        // Exactly one furnace tick's worth. From 299 it finishes an ingot, from 0 it only reaches
        // 1, and nothing is left over for the next case.
        electric(furnace).addEnergy(20);
        world->update();
        EXPECT_EQ(furnace.getStackInSlot(1).count, read == 299 ? 1 : 0);
        furnace.setStackInSlot(1, ItemStack());
    }
}

TEST_F(ItemProcessorTest, EnergyComesThroughTheStructuresElectricInputPortOnly)
{
    MMacerator& macerator = placeMacerator();
    EXPECT_FALSE(macerator.canConnectElectricWire(Side::Bottom));
    // A machine with a wire face stands in for the casing east of the macerator, whose port faces
    // East: the wiring keeps the same link for both.
    ElectricMachine& casing = placeElectric({ 3, 2, 2 });
    casing.wireSides = 1 << Side::East.value;
    // The cable fills x = 4 to 6, between the casing's East face at x = 3 and the generator at x =
    // 7.
    layCable(line({ 4, 2, 2 }, { 1, 0, 0 }, 3));
    ElectricMachine& generator = placeElectric({ 7, 2, 2 });
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(50'000);
    // Wired but without a port, the macerator receives nothing.
    world->update();
    world->update();
    EXPECT_EQ(macerator.getStoredEnergy(), 0);

    // The offset (1, 0, 0) from the macerator is the casing's block at (3, 2, 2), where the cable
    // already ends.
    macerator.getComponent<MultiBlockComponent>().onConnectorAdded(
        MultiBlockComponent::CasingConnectorType::electricInput, 1, 0, 0, Side::East);
    world->update();
    // One tick fills the store up to its target. The generator loses exactly that amount, so
    // neither the cable nor the casing keeps any of it.
    EXPECT_EQ(macerator.getStoredEnergy(), MItemProcessor::energyTarget);
    EXPECT_EQ(generator.electric().getEnergy(), 50'000 - MItemProcessor::energyTarget);
}

} // namespace quarrytide
