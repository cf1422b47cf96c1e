// The server world at the default view distance (16 chunks: a box of 33 x 33 x 33 chunks around
// each player): a player who joins and teleports 800 blocks has its box counted a bounded number
// of chunks per tick, nearest first, while the world goes on ticking, and every box settles; a
// player who leaves has its box let go of a bounded number a tick too.

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "entities/Player.h"
#include "foundation/Format.h"
#include "net/ServerWorldFixture.h"
#include "support/HangGuard.h"
#include "world/Chunk.h"

namespace quarrytide {

namespace {
constexpr size_t boxChunks = 33 * 33 * 33;
// Far more ticks than any box takes at the tick's budget; only a guard against a hang.
constexpr int tickGuard = 20000;

class ServerViewBoxes : public test::ServerWorldFixture {
protected:
    void SetUp() override
    {
        createWorld();
        openServer();
        server->setViewDistance(16, 16);
    }

    // One tick of the server's loop, with its clock moved on by a tick.
    void tick()
    {
        now += 16;
        server->update();
        ++ticks;
    }

    const World::ViewSlot& slotOf(const Player& player) { return server->getViews().at(player.view.getViewId()); }

    // Ticks until the player's view holds exactly the chunks of its box. At every tick the chunks
    // loaded grow by at most what the tick may count, and the chunks the view counts or waits to
    // release change by at most the tick's budget. The ticks it took.
    int tickUntilSettled(const Player& player)
    {
        const RetainedBox::Budget budget = World::defaultRetainBudget;
        const int start = ticks;
        size_t loaded = server->getNumLoadedChunks();
        size_t leaving = slotOf(player).retained.getLeavingChunks();
        // The player's tick sets its box from where it stands: the first tick always runs.
        do {
            tick();
            const size_t nowLoaded = server->getNumLoadedChunks();
            const size_t nowLeaving = slotOf(player).retained.getLeavingChunks();
            EXPECT_LE(nowLoaded, loaded + budget.retains) << "tick " << ticks;
            EXPECT_LE(leaving, nowLeaving + budget.releases) << "tick " << ticks;
            loaded = nowLoaded;
            leaving = nowLeaving;
            if (ticks - start > tickGuard) {
                ADD_FAILURE() << "the box never settled";
                break;
            }
        } while (!slotOf(player).retained.isSettled());
        return ticks - start;
    }

    // Every chunk of the player's box is held, and the box is counted once.
    void expectBoxHeld(const Player& player)
    {
        const BoundingBox<int> box = player.getViewBox();
        EXPECT_EQ(slotOf(player).box, box);
        EXPECT_EQ(slotOf(player).retained.getCountedChunks(), boxChunks);
        for (const glm::ivec3 corner : { box.min, box.max - 1, (box.min + box.max) / 2 }) {
            const std::shared_ptr<Chunk> chunk = server->getChunk(corner, nullptr);
            ASSERT_TRUE(chunk) << corner.x << " " << corner.y << " " << corner.z;
            EXPECT_EQ(chunk->retainCount, 1);
        }
    }

    // A login's join: the spawn column loads on workers while the world ticks. Null when the
    // join never ended.
    std::shared_ptr<Player> join(const std::string& name, UserPermissions permissions)
    {
        std::shared_ptr<Player> joined;
        EXPECT_TRUE(
            server->joinPlayer(name, permissions, [&](const std::shared_ptr<Player>& player) { joined = player; }));
        EXPECT_FALSE(server->joinPlayer(name, {}, [](const std::shared_ptr<Player>&) { FAIL() << "a second join"; }));
        // The column loads on workers, however long the host takes: the world ticks meanwhile.
        const auto joinStarted = std::chrono::steady_clock::now();
        while (!joined && std::chrono::steady_clock::now() - joinStarted < hangGuard) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return joined;
    }

    int ticks = 0;
};
} // namespace

TEST_F(ServerViewBoxes, AJoinAndAnOutlyingTeleportAreCountedAFewChunksPerTick)
{
    UserPermissions teleporting;
    teleporting.set(UserPermission::ArbitraryTeleport);
    const std::shared_ptr<Player> ann = join("ann", teleporting);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->position, glm::dvec3(0.5, 0.5, 0.0)) << "standing on the flat ground";
    EXPECT_EQ(server->getPlayer("ann"), ann);

    const int joinTicks = tickUntilSettled(*ann);
    expectBoxHeld(*ann);
    EXPECT_GE(joinTicks, int(boxChunks / World::defaultRetainBudget.retains)) << "counted over many ticks";

    const BoundingBox<int> before = ann->getViewBox();
    type(*ann, "/tp 800 0 0");
    EXPECT_EQ(ann->position.x, 800.5);
    const int teleportTicks = tickUntilSettled(*ann);
    expectBoxHeld(*ann);
    EXPECT_GE(teleportTicks, int(boxChunks / World::defaultRetainBudget.retains));
    // The old box is let go of: nobody else holds its chunks.
    for (const glm::ivec3 corner : { before.min, before.max - 1 }) {
        const std::shared_ptr<Chunk> chunk = server->getChunk(corner, nullptr);
        EXPECT_TRUE(!chunk || chunk->retainCount == 0);
    }
}

// A player who leaves lets go of its box over many ticks while the world goes on, no more a tick
// than the budget allows. One who comes back before all of it is let go of takes the rest over:
// those chunks never lose their count, and the box ends counted once.
TEST_F(ServerViewBoxes, ALeavingPlayersBoxIsLetGoOfOverManyTicksAndAReturningOneKeepsWhatIsLeft)
{
    std::shared_ptr<Player> ann = join("ann", {});
    ASSERT_TRUE(ann);
    tickUntilSettled(*ann);
    const uint64_t slot = ann->view.getViewId();
    const BoundingBox<int> box = ann->getViewBox();
    server->removePlayer("ann");
    ann.reset();

    const RetainedBox::Budget budget = World::defaultRetainBudget;
    const auto counted = [&] { return server->getViews().at(slot).retained.getCountedChunks(); };
    ASSERT_EQ(counted(), boxChunks);
    constexpr int ticksBeforeReturning = 4;
    for (int step = 0; step < ticksBeforeReturning; ++step) {
        const size_t before = counted();
        tick();
        EXPECT_LE(before - counted(), budget.releases) << "tick " << step;
        EXPECT_GT(before - counted(), 0u) << "tick " << step << " let go of nothing";
    }
    ASSERT_GT(counted(), 0u) << "the box was let go of in fewer than " << ticksBeforeReturning << " ticks";

    // Whatever of the old box is still counted when she comes back keeps its count.
    std::vector<std::shared_ptr<Chunk>> kept;
    for (int z = box.min.z; z < box.max.z; z += 16)
        for (int y = box.min.y; y < box.max.y; y += 16)
            for (int x = box.min.x; x < box.max.x; x += 16)
                if (const std::shared_ptr<Chunk> chunk = server->getChunk({ x, y, z }, nullptr);
                    chunk && chunk->retainCount > 0)
                    kept.push_back(chunk);
    ASSERT_EQ(kept.size(), counted());
    std::shared_ptr<Player> back = server->addPlayer("ann", {});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getViewBox(), box) << "she stands where she left";
    ASSERT_EQ(back->view.getViewId(), slot) << "her view takes the slot over";
    const auto where = [](const Chunk& chunk) {
        return formatString("chunk at ($+, $+, $+)", chunk.getBase().x, chunk.getBase().y, chunk.getBase().z);
    };
    const int returnedAt = ticks;
    do {
        tick();
        for (const std::shared_ptr<Chunk>& chunk : kept)
            ASSERT_GT(chunk->retainCount, 0) << where(*chunk) << " lost its count";
        ASSERT_LT(ticks - returnedAt, tickGuard) << "the box never settled";
    } while (!slotOf(*back).retained.isSettled());
    expectBoxHeld(*back);
    for (const std::shared_ptr<Chunk>& chunk : kept)
        ASSERT_EQ(chunk->retainCount, 1) << where(*chunk) << " counted twice";

    // Leaving again, with nobody coming back, lets go of all of it over the ticks.
    server->removePlayer("ann");
    back.reset();
    const int leftAt = ticks;
    while (counted() > 0) {
        tick();
        ASSERT_LT(ticks - leftAt, tickGuard) << "the box was never let go of";
    }
    EXPECT_GE(ticks - leftAt, int(boxChunks / budget.releases)) << "let go of over many ticks";
    for (const std::shared_ptr<Chunk>& chunk : kept)
        EXPECT_EQ(chunk->retainCount, 0);
}

} // namespace quarrytide
