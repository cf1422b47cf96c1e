#include <cstdlib>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "BenchShortMode.h"
#include "ResidentMemory.h"
#include "net/Handshake.h"
#include "net/Messenger.h"
#include "net/Protocol.h"
#include "net/Socket.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

// A listener on an ephemeral loopback port for the whole benchmark.
struct LoopbackServer {
    int listening = -1;
    std::string address;

    // On "127.0.0.1" or "[::1]".
    explicit LoopbackServer(const std::string& host = "127.0.0.1")
    {
        const Result<int> listened = listenSocket(host + ":0");
        listening = listened ? *listened : -1;
        address = host + ":" + std::to_string(localPort(listening));
    }
    ~LoopbackServer() { close(listening); }

    // A connected pair: the client end first, the accepted end second.
    std::pair<int, int> connectPair() const
    {
        const Result<int> connected = connectSocket(address, 5000ms);
        const int client = connected ? *connected : -1;
        const int server = acceptSocket(listening, SocketWait { 5000ms });
        return { client, server };
    }
};

// A chunk like one of generated ground: layers of a few kinds, ores scattered, meta mostly zero.
Protocol::ChunkDataPayload groundChunk()
{
    Protocol::ChunkDataPayload payload {};
    std::mt19937 random(7);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) {
                uint32_t id = y < 8 ? 3 : y < 12 ? 2 : y == 12 ? 1 : 0;
                if (id == 3 && random() % 20 == 0)
                    id = 10 + random() % 4;
                payload.blockIds[x * 256 + y * 16 + z] = id;
                payload.meta[x + 16 * y + 256 * z] = random() % 50 == 0 ? 1 : 0;
            }
    return payload;
}

constexpr int framesPerRound = 20000;
constexpr uint32_t frameSize = 64;
constexpr double framesGoal = 100000;

// Sends framesPerRound 64-byte entity messages through the messenger while reader takes them.
void sendAndReceive(Messenger& messenger, Protocol::FrameReader& reader)
{
    std::vector<uint8_t> payload(frameSize, 5);
    std::thread receiver([&] {
        Protocol::Frame frame;
        for (int index = 0; index < framesPerRound; ++index)
            if (reader.read(frame) != Protocol::FrameReader::Result::Frame)
                return;
    });
    for (int index = 0; index < framesPerRound; ++index)
        messenger.sendRaw(Protocol::MessageType::EntityMessage, payload.data(), frameSize);
    receiver.join();
}
} // namespace

// 64-byte frames a second through one messenger into the frame reader. Goal: 100,000 or more.
static void framesThroughOneMessenger(benchmark::State& state)
{
    LoopbackServer server;
    const auto [client, accepted] = server.connectPair();
    prepareAcceptedSocket(accepted);
    Messenger messenger(accepted);
    Protocol::FrameReader reader(client, Protocol::serverFrameLimit);
    for (auto _ : state)
        sendAndReceive(messenger, reader);
    messenger.disconnect();
    close(client);
    state.SetItemsProcessed(state.iterations() * framesPerRound);
    state.counters["frames_per_s"]
        = benchmark::Counter(double(state.iterations() * framesPerRound), benchmark::Counter::kIsRate);
    state.counters["goal_frames_per_s"] = framesGoal;
}
BENCHMARK(framesThroughOneMessenger)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// How the senders of hundredConnections wake their send threads.
enum class Wakes {
    // As the server's world thread sends: a tick sends every player's movement to every client
    // (one frame per player to each connection) with the wakes held, so each send thread wakes
    // once a tick.
    HeldOverTicks,
    // Every frame wakes its send thread, as a sender outside a tick does.
    EveryFrame,
};

// 64-byte frames over 100 loopback connections at once, one reading thread per connection as a
// server with 100 players has clients; the counter is the total over all connections.
void hundredConnections(benchmark::State& state, Wakes wakes)
{
    constexpr int connections = 100;
    LoopbackServer server;
    std::vector<std::unique_ptr<Messenger>> messengers;
    std::vector<std::unique_ptr<Protocol::FrameReader>> readers;
    std::vector<int> clients;
    for (int index = 0; index < connections; ++index) {
        const auto [client, accepted] = server.connectPair();
        prepareAcceptedSocket(accepted);
        messengers.push_back(std::make_unique<Messenger>(accepted));
        readers.push_back(std::make_unique<Protocol::FrameReader>(client, Protocol::serverFrameLimit));
        clients.push_back(client);
    }
    constexpr int perConnection = framesPerRound / 20;
    const int perTick = wakes == Wakes::HeldOverTicks ? connections : 1;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int index = 0; index < connections; ++index) {
            threads.emplace_back([&, index] {
                Protocol::Frame frame;
                for (int count = 0; count < perConnection; ++count)
                    if (readers[index]->read(frame) != Protocol::FrameReader::Result::Frame)
                        return;
            });
        }
        std::vector<uint8_t> payload(frameSize, 6);
        for (int sent = 0; sent < perConnection; sent += perTick) {
            if (wakes == Wakes::HeldOverTicks) {
                for (auto& messenger : messengers)
                    messenger->holdWakes();
            }
            for (int count = 0; count < perTick; ++count)
                for (auto& messenger : messengers)
                    messenger->sendRaw(Protocol::MessageType::EntityMessage, payload.data(), frameSize);
            if (wakes == Wakes::HeldOverTicks) {
                for (auto& messenger : messengers)
                    messenger->releaseWakes();
            }
        }
        for (auto& thread : threads)
            thread.join();
    }
    for (auto& messenger : messengers)
        messenger->disconnect();
    for (int client : clients)
        close(client);
    const double frames = double(state.iterations()) * perConnection * connections;
    state.SetItemsProcessed(int64_t(frames));
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
} // namespace

// The server's ticks to 100 players. Goal: 100,000 frames a second or more.
static void framesOverHundredConnections(benchmark::State& state)
{
    hundredConnections(state, Wakes::HeldOverTicks);
    state.counters["goal_frames_per_s"] = framesGoal;
}
BENCHMARK(framesOverHundredConnections)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames with a wake each: what the send threads' wakes cost (no goal).
static void framesOverHundredConnectionsWakingEachFrame(benchmark::State& state)
{
    hundredConnections(state, Wakes::EveryFrame);
}
BENCHMARK(framesOverHundredConnectionsWakingEachFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// A server handshake side on loopback over a fresh user database with one account.
struct HandshakeBench {
    std::string directory;
    std::unique_ptr<UserDB> users;
    LoopbackServer server;
    std::shared_ptr<HandshakeContext> context;
    std::atomic<int> granted { 0 };

    HandshakeBench()
    {
        char pattern[] = "/tmp/quarrytide-net-bench-XXXXXX";
        directory = mkdtemp(pattern);
        const std::string path = directory + "/users.db";
        (void)AtomicDataStore::create(path);
        users = std::make_unique<UserDB>(path);
        if (!users->open())
            std::abort();
        users->setRegistrationPolicy({ true, true });
        users->createUser("bench", "password", false);
        context = std::make_shared<HandshakeContext>(*users);
        context->motto = [] { return std::string("A Quarrytide server!"); };
        context->onLoginGranted = [this](int socket, AuthResult) {
            const auto reply = makeGreeting(Version::ofThisBuild, uint8_t(GreetingStatus::LoginAccepted));
            writeSocket(socket, reply.data(), greetingSize);
            close(socket);
            ++granted;
        };
    }
    ~HandshakeBench()
    {
        while (context->slots.running() > 0)
            std::this_thread::sleep_for(1ms);
        users.reset();
        std::remove((directory + "/users.db").c_str());
        rmdir(directory.c_str());
    }
    // One connection through greeting and reply; the status.
    int exchange(GreetingKind kind, Authenticator* authenticator)
    {
        return exchangeThrough(server, kind, authenticator);
    }
    int exchangeThrough(const LoopbackServer& through, GreetingKind kind, Authenticator* authenticator)
    {
        const Result<int> connected = connectSocket(through.address, 5000ms);
        const int client = connected ? *connected : -1;
        startHandshake(acceptSocket(through.listening, SocketWait { 5000ms }), context);
        const auto greeting = makeGreeting(Version::ofThisBuild, uint8_t(kind));
        writeSocket(client, greeting.data(), greetingSize);
        if (authenticator)
            authenticator->sendGreetingPayload(client);
        std::array<char, greetingSize> reply {};
        readSocket(client, reply.data(), greetingSize);
        if (kind == GreetingKind::Ping) {
            char motto[mottoFieldSize];
            readSocket(client, motto, mottoFieldSize);
        }
        close(client);
        return static_cast<uint8_t>(reply[7]);
    }
};
} // namespace

// Handshake time from connect to reply: 0 a ping, 1 a session login, 2 a password login (one
// scrypt at the stored cost).
static void handshakeTime(benchmark::State& state)
{
    HandshakeBench bench;
    UserDB::User user;
    (void)bench.users->startSession("bench", "password", user);
    const auto kind = state.range(0);
    for (auto _ : state) {
        if (kind == 0) {
            benchmark::DoNotOptimize(bench.exchange(GreetingKind::Ping, nullptr));
        } else if (kind == 1) {
            SessionAuthenticator authenticator("bench", user.sessionId);
            benchmark::DoNotOptimize(bench.exchange(GreetingKind::Login, &authenticator));
        } else {
            PasswordAuthenticator authenticator("bench", "password");
            benchmark::DoNotOptimize(bench.exchange(GreetingKind::Login, &authenticator));
            // The next session login needs the id this login started.
        }
    }
}
BENCHMARK(handshakeTime)
    ->ArgName("ping0_session1_password2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A password login from one address while another holds 64 idle sockets that never send their
// greeting, beside the time of one password hash at the stored cost, both measured in this run.
// Target: the login takes about one hash, because the idle sockets hold only their own
// address's few handshake slots.
static void passwordLoginUnderIdleSocketAttack(benchmark::State& state)
{
    HandshakeBench bench;
    LoopbackServer other("[::1]");
    if (other.listening < 0) {
        state.SkipWithError("::1 is not available here");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto millisecondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<int> idle;
    for (int index = 0; index < 64; ++index) {
        const Result<int> connected = connectSocket(bench.server.address, 5000ms);
        idle.push_back(connected ? *connected : -1);
        startHandshake(acceptSocket(bench.server.listening, SocketWait { 5000ms }), bench.context);
    }
    // A hash and a login in turn, so that both see the same load of the machine.
    double hashMs = 0;
    double loginMs = 0;
    int granted = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        PasswordHash hash;
        (void)hash.assign("password", PasswordHash::defaultCost);
        hashMs += millisecondsSince(start);
        PasswordAuthenticator authenticator("bench", "password");
        start = Clock::now();
        granted
            += bench.exchangeThrough(other, GreetingKind::Login, &authenticator) == int(GreetingStatus::LoginAccepted);
        loginMs += millisecondsSince(start);
    }
    for (int client : idle)
        close(client);
    state.counters["login_ms_under_attack"] = loginMs / double(state.iterations());
    state.counters["one_hash_ms"] = hashMs / double(state.iterations());
    state.counters["logins_granted"] = granted;
}
BENCHMARK(passwordLoginUnderIdleSocketAttack)
    ->Iterations(benchShort::iterations(5))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident memory that one idle connection costs a server: its accepted socket with a messenger
// (and its send thread), and the client end, for 100 connections.
static void residentMemoryPerIdleConnection(benchmark::State& state)
{
    constexpr int connections = 100;
    double perConnection = 0;
    for (auto _ : state) {
        LoopbackServer server;
        const long before = residentBytes();
        std::vector<std::unique_ptr<Messenger>> messengers;
        std::vector<int> clients;
        for (int index = 0; index < connections; ++index) {
            const auto [client, accepted] = server.connectPair();
            prepareAcceptedSocket(accepted);
            messengers.push_back(std::make_unique<Messenger>(accepted));
            clients.push_back(client);
        }
        const bool settled = waitUntilOtherThreadsSleep();
        perConnection = double(residentBytes() - before) / connections;
        for (auto& messenger : messengers)
            messenger->disconnect();
        for (int client : clients)
            close(client);
        if (!settled) {
            state.SkipWithError("the send threads were still running after a minute");
            break;
        }
    }
    state.counters["resident_bytes_per_connection"] = perConnection;
}
BENCHMARK(residentMemoryPerIdleConnection)->Iterations(benchShort::iterations(3))->Unit(benchmark::kMillisecond);

// One chunk frame's compression on the send thread. Goal: 0.3 ms or less.
static void chunkFrameCompression(benchmark::State& state)
{
    const Protocol::ChunkDataPayload payload = groundChunk();
    size_t compressedSize = 0;
    for (auto _ : state)
        compressedSize = compressChunkPayload(payload).size();
    state.counters["compressed_bytes"] = double(compressedSize);
    state.counters["goal_ms"] = 0.3;
}
BENCHMARK(chunkFrameCompression)->Unit(benchmark::kMillisecond);

} // namespace quarrytide
