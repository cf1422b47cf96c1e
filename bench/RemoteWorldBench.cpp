// The client's remote world: applying a tick's block changes and a chunk from the server, a
// password login to the first chunk against the shipped server on loopback, and the longest tick
// while the whole box of the default view distance streams in from it.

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
#include "BenchPlantKinds.h"
#include "BenchServerProgram.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/ThreadClock.h"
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
// No goal: the figure is recorded. A chunk not arrived after 120 s, or a world stopped on an error,
// is the run's error, not a figure.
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
    const int port = benchServer::waitForPort(directory, server);
    if (port == 0) {
        state.SkipWithError("the server did not start");
        benchServer::stop(server, SIGKILL);
        std::filesystem::remove_all(directory);
        return;
    }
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
        const auto deadline = start + benchServer::hangGuard;
        while (!world->isChunkLoaded(feet) && std::chrono::steady_clock::now() < deadline
            && world->getFatalError().empty()) {
            world->update();
            std::this_thread::sleep_for(1ms);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        std::string error = world->getFatalError();
        if (error.empty() && !world->isChunkLoaded(feet))
            error = formatString("the chunk under the player's feet had not arrived within $+ s", seconds);
        // The world lets go of its connection once the server has ended it, which the server
        // does after removing the player: the next login is no duplicate.
        world->close();
        while (!world->isShutdownReady())
            std::this_thread::sleep_for(1ms);
        world.reset();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::current_path(savedDirectory);
    if (!benchServer::stop(server, SIGINT))
        state.SkipWithError("the server did not end cleanly on SIGINT");
    std::filesystem::remove_all(directory);
}
BENCHMARK(passwordLoginToFirstChunk)
    ->Iterations(benchShort::iterations(5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

namespace {
// Whether the remote world holds every chunk of a box of the given count and awaits none.
bool isBoxWhole(RemoteWorld& world, uint32_t boxChunks)
{
    return world.getRequestedChunks().empty() && world.getNumLoadedChunks() >= boxChunks;
}

// The view distance of the streaming case: the default, 16 (2 in the short mode).
int streamingViewDistance() { return benchShort::pick(16, 2); }

// A flat grassland world file and a server settings file in a fresh directory, the server's view
// distances the streaming case's; the initializer makes "admin". Empty when that failed.
std::string makeDefaultServerDirectory()
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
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
    std::ofstream(directory + "/quarrytide-server.conf")
        << "serverPort=0\nhorizontalViewDistance=" << streamingViewDistance()
        << "\nverticalViewDistance=" << streamingViewDistance() << "\n";
    if (!benchServer::initialize(directory, "admin\\nstream-bench\\nstream-bench\\n")) {
        std::filesystem::remove_all(directory);
        return {};
    }
    return directory;
}
} // namespace

// A fresh player logs in to the shipped server (a flat world, both at the default view distance of
// 16: a box of 33 x 33 x 33 chunks) and ticks its remote world every 16 ms, as the client's loop
// does, until every chunk of the box has arrived and been applied. Figures: the longest tick
// (goal: 100 ms or less), the first tick alone (the grid's count of the new box), the longest of
// the others, the ticks over 100 ms, each in wall and in CPU time, the chunks applied and the time
// to the whole box. Headless: the window's chunk encoding is not part of it. The ground's kinds
// are entered under the names the server's table gives, so the player stands on the ground and its
// box stays where it began; a box not whole after two minutes, or a player that left its box, is
// the run's error, not a figure.
static void defaultViewBoxStreamingLongestTick(benchmark::State& state)
{
    benchWorld::prepareProcess();
    entityRegistry.registerEntity<Player>("main:player");
    // The flat grassland's layers; dirt as the game's own kind, which the plant benchmarks enter.
    benchKinds::registerMapleKinds();
    benchKinds::registerBlockOnce<PlainBlock>("main:grass", 1.0f);
    benchKinds::registerBlockOnce<PlainBlock>("main:stone", 1.0f);
    const std::string directory = makeDefaultServerDirectory();
    if (directory.empty()) {
        state.SkipWithError("the initializer failed");
        return;
    }
    const pid_t server = benchServer::launch(directory);
    const int port = benchServer::waitForPort(directory, server);
    if (port == 0) {
        state.SkipWithError("the server did not start");
        benchServer::stop(server, SIGKILL);
        std::filesystem::remove_all(directory);
        return;
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::filesystem::path savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    using Milliseconds = std::chrono::duration<double, std::milli>;
    for (auto _ : state) {
        std::unique_ptr<RemoteWorld> world;
        {
            const QuietStdout quiet;
            PasswordAuthenticator authenticator("admin", "stream-bench");
            const LoginOutcome outcome = logInToServer(address, authenticator);
            if (outcome.kind != LoginOutcome::Kind::LoggedIn) {
                state.SkipWithError("the login failed");
                break;
            }
            world = std::make_unique<RemoteWorld>(outcome.connection);
        }
        std::shared_ptr<Player> player = world->getOurPlayer();
        const int distance = streamingViewDistance();
        player->setViewDistance(distance, distance);
        const BoundingBox<int> box = player->getViewBox();
        // The box may be counted over several ticks: it is whole once it holds all its chunks and
        // none is awaited.
        const uint32_t boxChunks = static_cast<uint32_t>((2 * distance + 1) * (2 * distance + 1) * (2 * distance + 1));
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + 120s;
        // Wall time and this thread's CPU time of each tick: on a busy machine the wall time
        // also holds the time the thread waited for a core.
        double first = 0.0;
        double longestLater = 0.0;
        double firstCpu = 0.0;
        double longestLaterCpu = 0.0;
        int over100 = 0;
        int over100Cpu = 0;
        int ticks = 0;
        ThreadClock cpu;
        auto nextTick = start;
        do {
            const auto tickStart = std::chrono::steady_clock::now();
            cpu.reset();
            world->update();
            const double cpuMs = static_cast<double>(cpu.getDuration()) / 1e6;
            const double ms = Milliseconds(std::chrono::steady_clock::now() - tickStart).count();
            if (ticks == 0) {
                first = ms;
                firstCpu = cpuMs;
            } else {
                longestLater = std::max(longestLater, ms);
                longestLaterCpu = std::max(longestLaterCpu, cpuMs);
            }
            over100 += ms > 100.0 ? 1 : 0;
            over100Cpu += cpuMs > 100.0 ? 1 : 0;
            ++ticks;
            nextTick += 16ms;
            std::this_thread::sleep_until(nextTick);
        } while (!isBoxWhole(*world, boxChunks) && std::chrono::steady_clock::now() < deadline
            && world->getFatalError().empty());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["longest_tick_ms"] = std::max(first, longestLater);
        state.counters["first_tick_ms"] = first;
        state.counters["longest_later_tick_ms"] = longestLater;
        state.counters["ticks_over_100ms"] = over100;
        state.counters["first_tick_cpu_ms"] = firstCpu;
        state.counters["longest_later_tick_cpu_ms"] = longestLaterCpu;
        state.counters["ticks_over_100ms_cpu"] = over100Cpu;
        state.counters["ticks"] = ticks;
        const double missing = static_cast<double>(world->getRequestedChunks().size());
        const double applied = static_cast<double>(world->getNumLoadedChunks()) - missing;
        state.counters["chunks_applied"] = applied;
        state.counters["chunks_missing"] = missing;
        state.counters["box_seconds"] = seconds;
        state.counters["goal_ms"] = 100.0;
        const BoundingBox<int> boxAtEnd = player->getViewBox();
        player.reset();
        std::string error = world->getFatalError();
        if (error.empty() && (boxAtEnd.min != box.min || boxAtEnd.max != box.max))
            error = formatString("the player left the box it logged in to (its corner went from $+ to $+): the "
                                 "world's chunks are more than one box",
                box.min, boxAtEnd.min);
        if (error.empty() && !isBoxWhole(*world, boxChunks))
            error = formatString("the box was not whole at the 120 s deadline: $+ of $+ chunks applied",
                static_cast<uint64_t>(applied), boxChunks);
        world->close();
        while (!world->isShutdownReady())
            std::this_thread::sleep_for(1ms);
        world.reset();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::current_path(savedDirectory);
    if (!benchServer::stop(server, SIGINT))
        state.SkipWithError("the server did not end cleanly on SIGINT");
    std::filesystem::remove_all(directory);
}
BENCHMARK(defaultViewBoxStreamingLongestTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace quarrytide
