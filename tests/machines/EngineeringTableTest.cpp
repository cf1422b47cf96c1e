// The engineering table: crafting with its energy and progress, the switch and its verbs, belts
// and extractors, the recipe choice with its per-input channels, and the state entry.

#include "items/ItemFilter.h"
#include "items/ItemRecipeRegistry.h"
#include "machines/ItemProcessorFixture.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace processorTest;
using Channel = DataLink::Channel;

namespace {

// Sets up an engineering table in a loaded world, hands it stacks, energy and switch commands, and
// reads back its slots, progress, meta and saved bytes. The fixture registers the ingot recipe
// before each test and empties the registry afterwards, so the tests share the recipe id but no
// recipe objects. Slots 0 to 17 are inputs and 18 to 35 are outputs. A craft moves on in
// world->update() when the table has a recipe, a switch that is on, its inputs, room for the
// output and the tick's energy, so a test arranges all of these first and then ticks.
class EngineeringTableTest : public ItemProcessorFixture {
protected:
    // Four grit, two dust and a rock make one ingot. The global catalogue holds only this recipe
    // for the test's length: stacks in a recipe left at exit would outlive their item kinds.
    EngineeringTableTest()
    {
        // The registry hands back the registered recipe, and its id is what setRecipe() takes in
        // the tests.
        ingotRecipeId
            = itemRecipeRegistry
                  .registerRecipe(ItemRecipe::Level::ConstructionTable, ItemStack("main:testGritIngot", 1),
                      ItemStack("main:testGrit", 4), ItemStack("main:testGritDust", 2), ItemStack("main:testRock", 1))
                  ->identity.id;
    }
    // A derived destructor runs before the fixture's own, so the recipe's stacks are gone before
    // the base class tears anything down.
    ~EngineeringTableTest() override { itemRecipeRegistry.shutdown(); }

    MEngineeringTable& placeTable(glm::ivec3 pos = { 2, 2, 2 }, uint8_t meta = 0)
    {
        return placeWithMeta<MEngineeringTable>(pos, "main:testEngineeringTable", meta);
    }
    // A switched-on table with the ingot recipe and the inputs for `crafts` crafts.
    MEngineeringTable& readyTable(int crafts)
    {
        MEngineeringTable& table = placeTable();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do
        // not compile in a function that returns a reference.
        EXPECT_TRUE(table.setRecipe(ingotRecipeId));
        table.setSwitch(true);
        // The three inputs lie apart, in the first, fourth and last input slot, so a craft has to
        // search the whole input area and not just its beginning.
        table.setStackInSlot(0, grit(4 * crafts));
        table.setStackInSlot(3, dust(2 * crafts));
        table.setStackInSlot(17, ItemStack("main:testRock", crafts));
        return table;
    }
    static ItemStack ingots(int count) { return ItemStack("main:testGritIngot", count); }

    uint32_t ingotRecipeId = 0;
};

} // namespace

TEST_F(EngineeringTableTest, ANewTableStoresFiftyNineBytesAndAStateEndingAfterProgressLoadsOffWithNoRecipe)
{
    MEngineeringTable& table = placeTable();
    std::vector<uint8_t> state;
    table.serializeState(state);
    EXPECT_EQ(state.size(), 59u);

    // The state stops after the 37 slots and the progress. The switch and the recipe that would
    // follow are absent, so the table has to keep its defaults for them while still taking the 17.
    const std::vector<uint8_t> cut = serialize(std::vector<ItemStack>(37), int32_t(17));
    MEngineeringTable& fresh = placeTable({ 3, 2, 2 });
    fresh.deserializeState(cut.data(), cut.size());
    EXPECT_EQ(fresh.getProgress(), 17);
    EXPECT_FALSE(fresh.isSwitchedOn());
    EXPECT_TRUE(fresh.getInputStacks().empty());
    EXPECT_TRUE(fresh.getOutputStack().isEmpty());
}

TEST_F(EngineeringTableTest, ACraftCostsHalfTheInputItemsATickForSixtyTicks)
{
    MEngineeringTable& table = readyTable(2);
    // One craft uses 4 + 2 + 1 = 7 items, and half of 7 rounds down to 3 a tick.
    EXPECT_EQ(table.getPowerUsage(), 3);
    // 60 ticks at 3 each are exactly 180, so the store must reach 0 in the same tick that makes
    // the ingot.
    electric(table).addEnergy(180);
    for (int tick = 0; tick < 59; ++tick)
        world->update();
    EXPECT_EQ(table.getProgress(), 59);
    EXPECT_EQ(meta({ 2, 2, 2 }), MEngineeringTable::workingBit);
    EXPECT_TRUE(table.getStackInSlot(18).isEmpty());
    world->update();
    EXPECT_EQ(table.getProgress(), 0);
    EXPECT_EQ(table.getStoredEnergy(), 0);
    EXPECT_EQ(table.getStackInSlot(18).count, 1);
    // The inputs are taken when the craft ends: 8 grit less 4, 4 dust less 2, 2 rocks less 1.
    EXPECT_EQ(table.getStackInSlot(0).count, 4);
    EXPECT_EQ(table.getStackInSlot(3).count, 2);
    EXPECT_EQ(table.getStackInSlot(17).count, 1);

    // Without energy progress waits; the first paid tick after 59 crafts.
    for (int tick = 0; tick < 59; ++tick) {
        // Exactly one tick's price, used up at once, so nothing is left over to pay for the unpaid
        // tick after the loop.
        electric(table).addEnergy(3);
        world->update();
    }
    world->update();
    EXPECT_EQ(table.getProgress(), 59);
    // A tick that could not be paid clears the working bit but leaves the progress at 59.
    EXPECT_EQ(meta({ 2, 2, 2 }), 0);
    electric(table).addEnergy(3);
    world->update();
    EXPECT_EQ(table.getProgress(), 0);
    EXPECT_EQ(table.getStackInSlot(18).count, 2);
    EXPECT_TRUE(table.getStackInSlot(0).isEmpty());

    // The inputs are gone: progress stays 0 and nothing is paid.
    electric(table).addEnergy(10);
    world->update();
    EXPECT_EQ(table.getStoredEnergy(), 10);
}

TEST_F(EngineeringTableTest, AFullOutputAreaNeverStartsAndTurnOffResetsProgressAtTheNextTick)
{
    MEngineeringTable& table = readyTable(1);
    // Grit in all 18 output slots leaves neither an empty slot nor a stack of ingots to add to, so
    // the energy must stay at 100.
    for (int slot = 18; slot < 36; ++slot)
        table.setStackInSlot(slot, grit(1));
    electric(table).addEnergy(100);
    world->update();
    EXPECT_EQ(table.getProgress(), 0);
    EXPECT_EQ(table.getStoredEnergy(), 100);

    // A stack of 63 ingots has room for the one that a craft makes, which is enough for the work
    // to begin. The 30 ticks cost 90 of the 100 stored.
    table.setStackInSlot(20, ingots(63));
    for (int tick = 0; tick < 30; ++tick)
        world->update();
    EXPECT_EQ(table.getProgress(), 30);
    // The verb changes the switch alone. The progress is cleared by the next update, so it still
    // reads 30 in between.
    table.onDataInputVerb("TurnOff");
    EXPECT_EQ(table.getProgress(), 30);
    world->update();
    EXPECT_EQ(table.getProgress(), 0);
    table.onDataInputVerb("TurnOn");
    EXPECT_TRUE(table.isSwitchedOn());

    CaptureStdout capture;
    table.onDataInputVerb("Explode");
    // The log is flushed while stdout is still captured, so that the warning ends up in the
    // captured text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_TRUE(table.isSwitchedOn());
    EXPECT_EQ(countOccurrences(log, "MEngineeringTable::onDataInputVerb(): received an unknown verb 'Explode'"), 1u)
        << log;
}

TEST_F(EngineeringTableTest, BeltsFillTheInputsAndExtractorsEmptyTheOutputs)
{
    MEngineeringTable& table = placeTable();
    // One dust in each input slot means that grit finds no empty slot and no stack of its own
    // kind, so the belt keeps all 10.
    for (int slot = 0; slot < 18; ++slot)
        table.setStackInSlot(slot, dust(1));
    ItemStack offered = grit(10);
    table.onItemStackEntering(Side::West, offered);
    EXPECT_EQ(offered.count, 10);

    // Now 4 of the 10 top up slot 2 from 60 to 64, and the other 6 go to the emptied slot 5.
    table.setStackInSlot(2, grit(60));
    table.setStackInSlot(5, ItemStack());
    table.onItemStackEntering(Side::West, offered);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(table.getStackInSlot(2).count, 64);
    EXPECT_EQ(table.getStackInSlot(5).count, 6);

    // The grit lies in an earlier slot than the ingots. The filtered request has to pass over it,
    // while the open one takes it first.
    table.setStackInSlot(19, grit(1));
    table.setStackInSlot(25, ingots(2));
    ItemFilterByStack filter({ ingots(1) });
    CompleteItemFilter all;
    // Each extraction takes a single item: the ingots go from 2 to 1 here, and the last one leaves
    // two requests later.
    EXPECT_EQ(table.tryExtractItem(Side::Top, filter, 0).item->getId(), "main:testGritIngot");
    EXPECT_EQ(table.getStackInSlot(25).count, 1);
    EXPECT_EQ(table.tryExtractItem(Side::Top, all, 0).item->getId(), "main:testGrit");
    EXPECT_EQ(table.tryExtractItem(Side::Top, all, 0).item->getId(), "main:testGritIngot");
    EXPECT_TRUE(table.tryExtractItem(Side::Top, all, 0).isEmpty());
    // The final request came back empty although the inputs are full of dust, so extractors do not
    // reach into slots 0 to 17.
    EXPECT_EQ(table.getStackInSlot(0).count, 1);
}

TEST_F(EngineeringTableTest, PerInputChannelsFollowTheRecipeChoiceAndRefuseStaleOrForeignRequests)
{
    MEngineeringTable& table = placeTable();
    // An unknown id is refused and does not count as a choice, so the counter stays at 0.
    EXPECT_FALSE(table.setRecipe(1'000'000));
    EXPECT_EQ(table.getRecipeUpdateCounter(), 0u);
    ASSERT_TRUE(table.setRecipe(ingotRecipeId));
    const uint32_t stale = table.getRecipeUpdateCounter();
    // Choosing the same recipe again still moves the counter on, which makes the number read
    // before it stale.
    ASSERT_TRUE(table.setRecipe(ingotRecipeId));
    const uint32_t current = table.getRecipeUpdateCounter();
    // Each refusal has one cause: an old counter, an index past the recipe's three inputs (0 to
    // 2), and a channel past the four (0 to 3).
    EXPECT_FALSE(table.setInputItemToChannel(stale, 0, Channel::Red));
    EXPECT_FALSE(table.setInputItemToChannel(current, 3, Channel::Red));
    EXPECT_FALSE(table.setInputItemToChannel(current, 0, static_cast<Channel>(4)));
    EXPECT_EQ(table.getInputItemOutputChannel(0), std::nullopt);
    // Index 2 counts the recipe's inputs, not the table's slots: it is the rock, registered third.
    EXPECT_TRUE(table.setInputItemToChannel(current, 2, Channel::Blue));
    EXPECT_FALSE(table.setTriggerToChannel(static_cast<MEngineeringTable::Trigger>(1), Channel::Red));
    EXPECT_TRUE(table.setTriggerToChannel(MEngineeringTable::Trigger::NotEnoughPower, Channel::Green));

    // No rock and no energy: blue for the missing rock, green for the power.
    table.setStackInSlot(0, grit(4));
    table.setStackInSlot(1, dust(2));
    EXPECT_EQ(table.getActiveChannels().getBits(), 2 | 4);
    table.setStackInSlot(9, ItemStack("main:testRock", 1));
    // One tick's price is enough to end the power signal. The table was not switched on in this
    // test, so the signals do not depend on the switch.
    electric(table).addEnergy(3);
    EXPECT_EQ(table.getActiveChannels().getBits(), 0);

    MEngineeringTable::InputChannelList copy;
    // The sync call brings the caller's copy up to date and tells whether it had to change, so a
    // second call with the same copy returns false.
    EXPECT_TRUE(table.syncItemInputChannelTable(copy));
    EXPECT_EQ(copy, (MEngineeringTable::InputChannelList { std::nullopt, std::nullopt, Channel::Blue }));
    EXPECT_FALSE(table.syncItemInputChannelTable(copy));
    MEngineeringTable::ChannelTable triggers;
    EXPECT_TRUE(table.syncChannelTable(triggers));
    EXPECT_FALSE(table.syncChannelTable(triggers));
}

TEST_F(EngineeringTableTest, TheStateRoundTripsAndFitsStoredChannelsToTheRecipe)
{
    MEngineeringTable& table = readyTable(1);
    ASSERT_TRUE(table.setInputItemToChannel(table.getRecipeUpdateCounter(), 1, Channel::Magenta));
    ASSERT_TRUE(table.setTriggerToChannel(MEngineeringTable::Trigger::NotEnoughPower, Channel::Red));
    electric(table).addEnergy(30);
    world->update();
    std::vector<uint8_t> state;
    table.serializeState(state);

    MEngineeringTable& copy = placeTable({ 3, 2, 2 });
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getProgress(), 1);
    EXPECT_TRUE(copy.isSwitchedOn());
    EXPECT_EQ(copy.getInputStacks().size(), 3u);
    EXPECT_EQ(copy.getOutputStack().count, 1);
    EXPECT_EQ(copy.getInputItemOutputChannel(1), Channel::Magenta);
    EXPECT_EQ(copy.getTriggerOutputChannel(MEngineeringTable::Trigger::NotEnoughPower), Channel::Red);
    // The counter is not carried by the state: the source table has already counted a choice,
    // while the loaded one still stands at 0.
    EXPECT_EQ(copy.getRecipeUpdateCounter(), 0u);

    // A list of five channels, one of them past the four, for a recipe of three inputs.
    const MEngineeringTable::InputChannelList stored { Channel::Green, static_cast<Channel>(7), std::nullopt,
        Channel::Red, Channel::Red };
    // The arguments follow the order of the saved state: slots, progress, switch, recipe inputs,
    // recipe output, trigger channels, input channels.
    std::vector<uint8_t> damaged = serialize(std::vector<ItemStack>(37), int32_t(0), true, table.getInputStacks(),
        table.getOutputStack(), std::unordered_map<MEngineeringTable::Trigger, Channel> {}, stored);
    copy.deserializeState(damaged.data(), damaged.size());
    MEngineeringTable::InputChannelList fitted;
    copy.syncItemInputChannelTable(fitted);
    // The list is cut from five to the recipe's three inputs, and the unknown channel 7 becomes no
    // channel, while its neighbours keep their places.
    EXPECT_EQ(fitted, (MEngineeringTable::InputChannelList { Channel::Green, std::nullopt, std::nullopt }));

    // Every cut of a full state loads into a table whose channels pair with its recipe's inputs.
    for (size_t length = 0; length <= state.size(); ++length) {
        // One cell each, all inside the loaded chunk at the origin.
        const int cell = static_cast<int>(length);
        // x runs through 16 cells, then y through 12 layers, then z moves on after 192 cells.
        // Length 200 gives x 8, y 4, z 10.
        MEngineeringTable& cut = placeTable({ cell % 16, 4 + (cell / 16) % 12, 9 + cell / 192 });
        cut.deserializeState(state.data(), length);
        MEngineeringTable::InputChannelList channels;
        cut.syncItemInputChannelTable(channels);
        ASSERT_EQ(channels.size(), cut.getInputStacks().size()) << length;
        // No result is checked here. The call has to get through for each cut, including those
        // that end in the middle of the recipe or its channels.
        cut.getActiveChannels();
    }
}

TEST_F(EngineeringTableTest, AStoredProgressOutsideACraftIsBroughtIntoItBeforeATick)
{
    // A craft takes 60 paid ticks: the progress counts 0 to 59, and the tick at 59 crafts.
    const std::pair<int32_t, int32_t> cases[] = { { INT32_MIN, 0 }, { -1, 0 }, { 59, 59 }, { INT32_MAX, 59 } };
    // One table serves all four cases, so it gets more inputs than the two crafts need.
    MEngineeringTable& table = readyTable(4);
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        std::vector<uint8_t> state;
        table.serializeState(state);
        // The progress follows the slot list.
        std::vector<ItemStack> slots;
        // Reading the slot list returns how many bytes it took, which is where the progress
        // begins.
        const size_t progressAt = deserialize(state.data(), state.size(), slots);
        const std::vector<uint8_t> progressBytes = serialize(stored);
        // The new value has the same width as the old one, so the bytes behind it keep their
        // places and stay valid.
        std::copy(progressBytes.begin(), progressBytes.end(), state.begin() + static_cast<std::ptrdiff_t>(progressAt));
        table.deserializeState(state.data(), state.size());
        EXPECT_EQ(table.getProgress(), read);
        // The ingots pile up across the cases, so the count is taken afresh before the tick: 0 to
        // 1 for the stored 59, then 1 to 2 for INT32_MAX.
        const int crafted = table.getStackInSlot(18).count;
        electric(table).addEnergy(3);
        world->update();
        EXPECT_EQ(table.getStackInSlot(18).count, crafted + (read == 59 ? 1 : 0));
    }
}

} // namespace quarrytide
