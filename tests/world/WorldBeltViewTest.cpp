/*
 * Exercises the views a world keeps of its conveyor belts: belt updates create or replace a view,
 * ticks move its clock, and an entity walking over it takes its speed. Belts enter through
 * onBeltUpdated, a stored belts.dat or a serialized view table, and ReportingWorld records the
 * change calls and opens the view table to the tests. Sprites depend on one more piece of state,
 * the chunk window set as observer.
 */
#include "world/LocalWorldFixture.h"

#include <thread>

#include "entities/ItemEntity.h"
#include "machines/belts/BeltManager.h"
#include "view/ChunkWindow.h"
#include "world/BeltViewTable.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// A server's world: it reports every view change, the way it would tell its clients.
class ReportingWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void onBeltViewUpdated(BeltView& view) override { updated.push_back(view.belt.id); }
    void onBeltViewRemoved(uint64_t id) override { removed.push_back(id); }
    // Throws when the id has no view, since at() inserts nothing; ask hasView first where a view
    // may be missing.
    const BeltView& view(uint64_t id) { return beltViews->views.at(id); }
    bool hasView(uint64_t id) const { return beltViews->views.contains(id); }

    // Ids stand in call order with repeats kept, so the size counts the reports and not the
    // distinct belts.
    std::vector<uint64_t> updated;
    std::vector<uint64_t> removed;
};

// Leaves time and version at their defaults; a test that needs other values sets them on the
// result.
Belt makeBelt(uint64_t id, glm::ivec3 start, Side direction, uint32_t length)
{
    Belt belt;
    belt.id = id;
    belt.start = start;
    belt.direction = direction;
    belt.length = length;
    return belt;
}

class WorldBeltViews : public LocalWorldFixture {
protected:
    // The stored world has to exist before it can be opened. A test that must put its own files in
    // place first calls the two steps itself.
    ReportingWorld& openReporting()
    {
        createWorld();
        return openWorld<ReportingWorld>();
    }

    // An entity to stand on belts.
    std::shared_ptr<ItemEntity> walker()
    {
        // Needs an open world. The spawn position does not matter to the belt tests, because they
        // pass the belt position to onWalkingOverBelt separately.
        return world->spawn<ItemEntity>(glm::dvec3(0.0), glm::vec3(0.0f), ItemStack());
    }
};
} // namespace

TEST_F(WorldBeltViews, ViewsFollowTheirBeltsAndReportOnlyChanges)
{
    // This local reference hides the fixture's world pointer of the same name, which walker() goes
    // on using.
    ReportingWorld& world = openReporting();
    Belt belt = makeBelt(4, { 0, 0, 0 }, Side::East, 3);
    world.onBeltUpdated(belt, true);
    // An identical belt in the same running state changes nothing, so the list stays at one id.
    world.onBeltUpdated(belt, true);
    EXPECT_EQ(world.updated, (std::vector<uint64_t> { 4 }));

    // A running view keeps its own clock; a stop or a new item makes a new copy.
    belt.time += 1;
    world.onBeltUpdated(belt, true);
    EXPECT_EQ(world.updated.size(), 1u);
    world.onBeltUpdated(belt, false);
    EXPECT_EQ(world.updated.size(), 2u);
    // The belt is already stopped and its other fields are unchanged, so the version alone has to
    // trigger this third report.
    ++belt.version;
    world.onBeltUpdated(belt, false);
    EXPECT_EQ(world.updated.size(), 3u);

    world.onBeltRemoved(4);
    EXPECT_EQ(world.removed, (std::vector<uint64_t> { 4 }));
    EXPECT_EQ(world.getBeltSprite({ 1, 0, 0 }), 0u);
}

TEST_F(WorldBeltViews, OnlyRunningViewsAdvanceAndPushEntities)
{
    ReportingWorld& world = openReporting();
    // Start and length decide which positions count: this belt covers x 0 to 2, and the westward
    // one below covers x 0 down to -2. Both ends are probed later, and x 3 is the first position
    // past the end.
    world.onBeltUpdated(makeBelt(1, { 0, 0, 0 }, Side::East, 3), true);
    world.onBeltUpdated(makeBelt(2, { 0, 5, 0 }, Side::West, 3), true);
    world.onBeltUpdated(makeBelt(3, { 0, 9, 0 }, Side::North, 3), false);
    // A running clock steps once in six ticks, so twelve ticks bring it from 0 to 2.
    for (int i = 0; i < 12; ++i)
        world.advanceBeltViews();

    const auto entity = walker();
    world.onWalkingOverBelt({ 2, 0, 0 }, *entity);
    // The value is 1/48, so the six ticks of one clock step add up to 1/8. The comparison is
    // exact, without a tolerance.
    EXPECT_EQ(entity->conveyorVelocity, glm::dvec3(0.020833333333333332, 0.0, 0.0));
    world.onWalkingOverBelt({ -2, 5, 0 }, *entity);
    EXPECT_EQ(entity->conveyorVelocity, glm::dvec3(-0.020833333333333332, 0.0, 0.0));
    // A stopped belt and a place without belts leave the velocity alone.
    world.onWalkingOverBelt({ 0, 10, 0 }, *entity);
    world.onWalkingOverBelt({ 3, 0, 0 }, *entity);
    EXPECT_EQ(entity->conveyorVelocity, glm::dvec3(-0.020833333333333332, 0.0, 0.0));

    // The running views' clocks moved twice; the stopped one's did not.
    EXPECT_EQ(world.view(1).belt.time, 2u);
    EXPECT_EQ(world.view(2).belt.time, 2u);
    EXPECT_EQ(world.view(3).belt.time, 0u);
    EXPECT_EQ(world.view(3).tickCounter, 0u);
}

TEST_F(WorldBeltViews, SpritesExistExactlyWhileThereIsAChunkWindow)
{
    ReportingWorld& world = openReporting();
    world.onBeltUpdated(makeBelt(1, { 0, 0, 0 }, Side::East, 2), false);
    world.onBeltUpdated(makeBelt(2, { 0, 3, 0 }, Side::East, 2), false);
    // Removed before any window exists, so this belt must not get a sprite when the window comes.
    world.onBeltRemoved(2);

    const auto player = world.addPlayer();
    world.setObserver(std::make_unique<ChunkWindow>(world, player));
    world.onWindowInitDone();
    // The repeated call must not allocate a second sprite for belt 1: the count below stays at the
    // root plus one node.
    world.onWindowInitDone();
    // The tree belongs to the window, so this reference must not be used after the observer is
    // cleared at the end.
    VoxelTree& tree = static_cast<ChunkWindow*>(world.getObserver())->getVoxelTree();
    // The tree starts as the block atlas, which holds only its root here.
    EXPECT_EQ(tree.getNodesInUse(), 1u + 1);
    const uint32_t sprite = world.getBeltSprite({ 1, 0, 0 });
    EXPECT_EQ(tree.getChildNode(sprite, 0), 0x80000000u);

    // With the window in place a new view gets its sprite at once, and removing the belt gives the
    // node back: 2, 3, then 2 nodes in use.
    world.onBeltUpdated(makeBelt(5, { 0, 7, 0 }, Side::South, 1), true);
    EXPECT_EQ(tree.getNodesInUse(), 1u + 2);
    EXPECT_NE(world.getBeltSprite({ 0, 7, 0 }), sprite);
    world.onBeltRemoved(5);
    EXPECT_EQ(tree.getNodesInUse(), 1u + 1);
    world.setObserver(nullptr);
}

TEST_F(WorldBeltViews, ReadersShareTheLockWhileTheTickAdvances)
{
    ReportingWorld& world = openReporting();
    // Belt id lies at y = 2 * id, so the reader's position with y 10 is on belt 5, the one checked
    // at the end.
    for (uint64_t id = 0; id < 50; ++id)
        world.onBeltUpdated(makeBelt(id, { 0, static_cast<int>(id) * 2, 0 }, Side::East, 4), true);
    const auto entity = walker();
    world.setObserver(std::make_unique<ChunkWindow>(world, world.addPlayer()));
    world.onWindowInitDone();
    std::atomic<bool> done { false };
    TimedLatch started;
    std::thread reader([&] {
        started.countDown();
        // The body runs before the flag is tested, so the entity gets its velocity even if all
        // ticks finish first.
        do {
            world.getBeltSprite({ 1, 10, 0 });
            world.onWalkingOverBelt({ 1, 10, 0 }, *entity);
        } while (!done);
    });
    // Waits until the reader thread runs, so that the ticks do not start before it exists.
    ASSERT_TRUE(started.wait());
    for (int i = 0; i < 2000; ++i)
        world.advanceBeltViews();
    done = true;
    // Only the reader writes the entity's velocity, so it is read after the join, when no other
    // thread touches it.
    reader.join();
    EXPECT_EQ(entity->conveyorVelocity.x, 1.0 / 48.0);
    // Integer division drops the unfinished step: 2000 / 6 gives 333, with two ticks left over.
    EXPECT_EQ(world.view(5).belt.time, 2000u / 6);
    world.setObserver(nullptr);
}

TEST_F(WorldBeltViews, LoadedBeltsGetFreshIdsAndViews)
{
    createWorld();
    // Both belts carry id 0 on purpose. Loading numbers them in file order, 0 and 1, which leaves
    // 2 as the next id to hand out.
    std::vector<std::shared_ptr<Belt>> belts { std::make_shared<Belt>(makeBelt(0, { 1, 2, 3 }, Side::East, 2)),
        std::make_shared<Belt>(makeBelt(0, { 9, 9, 9 }, Side::Top, 1)) };
    belts[0]->time = 7;
    std::vector<uint8_t> file;
    BeltManager::encodeBelts(file, { belts[0] });
    EXPECT_EQ(file,
        (std::vector<uint8_t> { 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x07,
            0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0 }));
    file.clear();
    BeltManager::encodeBelts(file, belts);
    writeStoredFiles(worldPath(), { { "belts.dat", file } });

    ReportingWorld& world = openWorld<ReportingWorld>();
    EXPECT_EQ(world.view(0).belt.start, glm::ivec3(1, 2, 3));
    EXPECT_EQ(world.view(0).belt.time, 7u);
    EXPECT_EQ(world.view(1).belt.direction, Side::Top);
    EXPECT_EQ(world.getBeltManager().getBelts().size(), 2u);
    EXPECT_EQ(world.allocBeltId(), 2u);
    closeWorld();
    // No tick ran while the world was open, so the clock still reads 7 and the stored bytes must
    // match exactly.
    EXPECT_EQ(readStoredFile(worldPath(), "belts.dat"), file);

    // A file whose last belt is cut short gives no belts at all.
    file.pop_back();
    writeStoredFiles(worldPath(), { { "belts.dat", file } });
    ReportingWorld& damaged = openWorld<ReportingWorld>();
    // Belt 0 was complete in the file, yet it is dropped together with the truncated one.
    EXPECT_FALSE(damaged.hasView(0));
    EXPECT_TRUE(damaged.getBeltManager().getBelts().empty());

    // So does a belt of length 0, even after a good one.
    belts[1]->length = 0;
    file.clear();
    BeltManager::encodeBelts(file, belts);
    // The world is closed before its stored file is replaced.
    closeWorld();
    writeStoredFiles(worldPath(), { { "belts.dat", file } });
    ReportingWorld& empty = openWorld<ReportingWorld>();
    EXPECT_TRUE(empty.getBeltManager().getBelts().empty());
}

TEST_F(WorldBeltViews, ViewTableCarriesEveryViewToAnotherWorld)
{
    ReportingWorld& world = openReporting();
    world.onBeltUpdated(makeBelt(3, { 0, 0, 0 }, Side::East, 2), true);
    world.onBeltUpdated(makeBelt(8, { 0, 4, 0 }, Side::South, 1), false);
    std::vector<uint8_t> table;
    world.serializeBeltViews(table);

    ReportingWorld& other = openWorld<ReportingWorld>();
    // Occupies id 3 with a different, stopped belt, so the checks below show that reading the
    // table replaces an existing view.
    other.onBeltUpdated(makeBelt(3, { 5, 5, 5 }, Side::West, 9), false);
    // The result is the number of bytes consumed; a table that is one byte short gives 0.
    EXPECT_EQ(other.readBeltViewTable(table.data(), table.size()), table.size());
    EXPECT_EQ(other.view(3).belt.start, glm::ivec3(0, 0, 0));
    // The id travels as the key of the table entry and is not filled into the belt, so look views
    // up by key after reading.
    EXPECT_EQ(other.view(3).belt.id, 0u);
    EXPECT_TRUE(other.view(3).running);
    EXPECT_EQ(other.view(8).belt.direction, Side::South);
    EXPECT_FALSE(other.view(8).running);
    table.pop_back();
    EXPECT_EQ(other.readBeltViewTable(table.data(), table.size()), 0u);
}

} // namespace quarrytide
