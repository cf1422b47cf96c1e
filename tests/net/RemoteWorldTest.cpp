// The client's world on a real loopback connection: the test plays the server on the other end,
// sends frames and reads what the client sends back.

#include "net/RemoteWorld.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <zlib.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "controllers/ControllerRegistry.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "machines/belts/BeltView.h"
#include "net/LoopbackSockets.h"
#include "net/Messenger.h"
#include "net/TestClient.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"
#include "support/PlainBlock.h"
#include "support/TimedLatch.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/IWorldObserver.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Protocol::Frame;
using Protocol::MessageType;
using test::TestClient;

namespace {
constexpr uint64_t ourId = 7;
const std::vector<std::string> blockNames { "main:air", "main:remoteTestStone" };
constexpr int stoneId = 1;

// What the world tells its observer.
struct RecordingObserver : IWorldObserver {
    struct PlayedSound {
        std::string name;
        glm::vec3 position;
        glm::vec3 velocity;
        float pitch;
        float gain;
    };
    std::vector<PlayedSound>* sounds;
    std::vector<std::string>* events;
    uint32_t nextNode = 100;

    RecordingObserver(std::vector<PlayedSound>& sounds, std::vector<std::string>& events)
        : sounds(&sounds)
        , events(&events)
    {
    }
    void onBlockChanged(glm::ivec3, int, uint8_t) override { }
    void onChunkHasEffects(std::shared_ptr<Chunk>) override { events->push_back("effects"); }
    void onChunkPurged(Chunk&) override { }
    uint32_t onBeltViewAdded() override
    {
        events->push_back("added " + std::to_string(nextNode));
        return nextNode++;
    }
    void onBeltViewRemoved(uint32_t node) override { events->push_back("removed " + std::to_string(node)); }
    void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override
    {
        sounds->push_back({ sound.name, position, velocity, pitch, gain });
    }
};

std::vector<uint8_t> playerState(uint64_t id, const std::string& name)
{
    struct Holder : World {
        void onChunkRequested(std::shared_ptr<Chunk>, float) override { }
        void close() override { }
        void update() override { }
        void sendMessageToEntity(uint64_t, const void*, size_t) override { }
        bool isLocal() override { return false; }
        void onPlayerUpdateOver(Player&) override { }
        void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
        void sendDeleteEntityMessageToClients(uint64_t) override { }
        void onPlayerMessage(Player&, const void*, size_t) override { }
        bool canPurgeChunk(Chunk&) override { return true; }
        void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode>) override { }
        void playSound(Sound&, glm::ivec3, glm::vec3) override { }
    } holder;
    Player player(holder, "main:player", id, name);
    player.position = { 3.5, 4.5, 20.0 };
    std::vector<uint8_t> bytes;
    player.serializeState(bytes);
    return bytes;
}

std::vector<uint8_t> chunkData(glm::ivec3 origin, int id)
{
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    *payload = {};
    payload->base[0] = origin.x;
    payload->base[1] = origin.y;
    payload->base[2] = origin.z;
    for (uint32_t& block : payload->blockIds)
        block = static_cast<uint32_t>(id);
    return compressChunkPayload(*payload);
}

// Chunk data whose meta values do not compress: some 5 kB a frame.
std::vector<uint8_t> noisyChunkData(glm::ivec3 origin)
{
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    *payload = {};
    payload->base[0] = origin.x;
    payload->base[1] = origin.y;
    payload->base[2] = origin.z;
    std::mt19937 random(static_cast<uint32_t>(origin.x * 7 + origin.y * 13 + origin.z));
    for (uint32_t& block : payload->blockIds)
        block = static_cast<uint32_t>(random() % 2);
    for (uint8_t& meta : payload->meta)
        meta = static_cast<uint8_t>(random());
    return compressChunkPayload(*payload);
}

// Bytes a socket has received and its owner not yet read, and bytes it has sent and its peer not
// yet acknowledged.
int unreadBytes(int socket)
{
    int count = 0;
    return ioctl(socket, SIOCINQ, &count) == 0 ? count : -1;
}
int unsentBytes(int socket)
{
    int count = 0;
    return ioctl(socket, SIOCOUTQ, &count) == 0 ? count : -1;
}

std::vector<uint8_t> frameBytes(MessageType type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes;
    Protocol::appendFrameHeader(bytes, static_cast<uint32_t>(type), static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<uint8_t> blockUpdate(glm::ivec3 pos, int32_t id, uint8_t meta)
{
    return serialize(pos, id, meta, uint8_t(0), uint8_t(0), uint8_t(0));
}

std::vector<uint8_t> asBytes(const std::string& text) { return { text.begin(), text.end() }; }

template <typename... Parts> std::vector<uint8_t> joined(const Parts&... parts)
{
    std::vector<uint8_t> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

class RemoteWorldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kindsOnce::registerBlockOnce(std::make_unique<AirBlock>("main:air"));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:remoteTestStone", 1.5f));
        entityRegistry.registerEntity<Player>("main:player");
    }

    void SetUp() override
    {
        ASSERT_TRUE(listener.valid());
        ASSERT_TRUE(pair.connect(listener));
        server = std::make_unique<TestClient>(pair.releaseServer());
        data.socket = pair.client;
        pair.client = -1;
        data.userName = "alice";
        data.login.playerId = ourId;
        data.login.playerState = playerState(ourId, "alice");
        data.login.blockNames = blockNames;
        data.login.timeOfDay = 1000;
        encodeBeltViewTable(data.login.beltViews, {});
    }

    // The connection made again with socket buffers as small as the system allows, so that what
    // the client leaves unread holds the test's writes at once.
    void narrowConnection()
    {
        const int small = 4096;
        server.reset();
        close(data.socket);
        ASSERT_TRUE(pair.connectNarrow(listener, small));
        setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        server = std::make_unique<TestClient>(pair.releaseServer());
        data.socket = pair.client;
        pair.client = -1;
    }

    // A connection of its own for a second world: the first one's socket goes with that world.
    void reconnect()
    {
        world.reset();
        server.reset();
        ASSERT_TRUE(pair.connect(listener));
        server = std::make_unique<TestClient>(pair.releaseServer());
        data.socket = pair.client;
        pair.client = -1;
    }

    // The server the test plays answers no KeepAlive, so the client's read wait is the hang guard:
    // a host slow enough to leave the connection silent for seconds never ends it under a test.
    RemoteWorld& open(std::chrono::milliseconds readWait = hangGuard)
    {
        world = std::make_unique<RemoteWorld>(
            data, [this] { return now; }, readWait);
        // The chunks around the player, as a client with the smallest view distance asks.
        if (world->getOurPlayer())
            world->getOurPlayer()->setViewDistance(1, 1);
        return *world;
    }

    void observe()
    {
        world->setObserver(std::make_unique<RecordingObserver>(sounds, events));
        world->onWindowInitDone();
    }

    void apply(MessageType type, const std::vector<uint8_t>& payload)
    {
        world->onMessage(type, payload.data(), static_cast<uint32_t>(payload.size()));
    }

    // Requests the chunk as the grid does, and answers it with the given block everywhere.
    ChunkHandle loadChunk(glm::ivec3 origin, int id = stoneId)
    {
        ChunkHandle handle = world->requestChunk(origin, nullptr, 0.0f);
        apply(MessageType::ChunkData, chunkData(origin, id));
        return handle;
    }

    int blockAt(glm::ivec3 pos)
    {
        const std::shared_ptr<Chunk> chunk = world->getChunk(pos & glm::ivec3(~15), nullptr);
        return chunk ? chunk->getBlockId(pos & glm::ivec3(15)) : -1;
    }

    // Ticks the world until the condition holds; false only once the hang guard ran out.
    template <typename Condition> bool tickUntil(const Condition& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            world->update();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    test::Listener listener { "127.0.0.1" };
    test::SocketPair pair;
    std::unique_ptr<TestClient> server;
    RemoteWorld::ConnectionData data;
    uint32_t now = 0;
    std::unique_ptr<RemoteWorld> world;
    std::vector<RecordingObserver::PlayedSound> sounds;
    std::vector<std::string> events;
};
} // namespace

TEST_F(RemoteWorldTest, StartsFromTheLoginDataAndRefusesPlayerDataThatDoesNotDecodeWhole)
{
    data.login.timeOfDay = 4321;
    open();
    ASSERT_TRUE(world->getOurPlayer());
    EXPECT_EQ(world->getOurPlayer()->getId(), ourId);
    EXPECT_EQ(world->getOurPlayer()->getName(), "alice");
    EXPECT_EQ(world->getOurPlayer()->position, glm::dvec3(3.5, 4.5, 20.0));
    EXPECT_EQ(world->getPlayerEntities().size(), 1u);
    EXPECT_EQ(world->getTimeOfDay(), 4321);
    EXPECT_EQ(world->getBlockTable(), blockNames);
    EXPECT_FALSE(world->isLocal());
    EXPECT_EQ(world->getFatalError(), "");

    data.login.playerState.push_back(0);
    ASSERT_NO_FATAL_FAILURE(reconnect());
    open();
    EXPECT_EQ(world->getFatalError(), "Failed to deserialize the player data!");
}

TEST_F(RemoteWorldTest, KeepAliveAnswersSetTheTimeFromSixteenTicksOffTheNamesAndThePing)
{
    open();
    const std::vector<uint8_t> names = serialize(std::vector<std::string> { "alice", "bob" });
    struct Case {
        int local;
        uint32_t server;
        bool withNames;
        int expectedTime;
    };
    const Case cases[] = {
        { 1000, 1015, false, 1000 },
        { 1000, 985, false, 1000 },
        { 1000, 1016, false, 1016 },
        { 1000, 984, true, 984 },
    };
    for (const Case& c : cases) {
        world->setTimeOfDay(c.local);
        std::vector<uint8_t> payload = serialize(c.server);
        if (c.withNames)
            payload = joined(payload, names);
        apply(MessageType::KeepAlive, payload);
        EXPECT_EQ(world->getTimeOfDay(), c.expectedTime) << c.local << " " << c.server;
    }
    EXPECT_EQ(world->getPlayerNames(), (std::vector<std::string> { "alice", "bob" }));
    // Exactly 4 bytes keep the names; fewer keep the time as well.
    apply(MessageType::KeepAlive, serialize(uint32_t { 50000 }));
    EXPECT_EQ(world->getTimeOfDay(), 50000);
    EXPECT_EQ(world->getPlayerNames(), (std::vector<std::string> { "alice", "bob" }));
    apply(MessageType::KeepAlive, { 1, 2, 3 });
    EXPECT_EQ(world->getTimeOfDay(), 50000);

    // The ping runs from the last KeepAlive sent, which goes out once more than 1500 ms passed.
    now = 1500;
    world->update();
    now = 1501;
    world->update();
    now = 1600;
    world->update();
    apply(MessageType::KeepAlive, {});
    EXPECT_EQ(world->getPing(), 99u);
    std::ostringstream stats;
    world->writeDebugStats(stats);
    EXPECT_EQ(stats.str(), "Ping: 99ms\n");
    int keepAlives = 0;
    while (std::optional<Frame> frame = server->readFrameOfType(MessageType::KeepAlive, 300ms)) {
        EXPECT_TRUE(frame->payload.empty());
        ++keepAlives;
    }
    EXPECT_EQ(keepAlives, 1);
}

TEST_F(RemoteWorldTest, ChunkDataFillsTheRequestedChunkAndIsDroppedForAChunkTheWorldLetGo)
{
    open();
    const glm::ivec3 origin(16, -32, 48);
    ChunkHandle handle = world->requestChunk(origin, nullptr, 0.0f);
    EXPECT_FALSE(handle->isReady());
    ASSERT_EQ(world->getRequestedChunks().size(), 1u);
    // The request goes out with the tick's, among those of the chunks around the player.
    world->update();
    std::optional<Frame> request;
    do
        request = server->readFrameOfType(MessageType::ChunkRequest);
    while (request && request->payload != serialize(origin));
    ASSERT_TRUE(request);

    apply(MessageType::ChunkData, chunkData(origin, stoneId));
    EXPECT_TRUE(handle->isReady());
    EXPECT_FALSE(world->getRequestedChunks().contains(world->getChunk(origin, nullptr)));
    EXPECT_EQ(blockAt(origin + glm::ivec3(5, 6, 7)), stoneId);

    // Nobody holds this one: its data is dropped without a word.
    apply(MessageType::ChunkData, chunkData(glm::ivec3(160, 0, 0), stoneId));
    EXPECT_FALSE(world->getChunk(glm::ivec3(160, 0, 0), nullptr));
    EXPECT_EQ(world->getFatalError(), "");
}

// A box of 9 x 9 x 9 chunks: the world counts the box over several ticks, and each tick asks for
// at most 256 of the chunks counted so far, the nearest to the player first, every chunk once.
// Chunk data over the connection, inflated by the network thread, fills its chunk; a stream that
// does not inflate is fatal with the same text as ever.
TEST_F(RemoteWorldTest, ChunkRequestsGoOutNearestFirstABoundedNumberATickAndChunksArriveInflated)
{
    open();
    Player& player = *world->getOurPlayer();
    player.setViewDistance(4, 4);
    const glm::dvec3 eye = player.position;
    constexpr size_t boxChunks = 729;
    // Each tick sends our player's movement, then its requests: a tick's requests are those read
    // between its movement and the next one. How many chunks a tick counts depends on the time the
    // host gives it, so the test ticks until every chunk of the box has been asked for.
    std::vector<std::vector<glm::ivec3>> ticks;
    std::set<std::tuple<int, int, int>> seen;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (seen.size() < boxChunks) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << seen.size() << " chunks asked for";
        world->update();
        const size_t ticked = ticks.size() + 1;
        while (ticks.size() < ticked) {
            const std::optional<Frame> frame = server->readFrame(hangGuard);
            ASSERT_TRUE(frame) << ticks.size() << " ticks read";
            if (frame->type == static_cast<uint32_t>(MessageType::EntityMessage)) {
                ticks.emplace_back();
                continue;
            }
            if (frame->type != static_cast<uint32_t>(MessageType::ChunkRequest))
                continue;
            ASSERT_FALSE(ticks.empty()) << "a request before the first tick's movement";
            glm::ivec3 origin;
            ASSERT_TRUE(deserialize(frame->payload.data(), frame->payload.size(), origin));
            EXPECT_TRUE(seen.insert({ origin.x, origin.y, origin.z }).second) << "asked twice";
            ticks.back().push_back(origin);
        }
    }
    const auto distance = [&](glm::ivec3 origin) { return glm::distance(glm::dvec3(origin) + 8.0, eye); };
    const glm::ivec3 nearest = glm::ivec3(glm::floor(eye / 16.0)) * 16;
    for (const std::vector<glm::ivec3>& asked : ticks) {
        EXPECT_LE(asked.size(), 256u);
        double nearestBefore = 0.0;
        for (const glm::ivec3 origin : asked) {
            EXPECT_GE(distance(origin) + 1e-9, nearestBefore) << "a tick's requests out of order";
            nearestBefore = distance(origin);
        }
    }
    ASSERT_FALSE(ticks.empty());
    ASSERT_FALSE(ticks.front().empty());
    EXPECT_EQ(ticks.front().front(), nearest) << "the player's own chunk is asked for first";

    server->send(MessageType::ChunkData, chunkData(nearest, stoneId));
    ASSERT_TRUE(tickUntil([&] { return blockAt(nearest + glm::ivec3(3)) == stoneId; }));
    EXPECT_EQ(world->getFatalError(), "");
    server->send(MessageType::ChunkData, { 1, 2, 3, 4, 5 });
    ASSERT_TRUE(tickUntil([&] { return !world->getFatalError().empty(); }));
    EXPECT_EQ(world->getFatalError(),
        "Failed to uncompress chunk data (error=-3, chunkDataLen=0, sizeof=20492, payloadSize=5)");
}

// A world that applies nothing (no tick) while the server sends far more chunk data than the
// world queues keeps reading: the server's writes all go through and the frame behind the chunks
// arrives; the chunks past the queue are dropped and asked for again once the world goes on.
TEST_F(RemoteWorldTest, ChunksPastTheQueueAreDroppedAndAskedForAgainWhileTheFramesBehindThemArrive)
{
    ASSERT_NO_FATAL_FAILURE(narrowConnection());
    constexpr int count = 400;
    std::vector<glm::ivec3> origins;
    std::vector<uint8_t> wire;
    for (int index = 0; index < count; ++index) {
        const glm::ivec3 origin(16 * (40 + index % 20), 16 * (index / 20), 0);
        origins.push_back(origin);
        const std::vector<uint8_t> frame = frameBytes(MessageType::ChunkData, noisyChunkData(origin));
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    open();
    std::vector<ChunkHandle> handles;
    for (const glm::ivec3 origin : origins)
        handles.push_back(world->requestChunk(origin, nullptr, 0.0f));
    const std::vector<uint8_t> chat
        = frameBytes(MessageType::Chat, joined(std::vector<uint8_t> { 255, 255, 255 }, asBytes("behind the chunks")));
    wire.insert(wire.end(), chat.begin(), chat.end());
    ASSERT_GT(wire.size(), size_t(1) << 20);
    // Far more than the socket holds: the write ends only if the client reads on.
    ASSERT_TRUE(writeSocket(server->socket, reinterpret_cast<const char*>(wire.data()),
        static_cast<uint32_t>(wire.size()), SocketWait { hangGuard }));

    // The world is ticked once the client has read every byte, so that its queue holds what came
    // while nothing was applied.
    ASSERT_TRUE(waitUntil([&] { return unreadBytes(data.socket) == 0 && unsentBytes(server->socket) == 0; }));
    ASSERT_TRUE(tickUntil([&] { return world->getOurPlayer()->getChatLines().size() == 1; }));
    std::set<std::tuple<int, int, int>> dropped;
    size_t kept = 0;
    for (size_t index = 0; index < origins.size(); ++index) {
        if (handles[index]->isReady())
            ++kept;
        else
            dropped.insert({ origins[index].x, origins[index].y, origins[index].z });
    }
    EXPECT_GE(kept, RemoteWorld::maxWaitingChunks);
    EXPECT_FALSE(dropped.empty());
    EXPECT_EQ(world->getFatalError(), "");

    // Every dropped chunk is asked for again; answered, it fills its chunk.
    std::set<std::tuple<int, int, int>> asked;
    while (asked.size() < dropped.size()) {
        world->update();
        const std::optional<Frame> frame = server->readFrame(hangGuard);
        ASSERT_TRUE(frame) << asked.size() << " of " << dropped.size() << " asked for again";
        glm::ivec3 origin;
        if (frame->type != static_cast<uint32_t>(MessageType::ChunkRequest)
            || !deserialize(frame->payload.data(), frame->payload.size(), origin)
            || !dropped.contains({ origin.x, origin.y, origin.z })
            || !asked.insert({ origin.x, origin.y, origin.z }).second)
            continue;
        server->send(MessageType::ChunkData, chunkData(origin, stoneId));
    }
    ASSERT_TRUE(tickUntil([&] {
        return std::all_of(handles.begin(), handles.end(), [](const ChunkHandle& handle) { return handle->isReady(); });
    }));
    EXPECT_EQ(blockAt(origins.back() + glm::ivec3(1)), stoneId);
}

// A tick that never ends (here: no tick at all, and a clock that never moves) still lets the
// server hear from the client: the keep-alive thread sends the KeepAlive the tick does not.
TEST_F(RemoteWorldTest, AKeepAliveGoesOutWhileTheWorldsThreadSendsNone)
{
    open();
    EXPECT_TRUE(server->readFrameOfType(MessageType::KeepAlive, hangGuard));
    world.reset();
    EXPECT_TRUE(server->waitForClose(hangGuard));
}

TEST_F(RemoteWorldTest, FramesThatBreakTheProtocolAreFatalWithTheirTexts)
{
    open();
    const std::vector<uint8_t> shortChunk = [] {
        std::vector<uint8_t> bytes(100, 1);
        uLongf length = compressBound(bytes.size());
        std::vector<uint8_t> out(length);
        compress(out.data(), &length, bytes.data(), bytes.size());
        out.resize(length);
        return out;
    }();
    struct Case {
        uint32_t type;
        std::vector<uint8_t> payload;
        std::string text;
    };
    const std::vector<Case> cases {
        { 2, shortChunk,
            "Failed to uncompress chunk data (error=0, chunkDataLen=100, sizeof=20492, payloadSize="
                + std::to_string(shortChunk.size()) + ")" },
        { 2, { 1, 2, 3, 4, 5 },
            "Failed to uncompress chunk data (error=-3, chunkDataLen=0, sizeof=20492, payloadSize=5)" },
        { 3, asBytes("bad frame"), "Protocol error:\nbad frame" },
        { 13, asBytes("go away"), "You've been kicked from the server:\ngo away" },
        { 8, std::vector<uint8_t>(9), "Received unsupported message type: 8" },
        { 9, { 255, 255, 255 }, "Received unsupported message type: 9" },
        { 7, {}, "Received unsupported message type: 7" },
        { 7, std::vector<uint8_t>(8), "Failed to deserialize CreateEntity message!" },
        { 7, joined(serialize(uint64_t { 9 }), asBytes("main:player")), "Failed to deserialize CreateEntity message!" },
        { 7, joined(serialize(uint64_t { 9 }, std::string("main:player"))),
            "Failed to deserialize CreateEntity message!" },
        { 7, joined(serialize(uint64_t { 9 }, std::string("main:unicorn")), std::vector<uint8_t> { 1 }),
            "Failed to create entity of type 'main:unicorn'" },
        { 1, {}, "Received unsupported message type: 1" },
        { 4, {}, "Received unsupported message type: 4" },
        { 14, {}, "Received unsupported message type: 14" },
    };
    for (const Case& c : cases) {
        world->reportFatalError("");
        apply(static_cast<MessageType>(c.type), c.payload);
        EXPECT_EQ(world->getFatalError(), c.text) << "type " << c.type;
    }

    // A short entity message is only logged.
    world->reportFatalError("");
    apply(MessageType::EntityMessage, std::vector<uint8_t>(7));
    EXPECT_EQ(world->getFatalError(), "");
}

TEST_F(RemoteWorldTest, BlockUpdatesStopAtTheFirstRecordWhoseChunkIsNotReady)
{
    open();
    observe();
    ChunkHandle held = loadChunk(glm::ivec3(0), 0);
    ChunkHandle loading = world->requestChunk(glm::ivec3(0, 0, 16), nullptr, 0.0f);
    const glm::ivec3 first(1, 2, 3);
    const glm::ivec3 last(4, 5, 6);
    // A remainder shorter than a record is ignored.
    apply(MessageType::BlockUpdates,
        joined(blockUpdate(first, stoneId, 3), blockUpdate({ 1, 1, 17 }, stoneId, 0), blockUpdate(last, stoneId, 0),
            std::vector<uint8_t>(19)));
    EXPECT_EQ(blockAt(first), stoneId);
    EXPECT_EQ(world->getBlockMeta(first), 3);
    EXPECT_EQ(blockAt(last), 0) << "dropped, not skipped";
    apply(MessageType::BlockUpdates, joined(blockUpdate({ 200, 0, 0 }, stoneId, 0), blockUpdate(last, stoneId, 0)));
    EXPECT_EQ(blockAt(last), 0);
    apply(MessageType::BlockUpdates, blockUpdate(last, stoneId, 0));
    EXPECT_EQ(blockAt(last), stoneId);
    EXPECT_EQ(world->getFatalError(), "");
}

TEST_F(RemoteWorldTest, EntitiesAreCreatedReplacedMovedAndDeletedByTheirFrames)
{
    open();
    const uint64_t bobId = 12;
    const std::vector<uint8_t> create = joined(serialize(bobId, std::string("main:player")), playerState(bobId, "bob"));
    apply(MessageType::CreateEntity, create);
    apply(MessageType::CreateEntity, create);
    ASSERT_EQ(world->getPlayerEntities().size(), 2u);
    std::shared_ptr<Player> bob;
    world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (entity->getId() == bobId)
            bob = std::static_pointer_cast<Player>(entity);
    });
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->getName(), "bob");

    // A movement state far from where the copy stands moves it there.
    const glm::dvec3 target(40.5, 8.5, 30.0);
    const std::vector<uint8_t> movement = joined(serialize(bobId, uint32_t { 3 }, uint32_t { 0 }, target,
                                                     glm::vec3(0.0f), 1.0f, 0.5f, uint32_t { 0 }, uint8_t { 0 }),
        std::vector<uint8_t>(7));
    apply(MessageType::EntityMessage, movement);
    EXPECT_EQ(bob->position, target);

    apply(MessageType::DeleteEntity, serialize(bobId));
    EXPECT_EQ(world->getPlayerEntities().size(), 1u);
    apply(MessageType::DeleteEntity, serialize(bobId));
    EXPECT_EQ(world->getFatalError(), "");
}

TEST_F(RemoteWorldTest, ChatGoesToOurPlayerWithItsColour)
{
    open();
    apply(MessageType::Chat, joined(std::vector<uint8_t> { 255, 0, 51 }, asBytes("<bob> hi")));
    const auto& lines = world->getOurPlayer()->getChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back().text, "<bob> hi");
    EXPECT_EQ(lines.back().color, glm::vec3(1.0f, 0.0f, 0.2f));
}

// The server's map pins reach our player with every control character of their names blanked.
TEST_F(RemoteWorldTest, MapPinsFromTheServerKeepNoControlCharacters)
{
    open();
    const std::vector<Player::MapPin> pins { { "home\n\x1b[31m", { 1, 2 }, true, {} },
        { "mine", { 3, 4 }, false, {} } };
    apply(MessageType::EntityMessage, joined(serialize(ourId, uint32_t { 14 }), serialize(pins)));
    const std::vector<Player::MapPin> expected { { "home  [31m", { 1, 2 }, true, {} },
        { "mine", { 3, 4 }, false, {} } };
    EXPECT_EQ(world->getOurPlayer()->mapPins, expected);
}

TEST_F(RemoteWorldTest, SoundsAndBeltViewsGoThroughTheObserverAndUndecodableFramesAreIgnored)
{
    open();
    observe();
    apply(MessageType::PlaySound, serialize(std::string("placingStone"), glm::ivec3(1, -2, 3), glm::vec3(0.5f)));
    apply(MessageType::PlaySound, asBytes("placingStone"));
    world->playSoundAt(Sound::collect, glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(0.0f), 0.8f, 0.6f);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].position, glm::vec3(1.5f, -1.5f, 3.5f));
    EXPECT_EQ(sounds[0].velocity, glm::vec3(0.5f));
    EXPECT_EQ(sounds[0].pitch, 1.0f);
    EXPECT_EQ(sounds[1].name, "collect");
    EXPECT_EQ(sounds[1].pitch, 0.8f);
    EXPECT_EQ(sounds[1].gain, 0.6f);

    BeltView view;
    view.belt.id = 33;
    view.running = true;
    std::vector<uint8_t> record;
    encodeBeltView(record, 33, view);
    apply(MessageType::BeltViewUpdated, record);
    apply(MessageType::BeltViewUpdated, record);
    apply(MessageType::BeltViewUpdated, std::vector<uint8_t>(record.begin(), record.end() - 1));
    apply(MessageType::BeltViewRemoved, serialize(uint64_t { 99 }));
    apply(MessageType::BeltViewRemoved, { 1, 2 });
    apply(MessageType::BeltViewRemoved, serialize(uint64_t { 33 }));
    EXPECT_EQ(events, (std::vector<std::string> { "added 100", "removed 100" }));
    EXPECT_EQ(world->getFatalError(), "");

    const ChildCrash crash
        = runInChildExpectingCrash([&] { world->playSound(Sound::collect, glm::ivec3(0), glm::vec3(0.0f)); });
    EXPECT_TRUE(crash.aborted);
    EXPECT_NE(crash.log.find("RemoteWorld::playSound() called (this is an invalid opeartion)"), std::string::npos)
        << crash.log;
}

TEST_F(RemoteWorldTest, TheNetworkThreadHandsFramesToTheTickInOrderAndEndsOnADisconnect)
{
    open();
    server->send(MessageType::Chat, joined(std::vector<uint8_t> { 255, 255, 255 }, asBytes("one")));
    server->send(MessageType::Chat, joined(std::vector<uint8_t> { 255, 255, 255 }, asBytes("two")));
    ASSERT_TRUE(tickUntil([&] { return world->getOurPlayer()->getChatLines().size() == 2; }));
    EXPECT_EQ(world->getOurPlayer()->getChatLines().front().text, "one");
    // Our player's movement goes out every tick.
    const std::optional<Frame> movement = server->readFrameOfType(MessageType::EntityMessage);
    ASSERT_TRUE(movement);
    EXPECT_EQ(movement->payload.size(), 8u + 64u);

    CaptureStdout log;
    server->closeSocket();
    ASSERT_TRUE(tickUntil([&] { return world->isShutdownReady() && !world->getFatalError().empty(); }));
    EXPECT_EQ(world->getFatalError(), "Server disconnected or timed out.");
    EXPECT_FALSE(world->isFatalErrorAnnounced());
    EXPECT_NE(log.finish().find("[ERROR] Server disconnected or timed out.\n"), std::string::npos)
        << "a connection the server ended is logged";
}

// A kick (an operator's, or every player's at a server shutdown) is followed by the server
// closing the connection: the session ends with the kick's reason, logged once and not as an
// error, and no lost connection is reported.
TEST_F(RemoteWorldTest, AKickThenTheServersCloseEndsTheSessionWithTheReasonAlone)
{
    open();
    CaptureStdout log;
    server->send(MessageType::KickedFromServer, asBytes("The server is shutting down."));
    server->closeSocket();
    ASSERT_TRUE(tickUntil([&] { return world->isShutdownReady() && !world->getFatalError().empty(); }));
    world->update();
    EXPECT_EQ(world->getFatalError(), "You've been kicked from the server:\nThe server is shutting down.");
    EXPECT_TRUE(world->isFatalErrorAnnounced());
    const std::string printed = log.finish();
    EXPECT_EQ(printed.find("[ERROR]"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(RemoteWorld::disconnectedText), std::string::npos) << printed;
    EXPECT_EQ(countOccurrences(printed, "The server is shutting down."), 1u) << printed;
}

TEST_F(RemoteWorldTest, AFrameOverSixtyFourMebibytesIsFatalBeforeAnythingIsAllocated)
{
    open();
    server->sendRawFrame(2, {});
    std::vector<uint8_t> header;
    Protocol::appendFrameHeader(header, 2, (64u << 20) + 1);
    writeSocket(server->socket, reinterpret_cast<const char*>(header.data()), 8);
    // The empty chunk's error is applied first; a tick applies what its time allows, so the
    // header's error may come a few ticks later on a slow host.
    const std::string tooLarge = "Frame of type 2 announces 67108865 bytes, more than the limit of 67108864.";
    EXPECT_TRUE(tickUntil([&] { return world->isShutdownReady() && world->getFatalError() == tooLarge; }))
        << world->getFatalError();
}

// A program that ends once its world is saved ends after the server has let the world go: the
// Logout waits in the messenger's queue until it is sent, and an end before would take it along.
TEST_F(RemoteWorldTest, CloseSendsLogoutReleasesTheChunksStillAwaitedAndIsSavedOnceTheServerCloses)
{
    open();
    bool ran = false;
    ChunkHandle awaited = world->requestChunk(glm::ivec3(0, 0, 32), nullptr, 0.0f);
    awaited->whenLoaded([&](Chunk&) { ran = true; });
    world->close();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(world->getOurPlayer());
    EXPECT_FALSE(world->isSaved()) << "before the Logout has gone";
    ASSERT_TRUE(server->readFrameOfType(MessageType::Logout));
    EXPECT_FALSE(world->isSaved()) << "before the server has closed the connection";
    // Frames that still come are dropped; the server's close ends the thread, the expected end
    // of a logout, which is no error.
    CaptureStdout log;
    server->send(MessageType::Chat, joined(std::vector<uint8_t> { 1, 1, 1 }, asBytes("late")));
    server->closeSocket();
    EXPECT_TRUE(tickUntil([&] { return world->isShutdownReady(); }));
    EXPECT_TRUE(world->isSaved());
    const std::string printed = log.finish();
    EXPECT_EQ(printed.find("[ERROR]"), std::string::npos) << printed;
}

namespace {
// A panel without widgets: only the base's commands.
class BarePanel : public Controller {
public:
    using Controller::Controller;
    Widget* getWidget() override { return nullptr; }
    bool isBusy() override { return false; }
};
} // namespace

// The server asks the client to close its panel (its player walked away from the machine); a
// client without a window closes the panel after the tick's frames, answers the call and tells
// the server, whose copy of the panel then closes too.
TEST_F(RemoteWorldTest, APanelCloseRequestWithoutAWindowClosesThePanelAndTellsTheServer)
{
    controllerRegistry.registerController<BarePanel>("main:remoteTestPanel");
    open();
    Player& alice = *world->getOurPlayer();
    server->sendEntityMessage(ourId,
        serialize(static_cast<uint32_t>(Player::MessageType::OpenController), std::string("main:remoteTestPanel")));
    ASSERT_TRUE(tickUntil([&] { return alice.getController() != nullptr; }));

    const uint64_t callId = 41;
    server->sendEntityMessage(ourId,
        joined(serialize(static_cast<uint32_t>(Player::MessageType::ControllerCall), callId),
            asBytes("main:Controller:requestClose"), std::vector<uint8_t> { 0 }, serialize(uint32_t { 0 })));
    ASSERT_TRUE(tickUntil([&] { return alice.getController() == nullptr; }));

    // What alice's copy sent, in order: the answer to the call, then the close.
    std::vector<uint32_t> sent;
    while (std::optional<Frame> frame = server->readFrameOfType(MessageType::EntityMessage, 500ms)) {
        uint64_t id = 0;
        uint32_t type = 0;
        ASSERT_TRUE(deserialize(frame->payload.data(), frame->payload.size(), id, type));
        EXPECT_EQ(id, ourId);
        if (type == static_cast<uint32_t>(Player::MessageType::ControllerReturn)) {
            uint64_t answered = 0;
            deserialize(frame->payload.data() + 12, frame->payload.size() - 12, answered);
            EXPECT_EQ(answered, callId);
        }
        if (type != static_cast<uint32_t>(Player::MessageType::PlayerState))
            sent.push_back(type);
        if (type == static_cast<uint32_t>(Player::MessageType::CloseController))
            break;
    }
    EXPECT_EQ(sent,
        (std::vector<uint32_t> { static_cast<uint32_t>(Player::MessageType::ControllerReturn),
            static_cast<uint32_t>(Player::MessageType::CloseController) }));
    EXPECT_EQ(world->getFatalError(), "");
}

// Another user's panels and pins are none of this client's business: its copy of bob builds no
// panel and takes no pins from messages about him, while his digging and the slot he digs with
// still show; our own player takes them all.
TEST_F(RemoteWorldTest, AnotherPlayersPrivateMessagesAreDroppedAndWhatEveryoneSeesIsKept)
{
    controllerRegistry.registerController<BarePanel>("main:remoteTestPanel");
    open();
    const uint64_t bobId = 12;
    apply(MessageType::CreateEntity, joined(serialize(bobId, std::string("main:player")), playerState(bobId, "bob")));
    std::shared_ptr<Player> bob;
    world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (entity->getId() == bobId)
            bob = std::dynamic_pointer_cast<Player>(entity);
    });
    ASSERT_TRUE(bob);
    Player& alice = *world->getOurPlayer();

    using Type = Player::MessageType;
    const std::vector<std::vector<uint8_t>> messages {
        serialize(uint32_t(Type::OpenController), std::string("main:remoteTestPanel")),
        serialize(uint32_t(Type::MapPins), std::vector<Player::MapPin> { { "home", { 1, 2 }, true, {} } }),
        serialize(uint32_t(Type::DigState), uint32_t { 1 }, glm::ivec3(5, 6, 7), 0.5f, 1.0f, 2.0f),
        serialize(uint32_t(Type::SelectSlot), int32_t { 3 }),
    };
    for (const uint64_t id : { bobId, ourId }) {
        for (const std::vector<uint8_t>& message : messages)
            apply(MessageType::EntityMessage, joined(serialize(id), message));
    }
    EXPECT_EQ(bob->getController(), nullptr);
    EXPECT_TRUE(bob->mapPins.empty());
    EXPECT_EQ(bob->digActive, 1u);
    EXPECT_EQ(bob->digPosition, glm::ivec3(5, 6, 7));
    EXPECT_EQ(bob->getSelectedSlot(), 3);
    EXPECT_NE(alice.getController(), nullptr);
    EXPECT_EQ(alice.mapPins.size(), 1u);
    EXPECT_EQ(alice.digActive, 1u);
    EXPECT_EQ(world->getFatalError(), "");
}

TEST_F(RemoteWorldTest, DestroyingTheWorldWhileConnectedEndsTheConnection)
{
    open();
    world->update();
    world.reset();
    EXPECT_TRUE(server->waitForClose(hangGuard));
}

} // namespace quarrytide
