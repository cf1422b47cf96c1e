// The dedicated server's world thread and receiving threads: a tick of the server world with many
// players on real connections, and the rate at which one receiving thread hands frames on.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchServerProgram.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "entities/Player.h"
#include "foundation/ThreadClock.h"
#include "net/Handshake.h"
#include "net/Messenger.h"
#include "net/PlayerConnection.h"
#include "net/Protocol.h"
#include "net/Server.h"
#include "net/ServerLogin.h"
#include "net/ServerWorld.h"
#include "net/Socket.h"
#include "net/UserDB.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
// A server world on a new world file of the empty type; its commit clock stands still.
struct ServerSetup {
    explicit ServerSetup()
    {
        benchWorld::prepareProcess();
        const std::string path = benchWorld::createEmptyWorldFile(directory);
        world = std::make_unique<ServerWorld>(path, users, [] { return uint32_t(0); });
        world->setViewDistance(1, 1);
    }
    ~ServerSetup()
    {
        for (const std::string& name : world->getPlayerNames())
            world->removePlayer(name);
        world->setClosing();
        world->close();
        benchWorld::waitForPool();
        world.reset();
        std::filesystem::remove_all(directory);
    }

    std::string directory;
    UserDB users { "/nonexistent/users.db" };
    std::unique_ptr<ServerWorld> world;
};

// Reads and drops whatever arrives on the sockets until they close.
void drain(std::vector<int> sockets)
{
    std::vector<char> buffer(1 << 16);
    for (int socket : sockets) {
        while (read(socket, buffer.data(), buffer.size()) > 0) { }
    }
}
} // namespace

// One tick of the server world with 32 players on socket pairs: each player's state goes into the
// write plan and its movement state to all 32 clients (32 x 32 entity frames). The time is the
// world thread's CPU time per tick; the send threads and the reading ends run beside it.
static void serverWorldTickWith32Players(benchmark::State& state)
{
    ServerSetup setup;
    constexpr int players = 32;
    std::vector<int> clientEnds;
    for (int index = 0; index < players; ++index) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        const std::string name = "player" + std::to_string(index);
        setup.world->addPlayer(name, {})->position = glm::dvec3(index * 2.0, 0.5, 0.0);
        setup.world->getConnection(name)->messenger = std::make_shared<Messenger>(pair[0]);
        clientEnds.push_back(pair[1]);
    }
    std::vector<std::thread> readers;
    for (int socket : clientEnds)
        readers.emplace_back(drain, std::vector<int> { socket });
    ThreadClock clock;
    for (auto _ : state) {
        clock.reset();
        setup.world->update();
        state.SetIterationTime(static_cast<double>(clock.getDuration()) / 1e9);
    }
    for (const std::string& name : setup.world->getPlayerNames())
        setup.world->removePlayer(name);
    for (std::thread& reader : readers)
        reader.join();
    for (int socket : clientEnds)
        close(socket);
}
BENCHMARK(serverWorldTickWith32Players)->UseManualTime()->Unit(benchmark::kMillisecond);

// Small frames (an entity message of 16 bytes) through one receiving thread into the world
// thread's queue, which runs them: frames per second from the first byte written to the last
// frame dispatched.
static void receivingThreadFramesPerSecond(benchmark::State& state)
{
    ServerSetup setup;
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const std::shared_ptr<Player> player = setup.world->addPlayer("reader", {});
    const std::shared_ptr<PlayerConnection> connection = setup.world->getConnection("reader");
    connection->messenger = std::make_shared<Messenger>(pair[0]);
    ServerCommandQueue queue;
    queue.startThread([socket = pair[0], connection = connection, &queue]() mutable {
        receivingThread(socket, std::move(connection), queue);
    });

    constexpr int frames = 100000;
    std::vector<uint8_t> burst;
    // Addressed to another entity: each one is read, posted, dispatched and dropped.
    std::vector<uint8_t> payload = serialize(player->getId() + 1000, uint64_t(0));
    for (int index = 0; index < frames; ++index) {
        Protocol::appendFrameHeader(burst, uint32_t(Protocol::MessageType::EntityMessage), uint32_t(payload.size()));
        burst.insert(burst.end(), payload.begin(), payload.end());
    }
    // A keep-alive after the burst: its answer shows that every frame before it has run.
    Protocol::appendFrameHeader(burst, uint32_t(Protocol::MessageType::KeepAlive), 0);
    for (auto _ : state) {
        std::thread writer(
            [&] { writeSocket(pair[1], reinterpret_cast<const char*>(burst.data()), uint32_t(burst.size())); });
        Protocol::FrameReader answers(pair[1], Protocol::serverFrameLimit);
        std::atomic<bool> answered { false };
        std::thread reader([&] {
            Protocol::Frame frame;
            while (answers.read(frame) == Protocol::FrameReader::Result::Frame) {
                if (frame.type == uint32_t(Protocol::MessageType::KeepAlive))
                    break;
            }
            answered = true;
        });
        while (!answered)
            queue.processAll(*setup.world);
        writer.join();
        reader.join();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    shutdown(pair[1], SHUT_RDWR);
    while (setup.world->getPlayerCount() > 0)
        queue.processAll(*setup.world);
    queue.joinThreads();
    close(pair[1]);
}
BENCHMARK(receivingThreadFramesPerSecond)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchShort::iterations(5));

namespace {
// A server world of empty chunks at the default view distance whose commit clock moves one tick (16 ms) at each
// tick, so that commits and purges run as they do on a real server; players on socket pairs whose
// far ends are read and dropped.
struct DefaultViewServer {
    DefaultViewServer()
    {
        benchWorld::prepareProcess();
        const std::string path = benchWorld::createEmptyWorldFile(directory);
        world = std::make_unique<ServerWorld>(path, users, [clock = clock] { return clock->load(); });
        world->setViewDistance(viewDistance, viewDistance);
    }
    ~DefaultViewServer()
    {
        for (const std::string& name : world->getPlayerNames())
            world->removePlayer(name);
        for (std::thread& reader : readers)
            reader.join();
        for (int socket : clientEnds)
            close(socket);
        world->setClosing();
        world->close();
        while (world->getPurgeQueueSize() > 0 || !world->isShutdownReady()) {
            world->updateWhileClosing();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        benchWorld::waitForPool();
        world.reset();
        std::filesystem::remove_all(directory);
    }

    Player& addPlayer(const std::string& name, glm::dvec3 position)
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        const std::shared_ptr<Player> player = world->addPlayer(name, {});
        // Every chunk is empty: without noclip the player would fall for ever. The benchmarks move
        // the players as their clients' movement would.
        player->setNoclip(true);
        player->position = position;
        world->getConnection(name)->messenger = std::make_shared<Messenger>(pair[0]);
        clientEnds.push_back(pair[1]);
        readers.emplace_back(drain, std::vector<int> { pair[1] });
        return *player;
    }

    // Every view holds its box, and the views of players who left hold nothing.
    bool settled() const
    {
        for (const World::ViewSlot& view : world->getViews()) {
            if (!view.retained.isSettled())
                return false;
        }
        return true;
    }

    // One tick's time on the world thread in milliseconds: its CPU time, and its wall time (which
    // on a busy host also holds the time the thread waited for a core).
    // A paced tick also holds how late it started: the time from when it fell due to when the
    // world thread, woken from its sleep, got to run it.
    struct Tick {
        double cpu = 0.0;
        double wall = 0.0;
        double late = 0.0;
    };

    Tick tick()
    {
        clock->fetch_add(16);
        ThreadClock cpu;
        const auto start = std::chrono::steady_clock::now();
        cpu.reset();
        world->update();
        const double cpuMs = double(cpu.getDuration()) / 1e6;
        return { cpuMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() };
    }

    // Ticks until every view holds its box, then `after` ticks more (commits, purges). Paced,
    // the ticks fall due every 16 ms and the thread sleeps between them, as the server's loop
    // does; otherwise each starts as the last ends.
    std::vector<Tick> tickUntilSettled(int after, bool paced = false)
    {
        auto due = std::chrono::steady_clock::now();
        const auto next = [&] {
            if (!paced)
                return tick();
            // A tick that falls due while the last one still runs is due as that one ends: the
            // lateness is the wait for a core, not a backlog of earlier waits.
            due = std::max(due + std::chrono::milliseconds(16), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(due);
            const double late
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
            Tick done = tick();
            done.late = late;
            return done;
        };
        // The first tick sets the boxes from the players' positions.
        std::vector<Tick> ticks { next() };
        while (!settled())
            ticks.push_back(next());
        for (int index = 0; index < after; ++index)
            ticks.push_back(next());
        return ticks;
    }

    // The default (2 in the short mode).
    const int viewDistance = benchShort::pick(16, 2);
    std::string directory;
    const std::shared_ptr<std::atomic<uint32_t>> clock = std::make_shared<std::atomic<uint32_t>>(0);
    UserDB users { "/nonexistent/users.db" };
    std::unique_ptr<ServerWorld> world;
    std::vector<int> clientEnds;
    std::vector<std::thread> readers;
};

// The longest tick and the 99th percentile of the ticks, in milliseconds of the world thread's
// CPU time and of wall time, each beside the goal: no tick over 16 ms of CPU time.
void reportTicks(benchmark::State& state, const std::vector<DefaultViewServer::Tick>& ticks)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> late;
    for (const DefaultViewServer::Tick& tick : ticks) {
        cpu.push_back(tick.cpu);
        wall.push_back(tick.wall);
        late.push_back(tick.late);
    }
    const auto report = [&](std::vector<double>& times, const std::string& kind) {
        std::sort(times.begin(), times.end());
        state.counters["longest_tick_" + kind + "_ms"] = times.empty() ? 0.0 : times.back();
        state.counters["p99_tick_" + kind + "_ms"]
            = times.empty() ? 0.0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    };
    report(cpu, "cpu");
    report(wall, "wall");
    if (std::any_of(late.begin(), late.end(), [](double time) { return time > 0.0; }))
        report(late, "start_late");
    state.counters["ticks"] = double(ticks.size());
    state.counters["ticks_over_16ms_cpu"]
        = double(std::count_if(cpu.begin(), cpu.end(), [](double time) { return time > 16.0; }));
    state.counters["goal_longest_tick_cpu_ms_below"] = 16;
}

// Ticks after a box has settled, in which commits save the chunks and the purge releases what left.
const int ticksAfterSettling = benchShort::pick(400, 10);
} // namespace

// A player joins at the default view distance (a box of 33 x 33 x 33 chunks): the server's ticks
// from the first one in which the player stands in the world until its box is held, and 6.4 s more.
static void serverTicksWhileAPlayerJoinsAtTheDefaultViewDistance(benchmark::State& state)
{
    for (auto _ : state) {
        DefaultViewServer server;
        server.addPlayer("joining", { 0.5, 0.5, 0.0 });
        reportTicks(state, server.tickUntilSettled(ticksAfterSettling));
    }
}
BENCHMARK(serverTicksWhileAPlayerJoinsAtTheDefaultViewDistance)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

namespace {
// Keeps the process's workers busy with CPU-bound steps of 5 ms at the lowest priority, as terrain
// generation keeps a server's workers busy while a player joins: the world's own tasks still go
// first at every step.
class BusyWorkers {
public:
    BusyWorkers()
    {
        for (int worker = 0; worker < findProcessPool()->getNumWorkers(); ++worker)
            step(state);
    }
    ~BusyWorkers()
    {
        state->stopping = true;
        benchWorld::waitForPool();
    }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

private:
    struct State {
        std::atomic<bool> stopping { false };
    };

    static void step(const std::shared_ptr<State>& state)
    {
        dispatchTask(
            [state] {
                ThreadClock clock;
                clock.reset();
                while (clock.getDuration() < 5'000'000) { }
                if (!state->stopping)
                    step(state);
            },
            1.0f, PriorityClass::Low);
    }

    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace

// The same join with the ticks paced every 16 ms and the world thread asleep between them, as on
// the server, while the workers are busy besides: `longest_tick_start_late_ms` is how long the
// woken world thread waited for a core, behind other processes and the server's own workers. Run
// on a few cores (`taskset -c 6,7`) the workers are most of what it waits behind; with
// QUARRYTIDE_BENCH_WORKERS_AT_MAIN_PRIORITY=1 they run at the world thread's priority.
static void serverTicksWhileAPlayerJoinsPacedWithBusyWorkers(benchmark::State& state)
{
    for (auto _ : state) {
        DefaultViewServer server;
        const BusyWorkers busy;
        server.addPlayer("joining", { 0.5, 0.5, 0.0 });
        reportTicks(state, server.tickUntilSettled(ticksAfterSettling, true));
    }
}
BENCHMARK(serverTicksWhileAPlayerJoinsPacedWithBusyWorkers)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A player at the default view distance whose box is held teleports 800 blocks: the server's ticks
// until the new box is held and the old one released, and 6.4 s more.
static void serverTicksWhileAPlayerTeleports800Blocks(benchmark::State& state)
{
    for (auto _ : state) {
        DefaultViewServer server;
        Player& player = server.addPlayer("teleporting", { 0.5, 0.5, 0.0 });
        server.tickUntilSettled(ticksAfterSettling);
        player.teleport({ 800.5f, 0.5f, 0.0f });
        reportTicks(state, server.tickUntilSettled(ticksAfterSettling));
    }
}
BENCHMARK(serverTicksWhileAPlayerTeleports800Blocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A player at the default view distance whose box is held leaves: the server's ticks until its
// box is let go of, and 6.4 s more, in which the purge frees its chunks.
static void serverTicksWhileAPlayerLeaves(benchmark::State& state)
{
    for (auto _ : state) {
        DefaultViewServer server;
        server.addPlayer("leaving", { 0.5, 0.5, 0.0 });
        server.tickUntilSettled(ticksAfterSettling);
        server.world->removePlayer("leaving");
        reportTicks(state, server.tickUntilSettled(ticksAfterSettling));
    }
}
BENCHMARK(serverTicksWhileAPlayerLeaves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight players at the default view distance, 64 blocks apart, walk east at 4.3 blocks a second
// (a chunk border every 3.7 s) once their boxes are held: the server's ticks over 20 s of walking.
static void serverTicksWithEightPlayersWalking(benchmark::State& state)
{
    constexpr int walkers = 8;
    const int walkingTicks = benchShort::pick(1250, 20);
    constexpr double stepPerTick = 4.3 * 0.016;
    for (auto _ : state) {
        DefaultViewServer server;
        std::vector<Player*> players;
        for (int index = 0; index < walkers; ++index)
            players.push_back(&server.addPlayer("walker" + std::to_string(index), { 0.5, 64.0 * index + 0.5, 0.0 }));
        server.tickUntilSettled(ticksAfterSettling);
        std::vector<DefaultViewServer::Tick> ticks;
        for (int index = 0; index < walkingTicks; ++index) {
            for (Player* player : players)
                player->position.x += stepPerTick;
            ticks.push_back(server.tick());
        }
        reportTicks(state, ticks);
    }
}
BENCHMARK(serverTicksWithEightPlayersWalking)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// The CPU time, in seconds, that a process has used so far, from /proc; -1 when it cannot be read.
double processCpuSeconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long userTicks = 0;
    unsigned long systemTicks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            userTicks = std::stoul(field);
        if (index == 15)
            systemTicks = std::stoul(field);
    }
    return double(userTicks + systemTicks) / double(sysconf(_SC_CLK_TCK));
}
} // namespace

// The shipped server with nobody connected: the share of one core that its process uses (every
// thread, the worker pool's included), measured over 2 s per iteration once it answers a ping.
static void idleServerCpuShare(benchmark::State& state)
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    std::ofstream(directory + "/quarrytide-server.conf")
        << "serverPort=0\nhorizontalViewDistance=1\nverticalViewDistance=1\n";
    if (!benchServer::initialize(directory, "\\nadmin\\nidle-bench\\nidle-bench\\n")) {
        state.SkipWithError("the initializer failed");
        return;
    }
    const pid_t server = benchServer::launch(directory);
    if (benchServer::waitForPort(directory, server) == 0) {
        state.SkipWithError("the server did not start");
        benchServer::stop(server, SIGKILL);
        std::filesystem::remove_all(directory);
        return;
    }
    const auto span = benchShort::span(std::chrono::milliseconds(2000));
    double share = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds(server);
        std::this_thread::sleep_for(span);
        share = (processCpuSeconds(server) - before) / std::chrono::duration<double>(span).count();
    }
    state.counters["core_percent"] = share * 100.0;
    state.counters["goal_core_percent_below"] = 5;
    if (!benchServer::stop(server, SIGINT))
        state.SkipWithError("the server did not end cleanly on SIGINT");
    std::filesystem::remove_all(directory);
}
BENCHMARK(idleServerCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// A logged-in connection kept open: what the server sends is read and dropped until the server
// ends the connection, and its KeepAlive answers are counted. The server answers a KeepAlive on
// its world thread in turn with the connection's other frames, so an answer says that everything
// sent before that KeepAlive has been handled.
class KeptConnection {
public:
    explicit KeptConnection(int socket)
        : socket(socket)
        , reader([this] { readUntilEnd(); })
    {
    }
    ~KeptConnection() { reader.join(); }

    bool send(Protocol::MessageType type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> frame;
        Protocol::appendFrameHeader(frame, uint32_t(type), uint32_t(payload.size()));
        frame.insert(frame.end(), payload.begin(), payload.end());
        return writeSocket(socket, reinterpret_cast<const char*>(frame.data()), uint32_t(frame.size()));
    }
    // Sends a KeepAlive and waits for its answer: false when the connection ended first.
    bool waitUntilHandled()
    {
        const int asked = ++keepAlivesSent;
        if (!send(Protocol::MessageType::KeepAlive, {}))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + benchServer::hangGuard;
        while (answered.load() < asked && !ended.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answered.load() >= asked;
    }

private:
    void readUntilEnd()
    {
        Protocol::FrameReader frames(socket, Protocol::serverFrameLimit);
        Protocol::Frame frame;
        while (frames.read(frame) == Protocol::FrameReader::Result::Frame) {
            if (frame.type == uint32_t(Protocol::MessageType::KeepAlive))
                ++answered;
        }
        ended = true;
    }

    const int socket;
    int keepAlivesSent = 0;
    std::atomic<int> answered { 0 };
    std::atomic<bool> ended { false };
    std::thread reader;
};
} // namespace

// The shipped server on a generated world at the default view distance (16): the administrator
// logs in, plays 5 s while the box around the spawn is loaded and generated, teleports 800 blocks
// ("/tp 800 0 60") and, as soon as the server has handled the command, while the new box is being
// loaded or generated and the old one let go of, the server gets SIGTERM. The figure is the time
// from the signal to the process's end, which saves the world on the way; `stop_goal_s` is the
// bound a service manager's stop timeout leaves with a wide margin, and `shutdown_complete` is 1
// when the server ended with status 0. Run it beside a loaded host too (say `stress-ng --cpu
// 16`): the bound must not grow with the box left behind or with the load.
static void serverStopAfterAPlayerTeleports800Blocks(benchmark::State& state)
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    // The default view distance (2 in the short mode).
    std::ofstream(directory + "/quarrytide-server.conf")
        << "serverPort=0\n"
        << benchShort::pick<std::string>("", "horizontalViewDistance=2\nverticalViewDistance=2\n");
    if (!benchServer::initialize(directory, "\\nadmin\\nstop-bench\\nstop-bench\\n")) {
        state.SkipWithError("the initializer failed");
        return;
    }
    using Seconds = std::chrono::duration<double>;
    double stopSeconds = 0;
    bool complete = false;
    std::string error;
    for (auto _ : state) {
        const pid_t server = benchServer::launch(directory);
        const int port = benchServer::waitForPort(directory, server);
        LoginOutcome outcome;
        if (port != 0) {
            // A login saves its session in servers.dat of the working directory: the server's.
            const std::filesystem::path savedDirectory = std::filesystem::current_path();
            std::filesystem::current_path(directory);
            const QuietStdout quiet;
            PasswordAuthenticator authenticator("admin", "stop-bench");
            outcome = logInToServer("127.0.0.1:" + std::to_string(port), authenticator);
            std::filesystem::current_path(savedDirectory);
        }
        if (outcome.kind != LoginOutcome::Kind::LoggedIn) {
            error = port == 0 ? "the server did not start" : "the login failed";
            benchServer::stop(server, SIGKILL);
            break;
        }
        const int socket = outcome.connection.socket;
        {
            KeptConnection connection(socket);
            std::this_thread::sleep_for(benchShort::span(std::chrono::milliseconds(5000)));
            const std::string line = "/tp 800 0 60";
            std::vector<uint8_t> message = serialize(outcome.connection.login.playerId, uint32_t { 10 });
            message.insert(message.end(), line.begin(), line.end());
            connection.send(Protocol::MessageType::EntityMessage, message);
            if (!connection.waitUntilHandled())
                error = "the server did not answer after the teleport";
            const auto signalled = std::chrono::steady_clock::now();
            complete = benchServer::stop(server, SIGTERM);
            stopSeconds = Seconds(std::chrono::steady_clock::now() - signalled).count();
            if (!complete && error.empty())
                error = "the server did not end with status 0 on SIGTERM";
        }
        ::close(socket);
    }
    state.counters["stop_s"] = stopSeconds;
    state.counters["stop_goal_s"] = 30;
    state.counters["shutdown_complete"] = complete ? 1 : 0;
    std::filesystem::remove_all(directory);
    if (!error.empty())
        state.SkipWithError(error.c_str());
}
BENCHMARK(serverStopAfterAPlayerTeleports800Blocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace quarrytide
