/*
 * Checks how a world reacts when blocks, metas, signals, machines and players' messages change it.
 * A test opens a world with the origin chunk loaded, sets up its blocks, clears the shared
 * hooks.events log and then acts, so the log holds just what that action caused. The recorder
 * blocks and pebble items write their calls into that log as text, which makes both the content
 * and the order of callbacks comparable. Signals come due through world.update(), and calls that
 * must abort run in a child process. Some tests close the world and open it again to see how
 * stored state is taken up.
 */
#include "machines/belts/BeltView.h"
#include "storage/DataUpdatePlanner.h"
#include "world/LocalWorldFixture.h"

#include <cmath>
#include <limits>

#include "entities/ItemEntity.h"
#include "entities/MilestoneCatalogue.h"
#include "entities/MilestoneRegistry.h"
#include "support/ChildCrash.h"
#include "support/ResultText.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
using Events = std::vector<std::string>;

// Adds filtered views of the event log and of the world's entities, for tests that care about one
// kind of event or entity and not about whatever else happened.
class LocalWorldBlocks : public LocalWorldFixture {
protected:
    // The events with the given beginning, in order.
    static Events eventsStartingWith(const std::string& prefix)
    {
        Events found;
        // The log is shared by the whole test, so a caller clears it before the action it wants to
        // examine; otherwise events from the setup are found too.
        for (const std::string& event : hooks.events) {
            if (event.starts_with(prefix))
                found.push_back(event);
        }
        return found;
    }

    // Walks all entities and keeps those that cast to ItemEntity, so a player in the same world
    // does not count as a dropped item.
    std::vector<std::shared_ptr<ItemEntity>> itemEntities()
    {
        std::vector<std::shared_ptr<ItemEntity>> found;
        world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (auto item = std::dynamic_pointer_cast<ItemEntity>(entity))
                found.push_back(item);
        });
        return found;
    }
};

// Builds a right click: a four-byte message number 0, then two vectors of three floats, 4 + 12 +
// 12 = 28 bytes. The length test below relies on this size.
std::vector<uint8_t> interactMessage(glm::vec3 origin, glm::vec3 direction)
{
    return serialize(uint32_t { 0 }, origin, direction);
}
} // namespace

TEST_F(LocalWorldBlocks, PlacingTellsTheOldBlockThenTheNewOneThenTheNeighbours)
{
    ServerLikeWorld& world = openLoaded();
    const glm::ivec3 center { 8, 8, 8 };
    // Each of the six neighbours must be a recorder, or its update would leave no event. They are
    // placed without notification, and the log is cleared afterwards.
    for (const Side side : Side::all)
        world.setBlockAt(center + Belt::unitVector(side), "main:testRecorder", 0, false);
    world.setBlockAt(center, "main:testRecorder", 3, false);
    hooks.events.clear();
    world.setBlockAt(center, "main:testRecorder", 9, true);
    const int recorderId = blockId("main:testRecorder");
    // The old block is told with its old meta 3, before the grid changes to meta 9. The last
    // number of a neighbour event is the side's index as seen from the changed block: 0 is +x, 1
    // is -x, and so on up to 5 for -z.
    EXPECT_EQ(hooks.events,
        (Events { "removed 8 8 8 3", formatString("grid 8 8 8 $+ 9", recorderId), "placed 8 8 8", "neighbor 9 8 8 0",
            "neighbor 7 8 8 1", "neighbor 8 9 8 2", "neighbor 8 7 8 3", "neighbor 8 8 9 4", "neighbor 8 8 7 5" }));
    EXPECT_EQ(world.getBlockMeta(center), 9);
    EXPECT_TRUE(handles.front()->needsSaving);

    // Without notification only the old block hears of it.
    hooks.events.clear();
    // Only chosen prefixes are compared here, because the change to the grid may be logged as
    // well.
    world.setBlockAt(center, "main:testStone", 0, false);
    EXPECT_EQ(eventsStartingWith("removed"), (Events { "removed 8 8 8 9" }));
    EXPECT_EQ(eventsStartingWith("neighbor"), Events {});
}

TEST_F(LocalWorldBlocks, ChangingTheMetaTellsOnlyTheNeighbours)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 2, 2, 2 }, "main:testRecorder", 1, false);
    world.setBlockAt({ 3, 2, 2 }, "main:testRecorder", 0, false);
    // This signal is here to outlive the meta changes below; setting a block would cancel it.
    world.sendSignal({ 2, 2, 2 }, 4, 5);
    hooks.events.clear();
    // The meta is already 1, so even with notification asked for nothing is logged, not even a
    // grid change.
    world.setBlockMeta({ 2, 2, 2 }, 1, true);
    EXPECT_EQ(hooks.events, Events {});
    // A real change from 1 to 6 reaches the grid and the neighbour at +x, but the block itself
    // gets neither a removed nor a placed event.
    world.setBlockMeta({ 2, 2, 2 }, 6, true);
    EXPECT_EQ(
        hooks.events, (Events { formatString("grid 2 2 2 $+ 6", blockId("main:testRecorder")), "neighbor 3 2 2 0" }));
    EXPECT_EQ(world.getSignals().at(5).size(), 1u);
}

TEST_F(LocalWorldBlocks, ChangesOnChunksThatAreNotReadyAreDropped)
{
    ServerLikeWorld& world = openLoaded();
    // The gate occupies the worker, so a chunk load that the calls below might start cannot finish
    // while they run. x = 100 lies in the chunk starting at 96, outside the loaded one.
    auto gate = std::make_unique<WorkerGate>();
    ASSERT_TRUE(gate->waitUntilEntered());
    hooks.events.clear();
    world.setBlockAt({ 100, 0, 0 }, "main:testStone", 0, true);
    world.setBlockMeta({ 100, 0, 0 }, 3, true);
    world.breakBlock({ 100, 0, 0 }, true);
    EXPECT_FALSE(world.canBreak({ 100, 0, 0 }));
    EXPECT_EQ(hooks.events, Events {});
    // The worker has to be free again before loadChunk(), which needs it.
    gate.reset();
    loadChunk({ 100, 0, 0 });
    // Air shows that the earlier change was dropped for good and not kept until the chunk was
    // ready.
    EXPECT_EQ(world.getBlockAt({ 100, 0, 0 }), blockRegistry.getAirBlock());
}

TEST_F(LocalWorldBlocks, TheFirstSignalForAPositionAndTickWins)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testRecorder", 0, false);
    // Values 5 and 6 compete for the same position and tick, so 6 is dropped. Value 7 is due one
    // tick later and does not collide.
    world.sendSignal({ 1, 1, 1 }, 5, 2);
    world.sendSignal({ 1, 1, 1 }, 6, 2);
    world.sendSignal({ 1, 1, 1 }, 7, 3);
    hooks.events.clear();
    for (int i = 0; i < 4; ++i)
        world.update();
    EXPECT_EQ(eventsStartingWith("signal"), (Events { "signal 1 1 1 5", "signal 1 1 1 7" }));
}

TEST_F(LocalWorldBlocks, SettingABlockCancelsItsSignalsEvenWhenNothingChanges)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testRecorder", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testRecorder", 0, false);
    world.sendSignal({ 1, 1, 1 }, 5, 1);
    world.sendSignal({ 2, 1, 1 }, 6, 1);
    world.sendSignal({ 1, 1, 1 }, 7, 9);
    // Same block and same meta as before, yet both signals of this position go, the one for tick 1
    // and the one for tick 9. The neighbour's signal for tick 1 stays.
    world.setBlockAt({ 1, 1, 1 }, "main:testRecorder", 0, false);
    EXPECT_EQ(world.getSignals().at(1).size(), 1u);
    // The list for tick 9 stays in the map with nothing in it; at() would throw if the key were
    // gone.
    EXPECT_TRUE(world.getSignals().at(9).empty());
    hooks.events.clear();
    // Twelve updates go past tick 9, so a signal that had survived the cancelling would show up.
    for (int i = 0; i < 12; ++i)
        world.update();
    EXPECT_EQ(eventsStartingWith("signal"), (Events { "signal 2 1 1 6" }));
}

TEST_F(LocalWorldBlocks, AHandlerThatCancelsASignalOfItsOwnTickStopsIt)
{
    ServerLikeWorld& world = openLoaded();
    // Three signals for the same tick, each with its x as value, so the events tell which ones ran
    // and in what order.
    for (int x = 1; x <= 3; ++x) {
        world.setBlockAt({ x, 1, 1 }, "main:testRecorder", 0, false);
        world.sendSignal({ x, 1, 1 }, static_cast<uint32_t>(x), 1);
    }
    // The first handler cancels its own (already walked) entry and the third one's.
    hooks.onSignal = [&](glm::ivec3 pos, uint32_t) {
        if (pos.x != 1)
            return;
        // Cancelling happens while the list of this tick is being walked. Removing the entry
        // already passed must not make the walk skip the second one, and the third must not run
        // although it was due.
        world.cancelSignals({ 1, 1, 1 });
        world.cancelSignals({ 3, 1, 1 });
    };
    hooks.events.clear();
    world.update();
    world.update();
    EXPECT_EQ(eventsStartingWith("signal"), (Events { "signal 1 1 1 1", "signal 2 1 1 2" }));
}

TEST_F(LocalWorldBlocks, SignalDelaysOutsideOneToSevenDaysStopTheProgram)
{
    ServerLikeWorld& world = openLoaded();
    world.sendSignal({ 0, 0, 0 }, 1, 1);
    world.sendSignal({ 0, 0, 0 }, 1, 604800);
    EXPECT_TRUE(world.getSignals().contains(604800));
    // Both limits, 1 and 604800, were accepted above. These values lie just outside them, plus a
    // negative one.
    for (const int ticks : { 0, 604801, -1 }) {
        // The call ends the process, so it runs in a child; the log must name the rejected number.
        const ChildCrash result = runInChildExpectingCrash([&] { world.sendSignal({ 0, 0, 0 }, 1, ticks); });
        EXPECT_TRUE(result.aborted);
        EXPECT_NE(result.log.find(formatString("sendSignal() called with $+ ticks", ticks)), std::string::npos);
    }
}

TEST_F(LocalWorldBlocks, MachinesComeAndGoWithTheirBlocks)
{
    ServerLikeWorld& world = openLoaded();
    const int machineId = blockId("main:testMachine");
    world.setBlockAt({ 1, 1, 1 }, machineId, 0, false);
    const std::shared_ptr<Machine> first = world.getMachine({ 1, 1, 1 });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->blockId, machineId);

    // The same kind again: a fresh machine and an emptied file for the old one.
    world.setBlockAt({ 1, 1, 1 }, machineId, 0, false);
    // Setting the same block still replaces its machine, so state does not carry over. The old
    // object lives on only through the reference held here and reports itself detached.
    const std::shared_ptr<Machine> second = world.getMachine({ 1, 1, 1 });
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isDetached());
    std::vector<uint8_t> planned;
    std::string error;
    // Both machines stand at the same position and share one file path. The plan first holds an
    // empty file for the removed machine, and saveMachines() then puts the new machine's bytes in
    // its place.
    ASSERT_TRUE(foundOrError(world.getPlanner().read(first->getFilePath(), world.getStore(), planned), error));
    EXPECT_TRUE(planned.empty());
    world.saveMachines();
    ASSERT_TRUE(foundOrError(world.getPlanner().read(first->getFilePath(), world.getStore(), planned), error));
    EXPECT_FALSE(planned.empty());

    world.setBlockAt({ 1, 1, 1 }, "main:testStone", 0, false);
    EXPECT_FALSE(world.getMachine({ 1, 1, 1 }));
    EXPECT_TRUE(world.getMachines().empty());
    // The machine went with its block, so deleting its state once more breaks a precondition and
    // aborts, which needs a child process.
    const ChildCrash result = runInChildExpectingCrash([&] { world.deleteMachineState({ 1, 1, 1 }); });
    EXPECT_NE(result.log.find("LocalWorld::deleteMachineState() called on non-existent machine (1, 1, 1)"),
        std::string::npos);
}

TEST_F(LocalWorldBlocks, AMachineBlockWithoutItsMachineIsReplacedWithoutStopping)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    closeWorld();
    // A world file whose machine table went missing.
    writeStoredFiles(worldPath(), { { "machtab.dat", {} } });
    // The chunk still holds the machine block, but without the table no machine is created for it.
    // Replacing the block must therefore cope with finding none.
    LocalWorld& reopened = openWorld();
    loadChunk({ 0, 0, 0 });
    EXPECT_TRUE(reopened.getMachines().empty());
    reopened.setBlockAt({ 1, 1, 1 }, "main:testStone", 0, false);
    EXPECT_EQ(reopened.getBlockAt({ 1, 1, 1 }), blockRegistry.getBlockByName("main:testStone"));
}

TEST_F(LocalWorldBlocks, WatchingMachinesDecideBreaksAndHearOfChanges)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    const std::shared_ptr<Machine> watcher = world.getMachine({ 1, 1, 1 });
    auto& monitor = watcher->getComponent<ChunkMonitorComponent>();
    // Rules and callbacks of a watcher apply to the chunks it monitors, here the loaded origin
    // chunk, which holds all positions used below.
    monitor.monitor(handles.front());
    monitor.addCanBreakRule([](glm::ivec3 pos) { return pos != glm::ivec3(5, 5, 5); });
    monitor.addBlockChangedCallback([](glm::ivec3 pos, Block& oldBlock, uint8_t, Block& newBlock, uint8_t meta) {
        hooks.events.push_back(
            formatString("changed $+ $+ $+ $+", describe(pos), oldBlock.getId(), newBlock.getId(), int(meta)));
    });
    EXPECT_FALSE(world.canBreak({ 5, 5, 5 }));
    EXPECT_TRUE(world.canBreak({ 6, 5, 5 }));
    // While machines are not ready a break is refused even where the rule has just allowed it.
    hooks.machinesReady = false;
    EXPECT_FALSE(world.canBreak({ 6, 5, 5 }));
    hooks.machinesReady = true;

    hooks.events.clear();
    world.setBlockAt({ 2, 3, 4 }, "main:testStone", 2, false);
    // The callback gets the old block, the new block and the new meta, 2.
    EXPECT_EQ(eventsStartingWith("changed"), (Events { "changed 2 3 4 main:air main:testStone 2" }));
}

TEST_F(LocalWorldBlocks, AWatcherEntryWithoutItsMachineIsDropped)
{
    ServerLikeWorld& world = openLoaded();
    Chunk& chunk = *handles.front();
    // What a chunk saved with a watcher whose machine did not come back holds.
    chunk.monitorPositions.push_back({ 9, 9, 9 });
    // Asking is enough to clean up: position 9, 9, 9 has no machine, so the entry is dropped and
    // does not block the break.
    EXPECT_TRUE(world.canBreak({ 1, 1, 1 }));
    EXPECT_TRUE(chunk.monitorPositions.empty());
    // canBreak() removed the entry, so it is added again to show that setBlockAt() drops it on its
    // own path.
    chunk.monitorPositions.push_back({ 9, 9, 9 });
    world.setBlockAt({ 1, 1, 1 }, "main:testStone", 0, false);
    EXPECT_TRUE(chunk.monitorPositions.empty());
    EXPECT_TRUE(chunk.needsSaving);
}

TEST_F(LocalWorldBlocks, AWatcherWhoseFileDisagreesWithItsChunkIsRemovedWithoutStopping)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testMachine", 0, false);
    auto& monitor = world.getMachine({ 1, 1, 1 })->getComponent<ChunkMonitorComponent>();
    // A machine file naming the origin chunk twice, once by an inner position.
    std::vector<uint8_t> state;
    // Both positions lie in the chunk from 0 to 15, so the machine's list names one chunk twice.
    serializeInto(state, std::vector<glm::ivec3> { { 0, 0, 0 }, { 3, 4, 5 } });
    monitor.deserializeState(state.data(), state.size());
    EXPECT_TRUE(monitor.isMonitoring(*handles.front()));
    // ...and a chunk that does not list the watcher at all.
    handles.front()->monitorPositions.clear();

    // Removing the block makes the machine leave chunks it believes it watches, while the chunk no
    // longer lists it. Neither the duplicate nor the missing entry may stop the program.
    world.setBlockAt({ 1, 1, 1 }, "main:testStone", 0, false);
    EXPECT_FALSE(world.getMachine({ 1, 1, 1 }));
    EXPECT_TRUE(handles.front()->monitorPositions.empty());
}

TEST_F(LocalWorldBlocks, BreakingDropsWhatTheBlockYieldsAtItsCentre)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 4, 5, 6 }, "main:testTwoStacks", 7, false);
    world.breakBlock({ 4, 5, 6 }, false);
    EXPECT_EQ(world.getBlockAt({ 4, 5, 6 }), blockRegistry.getAirBlock());
    EXPECT_EQ(world.getBlockMeta({ 4, 5, 6 }), 0);
    const auto items = itemEntities();
    ASSERT_EQ(items.size(), 2u);
    // The counts are summed because the order of the entities does not matter here.
    int total = 0;
    for (const auto& item : items) {
        // The centre is the block position plus 0.5 on each axis.
        EXPECT_EQ(item->position, glm::dvec3(4.5, 5.5, 6.5));
        EXPECT_EQ(item->velocity, glm::vec3(0.0f));
        total += item->stack.count;
    }
    EXPECT_EQ(total, 4);
    EXPECT_EQ(world.created.size(), 2u);
}

TEST_F(LocalWorldBlocks, RightClickRaysAreCastFromThePlayersOwnEye)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 8, 8, 5 }, "main:testRecorder", 0, false);
    const std::shared_ptr<Player> player = world.addPlayer();
    // z points up and the eye is 2.25 above the position, so it is at 8.5. The ray goes down and
    // meets the block's top at z = 6 after 2.5.
    player->position = { 8.5, 8.5, 6.25 };
    player->slots[0] = ItemStack(pebble(), 5);

    // The message's origin lies far above; the player's eye is just above the block.
    std::vector<uint8_t> bytes = interactMessage({ 8.5f, 8.5f, 900.0f }, { 0.0f, 0.0f, -3.0f });
    hooks.events.clear();
    player->onMessage(bytes.data(), bytes.size());
    // The block is asked first, then the item in hand is used. The direction has length 3, so it
    // need not be normalised by the sender.
    EXPECT_EQ(hooks.events, (Events { "interact 8 8 5 5", "use 8 8 5 5" }));

    // An origin next to the block does not help a player far away.
    player->position = { 8.5, 8.5, 40.0 };
    bytes = interactMessage({ 8.5f, 8.5f, 6.5f }, { 0.0f, 0.0f, -1.0f });
    hooks.events.clear();
    player->onMessage(bytes.data(), bytes.size());
    EXPECT_EQ(hooks.events, Events {});

    // Numbers that are not finite are ignored.
    player->position = { 8.5, 8.5, 6.25 };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The first message would hit the block from the player's eye, so its rejection shows that the
    // unused origin is checked too. The last one is finite but points nowhere, and is ignored as
    // well.
    for (const auto& message : { interactMessage({ nan, 0.0f, 0.0f }, { 0.0f, 0.0f, -1.0f }),
             interactMessage({ 8.5f, 8.5f, 8.5f }, { 0.0f, nan, -1.0f }),
             interactMessage({ 8.5f, 8.5f, 8.5f }, { 0.0f, 0.0f, -infinity }),
             interactMessage({ 8.5f, 8.5f, 8.5f }, { 0.0f, 0.0f, 0.0f }) }) {
        hooks.events.clear();
        player->onMessage(message.data(), message.size());
        EXPECT_EQ(hooks.events, Events {});
    }
}

TEST_F(LocalWorldBlocks, RightClickMessagesOfAnotherLengthAreIgnoredAndCrouchingUsesTheItem)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 8, 8, 5 }, "main:testRecorder", 0, false);
    const std::shared_ptr<Player> player = world.addPlayer();
    player->position = { 8.5, 8.5, 6.25 };
    std::vector<uint8_t> bytes = interactMessage({ 8.5f, 8.5f, 8.5f }, { 0.0f, 0.0f, -1.0f });
    // One byte less and one byte more than the 28 of a right click; the content is otherwise that
    // of a click that hits.
    for (const size_t size : { size_t { 27 }, size_t { 29 } }) {
        std::vector<uint8_t> resized = bytes;
        resized.resize(size);
        hooks.events.clear();
        world.onPlayerMessage(*player, resized.data(), resized.size());
        EXPECT_EQ(hooks.events, Events {});
    }

    // With an empty hand only the block acts; crouching with an item only the item.
    hooks.events.clear();
    world.onPlayerMessage(*player, bytes.data(), bytes.size());
    EXPECT_EQ(hooks.events, (Events { "interact 8 8 5 5" }));
    player->slots[0] = ItemStack(pebble(), 5);
    player->controlFlags |= Player::ControlFlag::crouch;
    hooks.events.clear();
    world.onPlayerMessage(*player, bytes.data(), bytes.size());
    EXPECT_EQ(hooks.events, (Events { "use 8 8 5 5" }));
}

TEST_F(LocalWorldBlocks, DroppingThrowsOneItemInFrontOfTheEye)
{
    ServerLikeWorld& world = openLoaded();
    const std::shared_ptr<Player> player = world.addPlayer();
    player->position = { 2.0, 3.0, 4.0 };
    player->velocity = { 0.5f, 0.0f, 0.0f };
    player->slots[0] = ItemStack(pebble(), 2);

    const std::vector<uint8_t> drop = serialize(uint32_t { 11 });
    // Unlike a right click, a drop may carry trailing bytes: both forms throw one pebble each,
    // which uses up the stack of two.
    std::vector<uint8_t> longDrop = drop;
    longDrop.resize(40, 0xAB);
    player->onMessage(drop.data(), drop.size());
    world.onPlayerMessage(*player, longDrop.data(), longDrop.size());
    EXPECT_TRUE(player->holdingStack().isEmpty());
    const auto items = itemEntities();
    ASSERT_EQ(items.size(), 2u);
    // Looking north (yaw 0, level): the item starts 1.2 ahead of the eye, thrown at 0.4.
    for (const auto& item : items) {
        // North is +y, so y is 3.0 + 1.2 = 4.2, and the eye height gives z = 4.0 + 2.25 = 6.25.
        // The thrown item also keeps the player's own sideways velocity of 0.5.
        EXPECT_NEAR(item->position.x, 2.0, 1e-6);
        EXPECT_NEAR(item->position.y, 4.2, 1e-6);
        EXPECT_NEAR(item->position.z, 6.25, 1e-6);
        EXPECT_NEAR(item->velocity.y, 0.4f, 1e-6);
        EXPECT_EQ(item->velocity.x, 0.5f);
        EXPECT_EQ(item->stack.count, 1);
    }
    // The hand is empty now, so a further drop creates no item.
    player->onMessage(drop.data(), drop.size());
    EXPECT_EQ(itemEntities().size(), 2u);
}

TEST_F(LocalWorldBlocks, AServersPlayerTakesNoAuthoritativeMessagesFromItsClient)
{
    ServerLikeWorld& world = openLoaded();
    std::shared_ptr<Player> player = world.addPlayer();
    // Would put 200 pebbles into slot 5 if the player accepted it.
    const std::vector<uint8_t> slot = serialize(uint32_t { 2 }, uint32_t { 5 }, ItemStack(pebble(), 200));
    const std::vector<uint8_t> dig = serialize(uint32_t { 9 }, uint32_t { 1 }, glm::ivec3(1, 1, 1), 9.0f, 9.0f, 1.0f);
    // A copy keeps progress only for milestones of the catalogue.
    milestoneRegistry.registerMilestone<StoneAgeMilestone>();
    const std::vector<uint8_t> achievement = serialize(uint32_t { 12 }, StoneAgeMilestone::ID, uint8_t { 3 });
    for (const auto& bytes : { slot, dig, achievement })
        player->onMessage(bytes.data(), bytes.size());
    EXPECT_TRUE(player->slots[5].isEmpty());
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_TRUE(player->progress.empty());

    // The single player's own copy takes them.
    player.reset();
    // The reference to the player was given up first, so that it does not outlive its world.
    closeWorld();
    SinglePlayerWorld& single = openWorld<SinglePlayerWorld>();
    Player& own = *single.getThePlayer();
    for (const auto& bytes : { slot, dig, achievement })
        own.onMessage(bytes.data(), bytes.size());
    EXPECT_EQ(own.slots[5].count, 200);
    EXPECT_EQ(own.digActive, 1u);
    // The message names step 3 and progress holds it as a bit: 1 << 3 = 8.
    EXPECT_EQ(own.progress.at(StoneAgeMilestone::ID), 8u);
}

TEST_F(LocalWorldBlocks, OnlyTheSixSideSignalsBecomeNeighbourUpdates)
{
    ServerLikeWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testRecorder", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testRecorder", 0, false);
    world.setBlockAt({ 3, 1, 1 }, "main:testRecorder", 0, false);
    // A damaged world file may hold any of the reserved values.
    world.sendSignal({ 1, 1, 1 }, 0xF0000015, 1);
    // The sides take the values 0xF0000010 to 0xF0000015, so the signal above means side 5. This
    // one would be side 6, which does not exist.
    world.sendSignal({ 2, 1, 1 }, 0xF0000016, 1);
    world.sendSignal({ 3, 1, 1 }, 0xF000001F, 1);
    hooks.events.clear();
    world.update();
    world.update();
    EXPECT_EQ(eventsStartingWith("neighbor"), (Events { "neighbor 1 1 1 5" }));
    // All three still arrive as plain signals; the neighbour update comes in addition for the
    // valid one.
    EXPECT_EQ(eventsStartingWith("signal").size(), 3u);
}

} // namespace quarrytide
