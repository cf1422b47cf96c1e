// The chunk window without a graphics context: the view box it follows, the loading list, the
// encoding queues and encoded list, block-effect chunks, particles and block-light slots.
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>

#include <gtest/gtest.h>

#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "view/WindowFixture.h"

namespace quarrytide {

namespace {
std::atomic<uint32_t> windowNow { 0 };

class ChunkWindowTest : public WindowFixture {
protected:
    ~ChunkWindowTest() override { setEffectClock(nullptr); }

    std::vector<glm::ivec3> requestedBases(size_t from = 0) const
    {
        std::vector<glm::ivec3> bases;
        for (size_t i = from; i < world.requests.size(); ++i)
            bases.push_back(world.requests[i].chunk.lock()->getBase());
        return bases;
    }
    // Runs updates until every chunk of the view box is linked.
    bool updateUntilLinked(size_t chunks)
    {
        return waitUntil([&] {
            window->update();
            return window->getEncodedChunks().size() == chunks;
        });
    }
    bool isEncoded(glm::ivec3 base) const
    {
        for (const ChunkHandle& handle : window->getEncodedChunks()) {
            if (handle->getBase() == base)
                return handle->isEncoding();
        }
        return false;
    }
};

ParticlesStage::Particle dyingAt(uint32_t deathTime)
{
    ParticlesStage::Particle particle;
    particle.deathTime = deathTime;
    return particle;
}
} // namespace

// The player's chunk first, then its six neighbours by their faces, twelve by their edges and the
// eight corners: nearest first, and each chunk once.
TEST_F(ChunkWindowTest, TheFirstUpdateRequestsTheWholeBoxNearestFirstWithDistancePriorities)
{
    window->update();
    const BoundingBox<int> box { { -16, -16, -16 }, { 32, 32, 32 } };
    EXPECT_EQ(window->getViewBox(), box);
    const std::vector<glm::ivec3> requested = requestedBases();
    ASSERT_EQ(requested.size(), 27u);
    EXPECT_EQ(requested[0], glm::ivec3(0, 0, 0));
    const auto offAxes = [](glm::ivec3 base) { return (base.x != 0) + (base.y != 0) + (base.z != 0); };
    for (size_t i = 0; i < requested.size(); ++i)
        EXPECT_EQ(offAxes(requested[i]), i == 0 ? 0 : i < 7 ? 1 : i < 19 ? 2 : 3) << i;
    std::vector<glm::ivec3> sorted = requested;
    std::sort(sorted.begin(), sorted.end(),
        [](glm::ivec3 a, glm::ivec3 b) { return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x); });
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a chunk requested twice";
    EXPECT_FLOAT_EQ(world.requests[0].priority, static_cast<float>(std::sqrt(3.0 * 8 * 8)) / 512.0f);
    // The far corner, 24 blocks from the player on each axis, is among the last eight.
    const size_t farCorner = static_cast<size_t>(
        std::find(requested.begin(), requested.end(), glm::ivec3(-16, -16, -16)) - requested.begin());
    ASSERT_GE(farCorner, 19u);
    EXPECT_FLOAT_EQ(world.requests[farCorner].priority, static_cast<float>(std::sqrt(3.0 * 24 * 24)) / 512.0f);
    ASSERT_TRUE(updateUntilLinked(27));
}

// The first picture after a world opens: the 5 x 5 x 5 chunks around the player are linked and
// logged before the rest of the box, and the complete box is logged once, with its count. The rest
// of the box stays loading until the surroundings are shown, so the box cannot be complete by then
// however fast the host links.
TEST_F(ChunkWindowTest, TheSurroundingsAreShownAndLoggedBeforeTheWholeBox)
{
    world.loadChunksAtOnce = false;
    player->setViewDistance(3, 3);
    const auto isNearby = [](glm::ivec3 base) { return glm::all(glm::lessThanEqual(glm::abs(base), glm::ivec3(32))); };
    size_t served = 0;
    std::vector<std::shared_ptr<Chunk>> heldBack;
    // Ends the load of every chunk requested since the last call, or keeps it loading for later.
    const auto serveRequests = [&](bool everything) {
        for (; served < world.requests.size(); ++served) {
            const std::shared_ptr<Chunk> chunk = world.requests[served].chunk.lock();
            if (!chunk)
                continue;
            if (everything || isNearby(chunk->getBase()))
                chunk->markLoadingComplete(world);
            else
                heldBack.push_back(chunk);
        }
    };
    CaptureStdout capture;
    ASSERT_TRUE(waitUntil([&] {
        window->update();
        serveRequests(false);
        return window->getNearbyShownSeconds().has_value();
    }));
    EXPECT_FALSE(window->getBoxCompleteSeconds());
    EXPECT_EQ(window->getEncodedChunks().size(), 5u * 5u * 5u);
    for (int z = -32; z <= 32; z += 16) {
        for (int y = -32; y <= 32; y += 16) {
            for (int x = -32; x <= 32; x += 16)
                EXPECT_TRUE(isEncoded({ x, y, z })) << x << " " << y << " " << z;
        }
    }
    EXPECT_EQ(heldBack.size(), 7u * 7u * 7u - 5u * 5u * 5u) << "the whole box was asked for meanwhile";
    for (const std::shared_ptr<Chunk>& chunk : heldBack)
        chunk->markLoadingComplete(world);
    ASSERT_TRUE(waitUntil([&] {
        window->update();
        serveRequests(true);
        return window->getBoxCompleteSeconds().has_value();
    }));
    EXPECT_EQ(window->getEncodedChunks().size(), 7u * 7u * 7u);
    window->update();
    const std::string output = capture.finish();
    EXPECT_EQ(countOccurrences(output, "The chunks around the player are shown after "), 1u) << output;
    EXPECT_EQ(countOccurrences(output, "The view box is complete after "), 1u) << output;
    EXPECT_NE(output.find(" s: 343 chunks shown\n"), std::string::npos) << output;
    EXPECT_LE(*window->getNearbyShownSeconds(), *window->getBoxCompleteSeconds());
}

// The frame of a jump leaves nothing of the old box drawn: the tree below the root is empty and
// the old chunks' lights are gone. Their encoders give back their own nodes from the next update.
TEST_F(ChunkWindowTest, AJumpDetachesEverythingAndRequestsTheNewBox)
{
    const ChunkHandle lit = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    lit->setBlockId({ 1, 1, 1 }, spriteNode);
    lit->setBlockId({ 2, 2, 2 }, lamp);
    lit->setMeta({ 2, 2, 2 }, 1);
    const ChunkHandle full = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    for (int z = 0; z < 16; ++z)
        full->fillLayer(z, spriteNode);
    ASSERT_TRUE(updateUntilLinked(27));
    ASSERT_EQ(leafAt({ 1, 1, 1 }), 5u);
    ASSERT_EQ(window->getActiveLights(), 1u);
    const std::vector<ChunkHandle> old = window->getEncodedChunks();

    player->position = { 10008.0, 8.0, 8.0 };
    const size_t before = world.requests.size();
    window->update();
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(window->voxelTree.getChildNode(0, k), ChunkEncoder::air) << k;
    EXPECT_EQ(window->getActiveLights(), 0u);
    EXPECT_EQ(window->getBlockLights()[0], LightingStage::LightSource());
    for (const ChunkHandle& handle : old)
        EXPECT_FALSE(isEncoded(handle->getBase()));
    EXPECT_EQ(window->getViewBox(), (BoundingBox<int> { { 9984, -16, -16 }, { 10032, 32, 32 } }));
    EXPECT_EQ(requestedBases(before).size(), 27u);
    EXPECT_EQ(requestedBases(before).front(), glm::ivec3(10000, 0, 0)) << "the player's chunk first";

    window->update();
    EXPECT_EQ(window->getRetiringChunks(), 0u);
    for (const ChunkHandle& handle : old)
        EXPECT_FALSE(handle->isEncoding());
    ASSERT_TRUE(updateUntilLinked(27));
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u) << "the new chunks are air, and every old node is back";
}

// A chunk that comes back into view before its stale encoder retired is encoded afresh. Chunks
// 4096 blocks apart share their octree slots: after a jump of 4096 the new chunks may link before
// the old encoders retire, and retiring leaves the new links alone.
TEST_F(ChunkWindowTest, ReturningChunksAreEncodedAfreshAndRetiringLeavesSharedSlotsAlone)
{
    const ChunkHandle here = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    here->setBlockId({ 1, 1, 1 }, spriteNode);
    here->setBlockId({ 2, 2, 2 }, lamp);
    here->setMeta({ 2, 2, 2 }, 1);
    const ChunkHandle there = world.requestChunk({ 4096, 0, 0 }, nullptr, 0.0f);
    there->setBlockId({ 1, 1, 1 }, spriteVoxel);
    ASSERT_TRUE(updateUntilLinked(27));

    player->position.x += 4096.0;
    window->update();
    player->position.x -= 4096.0;
    window->update();
    EXPECT_GE(window->getRetiringChunks(), 27u) << "with any new chunk linked in between";
    ASSERT_TRUE(updateUntilLinked(27));
    EXPECT_EQ(window->getRetiringChunks(), 0u);
    EXPECT_EQ(leafAt({ 1, 1, 1 }), 5u);
    EXPECT_EQ(window->getActiveLights(), 1u);

    player->position.x += 4096.0;
    window->update();
    ASSERT_TRUE(waitUntil([&] {
        window->checkLoadingChunks();
        window->checkEncodingChunks();
        return window->getEncodedChunks().size() == 27;
    }));
    EXPECT_EQ(window->getRetiringChunks(), 27u);
    EXPECT_EQ(leafAt({ 4097, 1, 1 }), 0x80000042u);
    window->retireChunks(27, 1000000);
    EXPECT_EQ(leafAt({ 4097, 1, 1 }), 0x80000042u);
    EXPECT_FALSE(here->isEncoding());
    EXPECT_EQ(window->getActiveLights(), 0u);
    window->purge();
    EXPECT_EQ(window->voxelTree.getNodesInUse(), 1u);
}

// A box larger than one update's requests is requested over several updates, in shells of
// growing distance from the player's chunk: the first update holds the 5 x 5 x 5 chunks around it.
// Moving one chunk along x meanwhile: the chunks of the face that left are not requested any
// more, the new face is requested at once, and no chunk is requested twice.
TEST_F(ChunkWindowTest, ALargeBoxIsRequestedNearestFirstOverSeveralUpdatesAndEachChunkOnce)
{
    player->setViewDistance(8, 8);
    window->update();
    const BoundingBox<int> box = player->getViewBox();
    const size_t boxChunks = 17u * 17u * 17u;
    const auto shell = [](glm::ivec3 base) {
        return std::max({ std::abs(base.x), std::abs(base.y), std::abs(base.z) }) / 16;
    };
    const size_t perUpdate = ChunkWindow::maxRequestsPerUpdate;
    std::vector<glm::ivec3> first = requestedBases();
    ASSERT_EQ(first.size(), perUpdate);
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [&](glm::ivec3 base) { return shell(base) <= 2; }), 125);
    EXPECT_TRUE(window->areBoxRequestsPending());
    window->update();
    ASSERT_EQ(requestedBases().size(), 2 * perUpdate);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), requestedBases().begin()))
        << "the first update's requests come first";

    player->position.x += 16.0;
    const BoundingBox<int> moved = player->getViewBox();
    for (int updates = 0; window->areBoxRequestsPending(); ++updates) {
        ASSERT_LT(updates, static_cast<int>(boxChunks / perUpdate) + 2) << "requests never finished";
        window->update();
    }
    const auto inMovedBox = [&moved](glm::ivec3 base) {
        return glm::all(glm::greaterThanEqual(base, moved.min)) && glm::all(glm::lessThan(base, moved.max));
    };
    std::vector<glm::ivec3> requested = requestedBases();
    // Up to the move the shells grow one by one.
    for (size_t i = 1; i < 2 * perUpdate; ++i)
        EXPECT_LE(shell(requested[i - 1]), shell(requested[i])) << i;
    for (const glm::ivec3 base : requested) {
        EXPECT_TRUE(inMovedBox(base) || base.x == box.min.x) << base.x << " " << base.y << " " << base.z;
    }
    std::sort(requested.begin(), requested.end(),
        [](glm::ivec3 a, glm::ivec3 b) { return std::tie(a.z, a.y, a.x) < std::tie(b.z, b.y, b.x); });
    EXPECT_EQ(std::adjacent_find(requested.begin(), requested.end()), requested.end()) << "a chunk requested twice";
    EXPECT_EQ(std::count_if(requested.begin(), requested.end(), inMovedBox), static_cast<long>(boxChunks));
}

// A view distance changed while the window runs: the wider box's new chunks are requested, each
// once, and the chunks already linked stay; a narrower one shrinks the box.
TEST_F(ChunkWindowTest, AChangedViewDistanceLoadsTheNewBoxAndKeepsWhatItHas)
{
    ASSERT_TRUE(updateUntilLinked(27));
    const std::vector<ChunkHandle> inner = window->getEncodedChunks();
    const size_t before = world.requests.size();
    player->setViewDistance(2, 2);
    ASSERT_TRUE(updateUntilLinked(125));
    EXPECT_EQ(window->getViewBox(), (BoundingBox<int> { { -32, -32, -32 }, { 48, 48, 48 } }));
    for (const ChunkHandle& handle : inner)
        EXPECT_TRUE(isEncoded(handle->getBase())) << "a chunk of the old box was linked anew";
    std::vector<glm::ivec3> added;
    for (const glm::ivec3 base : requestedBases(before)) {
        if (std::max({ std::abs(base.x), std::abs(base.y), std::abs(base.z) }) == 32)
            added.push_back(base);
    }
    EXPECT_EQ(added.size(), 98u) << "the outer shell, each chunk once";

    player->setViewDistance(1, 1);
    window->update();
    EXPECT_EQ(window->getViewBox(), (BoundingBox<int> { { -16, -16, -16 }, { 32, 32, 32 } }));
}

TEST_F(ChunkWindowTest, ATouchingBoxShrinksAndExpandsAndKeepsTheTouchingChunks)
{
    registerTestBlocks(2);
    ASSERT_TRUE(updateUntilLinked(27));
    // The new box [32, 80) on x touches the old [-16, 32).
    player->position = { 56.0, 8.0, 8.0 };
    const size_t before = world.requests.size();
    window->update();
    EXPECT_EQ(window->getViewBox(), (BoundingBox<int> { { 32, -16, -16 }, { 80, 32, 32 } }));
    EXPECT_TRUE(isEncoded({ 16, 0, 0 })) << "touches the box from outside";
    EXPECT_FALSE(isEncoded({ 0, 0, 0 }));
    // The slab from 32 to 80 on x, nine chunks deep in y and z.
    const std::vector<glm::ivec3> slab = requestedBases(before);
    ASSERT_EQ(slab.size(), 27u);
    EXPECT_EQ(slab.front(), glm::ivec3(32, -16, -16));
    EXPECT_EQ(slab.back(), glm::ivec3(64, 16, 16));
    // 9 kept (x = 16) and 27 new.
    ASSERT_TRUE(updateUntilLinked(36));
}

TEST_F(ChunkWindowTest, QueuesTakeChunksByDistanceAndAtMost32AnUpdate)
{
    // A chunk is queued for loading once, however often it is requested.
    world.loadChunksAtOnce = false;
    window->requestChunk({ 992, 0, 0 });
    window->requestChunk({ 992, 0, 0 });
    ASSERT_EQ(window->getLoadingChunks().size(), 1u);
    EXPECT_TRUE(window->getLoadingChunks()[0]->queuedInWindow);
    world.requests[0].chunk.lock()->markLoadingComplete(world);
    window->checkLoadingChunks();
    EXPECT_TRUE(window->getLoadingChunks().empty());
    EXPECT_EQ(window->getEncodingQueue(31).size(), 1u) << "1000 blocks away";
    window->purge();

    // 75 chunks whose grids are all ready link one at a time without a budget for more, the
    // nearest first, and all at once with a budget of a minute.
    world.loadChunksAtOnce = true;
    const auto readyWindow = [&] {
        window = std::make_unique<ChunkWindow>(world, player);
        auto gate = std::make_unique<WorkerGate>();
        window->update();
        EXPECT_TRUE(window->getEncodedChunks().empty());
        gate.reset();
        ASSERT_TRUE(waitForTestPool());
    };
    player->setViewDistance(2, 1);
    ASSERT_NO_FATAL_FAILURE(readyWindow());
    window->setEncodingBudget(std::chrono::nanoseconds(0));
    for (size_t linked = 1; linked <= 75; ++linked) {
        window->update();
        ASSERT_EQ(window->getEncodedChunks().size(), linked);
        if (linked == 32u) {
            double farthestLinked = 0.0;
            for (const ChunkHandle& handle : window->getEncodedChunks())
                farthestLinked
                    = std::max(farthestLinked, glm::distance(player->position, glm::dvec3(handle->getBase())));
            for (int k = 0; k < ChunkWindow::numEncodingQueues; ++k)
                for (const ChunkHandle& handle : window->getEncodingQueue(k))
                    EXPECT_GE(std::floor(glm::distance(player->position, glm::dvec3(handle->getBase())) / 16.0),
                        std::floor(farthestLinked / 16.0))
                        << "a nearer chunk waits";
        }
    }
    window->purge();
    ASSERT_NO_FATAL_FAILURE(readyWindow());
    window->setEncodingBudget(std::chrono::minutes(1));
    window->update();
    EXPECT_EQ(window->getEncodedChunks().size(), 75u);
}

TEST(ChunkWindowBudget, AnUpdateLinksOnWhileTheDeviceIsBusyAndBrieflyOnceAFrameCouldBegin)
{
    using std::chrono::milliseconds;
    constexpr uint64_t full = ChunkWindow::maxQueuedNodeUpdates;
    const struct {
        int linked;
        milliseconds elapsed;
        bool deviceBusy;
        uint64_t queued;
        bool more;
    } cases[] = {
        // The nearest ready chunk is linked whatever the time and the queue.
        { 0, milliseconds(500), false, full, true }, { 0, milliseconds(500), true, 0, true },
        { 5, milliseconds(1), false, 0, true },
        { 5, milliseconds(2), false, 0, false }, // a frame could begin: the short budget
        { 5, milliseconds(2), true, 0, true }, { 500, milliseconds(39), true, full - 1, true },
        { 500, milliseconds(40), true, 0, false }, // the device still busy: the long budget
        { 500, milliseconds(3), true, full, false }, // the next frame's update pass is full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linked << " linked in " << c.elapsed.count() << " ms, busy "
                                        << c.deviceBusy << ", " << c.queued << " queued");
        EXPECT_EQ(ChunkWindow::linksMore(c.linked, c.elapsed, c.deviceBusy, c.queued), c.more);
    }
}

TEST_F(ChunkWindowTest, ViewDistancesAreKeptInsideTheOctreeRepeat)
{
    player->setViewDistance(500, 0);
    const ChunkWindow other(world, player);
    EXPECT_EQ(player->getHorizontalViewDistance(), 126);
    EXPECT_EQ(player->getVerticalViewDistance(), 1);
    const BoundingBox<int> box = player->getViewBox();
    EXPECT_EQ(box.max.x - box.min.x, 4048);
    EXPECT_EQ(box.max.z - box.min.z, 48);
}

TEST_F(ChunkWindowTest, EffectChunksAreListedOnceAndOnlyInView)
{
    window->update();
    const ChunkHandle inside = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const ChunkHandle outside = world.requestChunk({ 160, 0, 0 }, nullptr, 0.0f);
    window->addChunkWithEffects(outside.get());
    EXPECT_TRUE(window->getChunksWithEffects().empty());
    window->addChunkWithEffects(inside.get());
    window->addChunkWithEffects(inside.get());
    EXPECT_EQ(window->getChunksWithEffects().size(), 1u);
}

TEST_F(ChunkWindowTest, EffectsRunForLinkedChunksAndEmitAtTheirOrigin)
{
    setEffectClock([] { return windowNow.load(); });
    windowNow = 100000;
    const ChunkHandle chunk = world.requestChunk({ 16, 0, -16 }, nullptr, 0.0f);
    chunk->setBlockId({ 1, 2, 3 }, sparking);
    ASSERT_TRUE(updateUntilLinked(27));
    ASSERT_EQ(window->getChunksWithEffects().size(), 1u);
    ASSERT_EQ(window->getParticles().count, uint64_t(ZypeEffect::particlesPerUpdate));
    for (uint64_t i = 0; i < window->getParticles().count; ++i) {
        EXPECT_EQ(window->getParticles()[i].origin, glm::uvec3(128, 0, uint32_t(-128)));
        EXPECT_EQ(window->getParticles()[i].offset.z, 4.0f);
    }
    // The block goes: the chunk leaves the list at its next run.
    chunk->setBlockId({ 1, 2, 3 }, air);
    chunk->onBlockUpdated({ 1, 2, 3 });
    window->update();
    EXPECT_TRUE(window->getChunksWithEffects().empty());
}

TEST_F(ChunkWindowTest, ANewParticleTakesTheFirstDeadSlotElseIsAppended)
{
    setEffectClock([] { return windowNow.load(); });
    windowNow = 100;
    for (uint32_t i = 0; i < 10; ++i)
        window->emitParticle(dyingAt(i == 3 ? 150 : 1000));
    windowNow = 200;
    window->emitParticle(dyingAt(2000));
    EXPECT_EQ(window->getParticles().count, 10u);
    EXPECT_EQ(window->getParticles()[3].deathTime, 2000u);
    window->emitParticle(dyingAt(3000));
    EXPECT_EQ(window->getParticles().count, 11u);
    EXPECT_EQ(window->getParticles()[10].deathTime, 3000u);

    // One that is dead on arrival leaves its slot the first dead one; later deaths free slots.
    window->emitParticle(dyingAt(200));
    window->emitParticle(dyingAt(4000));
    EXPECT_EQ(window->getParticles().count, 12u);
    EXPECT_EQ(window->getParticles()[11].deathTime, 4000u);
    windowNow = 1500;
    window->emitParticle(dyingAt(5000));
    EXPECT_EQ(window->getParticles()[0].deathTime, 5000u);
    window->emitParticle(dyingAt(5000));
    EXPECT_EQ(window->getParticles()[1].deathTime, 5000u);
}

TEST_F(ChunkWindowTest, AReleasedLightSlotIsReusedAndCountedOnce)
{
    const LightingStage::LightSource light({ 8, 8, 8 }, { 1, 1, 1 }, 0.0f);
    EXPECT_EQ(window->addBlockLight(light), 0u);
    EXPECT_EQ(window->addBlockLight(light), 1u);
    EXPECT_EQ(window->addBlockLight(light), 2u);
    window->releaseBlockLight(1);
    EXPECT_EQ(window->getActiveLights(), 2u);
    EXPECT_EQ(window->getBlockLights()[1], LightingStage::LightSource());
    EXPECT_EQ(window->addBlockLight(light), 1u);
    EXPECT_EQ(window->getActiveLights(), 3u);
    EXPECT_EQ(window->getBlockLights().count, 3u);
    window->releaseBlockLight(0);
    window->releaseBlockLight(2);
    EXPECT_EQ(window->addBlockLight(light), 2u) << "last released first";
}

} // namespace quarrytide
