// The client's remote world: applying a tick's block changes and a chunk from the server, and a
// password login to the first chunk against the shipped server on loopback.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchServerProgram.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "machines/belts/BeltView.h"
#include "net/Handshake.h"
#include "net/Messenger.h"
#include "net/RemoteWorld.h"
#include "net/ServerLogin.h"
#include "net/Socket.h"
#include "storage/AtomicDataStore.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

// A remote world on one end of a loopback connection whose other end nobody reads; a few
// hundred bytes of chunk requests fit the socket's buffers.
struct RemoteSetup {
    int listening = -1;
    int serverEnd = -1;
    std::unique_ptr<RemoteWorld> world;

    RemoteSetup()
    {
        benchWorld::prepareProcess();
        benchKinds::registerBlockOnce<PlainBlock>("main:benchRemoteStone", 1.5f);
        entityRegistry.registerEntity<Player>("main:player");
        const Result<int> listened = listenSocket("127.0.0.1:0");
        listening = listened ? *listened : -1;
        const Result<int> connected = connectSocket("127.0.0.1:" + std::to_string(localPort(listening)), 5000ms);
        const int client = connected ? *connected : -1;
        serverEnd = acceptSocket(listening, SocketWait { 5000ms });
        RemoteWorld::ConnectionData data;
        data.socket = client;
        data.userName = "bench";
        data.login.playerId = 1;
        data.login.blockNames = { "main:air", "main:benchRemoteStone" };
        encodeBeltViewTable(data.login.beltViews, {});
        world = std::make_unique<RemoteWorld>(data, [] { return uint32_t(0); });
    }
    ~RemoteSetup()
    {
        world.reset();
        close(serverEnd);
        close(listening);
    }

    ChunkHandle load(glm::ivec3 origin, const Protocol::ChunkDataPayload& blocks)
    {
        ChunkHandle handle = world->requestChunk(origin, nullptr, 0.0f);
        Protocol::ChunkDataPayload payload = blocks;
        payload.base[0] = origin.x;
        payload.base[1] = origin.y;
        payload.base[2] = origin.z;
        const std::vector<uint8_t> compressed = compressChunkPayload(payload);
        world->onMessage(Protocol::MessageType::ChunkData, compressed.data(), static_cast<uint32_t>(compressed.size()));
        return handle;
    }
};

// Ground-like blocks: stone below, air above, meta mostly zero.
std::unique_ptr<Protocol::ChunkDataPayload> groundBlocks()
{
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    *payload = {};
    std::mt19937 random(11);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) {
                payload->blockIds[x * 256 + y * 16 + z] = z < 9 ? 1 : 0;
                payload->meta[x + 16 * y + 256 * z] = random() % 50 == 0 ? 1 : 0;
            }
    return payload;
}
} // namespace

// One BlockUpdates frame of 10,000 records spread over eight loaded chunks. Goal: 1 ms or less.
static void blockUpdatesOfTenThousandRecords(benchmark::State& state)
{
    RemoteSetup setup;
    const auto blocks = groundBlocks();
    std::vector<ChunkHandle> handles;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z)
                handles.push_back(setup.load(glm::ivec3(x, y, z) * 16, *blocks));
    std::mt19937 random(5);
    std::vector<uint8_t> frame;
    for (int record = 0; record < 10000; ++record) {
        const glm::ivec3 pos(random() % 32, random() % 32, random() % 32);
        serializeInto(frame, pos, int32_t(record % 2), uint8_t(record % 3), uint8_t(0), uint8_t(0), uint8_t(0));
    }
    for (auto _ : state)
        setup.world->onMessage(Protocol::MessageType::BlockUpdates, frame.data(), static_cast<uint32_t>(frame.size()));
    state.counters["goal_ms"] = 1.0;
}
BENCHMARK(blockUpdatesOfTenThousandRecords)->Unit(benchmark::kMillisecond);

// One ChunkData frame: the inflate and the fill of the chunk. Goal: 0.1 ms or less.
static void chunkDataInflateAndFill(benchmark::State& state)
{
    RemoteSetup setup;
    auto payload = groundBlocks();
    const glm::ivec3 origin(16, 32, -48);
    ChunkHandle handle = setup.load(origin, *payload);
    payload->base[0] = origin.x;
    payload->base[1] = origin.y;
    payload->base[2] = origin.z;
    const std::vector<uint8_t> compressed = compressChunkPayload(*payload);
    for (auto _ : state)
        setup.world->onMessage(
            Protocol::MessageType::ChunkData, compressed.data(), static_cast<uint32_t>(compressed.size()));
    state.counters["goal_ms"] = 0.1;
}
BENCHMARK(chunkDataInflateAndFill)->Unit(benchmark::kMillisecond);

// From connecting to the shipped server (a flat world, the password hashed at the server's
// cost) until the chunk under the player's feet has arrived, the world ticked every millisecond.
// No goal: the figure is recorded.
static void passwordLoginToFirstChunk(benchmark::State& state)
{
    benchWorld::prepareProcess();
    entityRegistry.registerEntity<Player>("main:player");
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    {
        const std::string path = directory + "/server/world.quarrytide";
        std::filesystem::create_directories(directory + "/server");
        (void)AtomicDataStore::create(path);
        AtomicDataStore store;
        (void)store.open(path, true);
        WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
        index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
        AtomicDataStore::FileMap files;
        index.serialize(files["windex.dat"]);
        (void)store.update(files, 1);
    }
    std::ofstream(directory + "/quarrytide-server.conf")
        << "serverPort=0\nhorizontalViewDistance=1\nverticalViewDistance=1\n";
    if (!benchServer::initialize(directory, "admin\\nlogin-bench\\nlogin-bench\\n")) {
        state.SkipWithError("the initializer failed");
        return;
    }
    const pid_t server = benchServer::launch(directory);
    const int port = benchServer::waitForPort(directory);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // A login saves its session in servers.dat of the working directory: the server's directory.
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<RemoteWorld> world;
        {
            // The server's kinds are unknown here: each is named in a warning.
            const QuietStdout quiet;
            PasswordAuthenticator authenticator("admin", "login-bench");
            const LoginOutcome outcome = logInToServer(address, authenticator);
            if (outcome.kind != LoginOutcome::Kind::LoggedIn) {
                state.SkipWithError("the login failed");
                break;
            }
            world = std::make_unique<RemoteWorld>(outcome.connection);
        }
        world->getOurPlayer()->setViewDistance(1, 1);
        const glm::ivec3 feet = glm::ivec3(glm::floor(world->getOurPlayer()->position)) & glm::ivec3(~15);
        const auto deadline = start + 30s;
        while (!world->isChunkLoaded(feet) && std::chrono::steady_clock::now() < deadline) {
            world->update();
            std::this_thread::sleep_for(1ms);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        world->close();
        while (!world->isShutdownReady())
            std::this_thread::sleep_for(1ms);
        world.reset();
        // The server removes the player on its own tick: a login before that is a duplicate.
        std::this_thread::sleep_for(300ms);
    }
    std::filesystem::current_path(savedDirectory);
    kill(server, SIGINT);
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(directory);
}
BENCHMARK(passwordLoginToFirstChunk)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace quarrytide
