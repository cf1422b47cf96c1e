#include "net/Server.h"

#include <glm/geometric.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>

#include "entities/Player.h"
#include "foundation/Async.h"
#include "foundation/FixedUpdateSchedule.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Running.h"
#include "foundation/SdlFunctions.h"
#include "net/GreetingWaiter.h"
#include "net/LoginData.h"
#include "net/Messenger.h"
#include "net/PlayerConnection.h"
#include "net/ServerFiles.h"
#include "net/ServerInit.h"
#include "net/ServerWorld.h"
#include "net/Socket.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

ServerCommandQueue serverCommandQueue;

namespace {
// Connections the kernel holds completed until the world loop accepts them: a burst of them
// waits there rather than being refused, and a crowd of addresses that connect again as soon as
// they are answered does not fill the queue, whose overflow would drop a newcomer's connection
// for a second or more. The kernel caps it at net.core.somaxconn.
constexpr int listenBacklog = 4096;
// The most connections the world loop accepts in one pass, so that a flood of them cannot hold
// the tick back.
constexpr int maxAcceptsPerPass = 256;
// While shutting down, the loop waits this long at most for the workers or the final save
// between housekeeping rounds that found little to purge; a round cut short by its time is
// followed at once by the next.
constexpr int shutdownPollMilliseconds = 5;
// The chunks a housekeeping round must purge for the next to follow at once.
constexpr uint64_t shutdownBusyRoundChunks = 64;
// SIGINT and SIGTERM so far: one more during the shutdown gives up a save that keeps failing.
std::atomic<unsigned> stopSignals { 0 };
static_assert(std::atomic<unsigned>::is_always_lock_free);

using Protocol::MessageType;

// The listening socket on the any-address, dual-stack and non-blocking, or why there is none.
Result<int> openListeningSocket(int port)
{
    const int fd = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0)
        return Failure { "Failed to create TCP socket" };
    const int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // A restart may bind while the last run's connections linger in TIME_WAIT; a port that
    // another program listens on is still refused.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!setSocketBlocking(fd, false)) {
        close(fd);
        return Failure { "Failed to make server socket nonblocking" };
    }
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return Failure { formatString("Failed to bind to server port $+", port) };
    }
    if (listen(fd, listenBacklog) != 0) {
        close(fd);
        return Failure { "Failed to initiate listening on the server socket" };
    }
    return fd;
}

void installSignalHandlers()
{
    struct sigaction action { };
    action.sa_handler = onSigInt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A service manager stops a server with SIGTERM: it must keep the world and kick the players
    // as an interrupt does.
    sigaction(SIGTERM, &action, nullptr);
}

// Waits until the listening socket or the command queue has something, or the time is up.
void waitForWork(int listening, int milliseconds)
{
    pollfd entries[2] { { listening, POLLIN, 0 }, { serverCommandQueue.getWakeDescriptor(), POLLIN, 0 } };
    const nfds_t count = listening >= 0 ? 2 : 1;
    poll(listening >= 0 ? entries : entries + 1, count, std::max(milliseconds, 0));
}

// Every waiting connection holds a descriptor: the soft limit is raised to the hard one (up to
// a bound), and the number of descriptors it allows comes back.
size_t raiseDescriptorLimit()
{
    constexpr rlim_t wanted = 16384;
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    const rlim_t target = std::min(limit.rlim_max, wanted);
    if (limit.rlim_cur < target) {
        rlimit raised = limit;
        raised.rlim_cur = target;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<size_t>(limit.rlim_cur);
}

void acceptConnections(int listening, GreetingWaiter& greetings)
{
    for (int count = 0; count < maxAcceptsPerPass; ++count) {
        const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            return;
        greetings.add(accepted);
    }
}

// Runs until `running` clears or the world reports a fatal error.
void runWorldLoop(ServerWorld& world, int listening, GreetingWaiter& greetings)
{
    FixedUpdateSchedule schedule;
    while (running) {
        if (!world.getFatalError().empty())
            return;
        acceptConnections(listening, greetings);
        serverCommandQueue.processAll(world);
        sendRequestedChunks(world);
        const uint64_t now = sdl::SDL_GetTicks64();
        const uint64_t updates = schedule.takeDueUpdates(now);
        // A stop signal ends a batch of late updates: the stop does not wait for them.
        for (uint64_t update = 0; update < updates && running; ++update)
            world.update();
        if (!running)
            break;
        // Rather than spin, sleep until something arrives or the next step falls due.
        const uint64_t later = sdl::SDL_GetTicks64();
        const uint64_t next = schedule.getNextUpdateTick();
        waitForWork(listening, next > later ? static_cast<int>(next - later) : 0);
    }
}

// Waits for the closed world's purge and players, trying a failed final save again meanwhile.
// False, after logging why, when a stop signal came after the first and the save had failed: the
// world file keeps its last committed version.
bool waitForClosedWorld(ServerWorld& world)
{
    const unsigned signalsBefore = stopSignals.load();
    while (world.getPurgeQueueSize() > 0 || !world.isShutdownReady()) {
        const uint64_t queuedBefore = world.getPurgeQueueSize();
        world.updateWhileClosing();
        // A round that purged many chunks was cut short by its time: the next goes on at once.
        // One that purged only a few waits for the workers' loads or the final save, whose
        // chunks it would otherwise look at over and over.
        const bool moreToPurge = world.getPurgeQueueSize() + shutdownBusyRoundChunks <= queuedBefore;
        serverCommandQueue.processAll(world);
        if (const std::string error = world.getSaveError(); !error.empty() && stopSignals.load() != signalsBefore) {
            Log::error(formatString("The world could not be saved: $+", error));
            world.abandonSave();
            return false;
        }
        if (!moreToPurge)
            waitForWork(-1, shutdownPollMilliseconds);
    }
    return true;
}

// True after "Shutdown complete."; false when the world could not be saved, or stopped on damage
// in its file (logged here).
bool shutDown(ServerWorld& world, int listening)
{
    Log::info("Shutting down server...");
    world.close();
    const bool saved = waitForClosedWorld(world);
    // Every player has been removed: each receiving thread has posted its last closure.
    serverCommandQueue.joinThreads();
    close(listening);
    std::mutex mutex;
    std::condition_variable drained;
    bool done = false;
    afterAsyncBarrier(AsyncBarrier::AllTasks, [&] {
        std::lock_guard lock(mutex);
        done = true;
        drained.notify_all();
    });
    std::unique_lock lock(mutex);
    drained.wait(lock, [&] { return done; });
    lock.unlock();
    if (const std::string error = world.getFatalError(); !error.empty()) {
        Log::error(error);
        return false;
    }
    if (!saved)
        return false;
    world.doShutdownSanityChecks();
    Log::info("Shutdown complete.");
    return true;
}

void writeStatus(int socket, GreetingStatus status)
{
    const auto reply = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(status));
    writeSocket(socket, reply.data(), greetingSize);
}

void sendKeepAlive(ServerWorld& world, Messenger& messenger)
{
    const std::vector<std::string> names = world.getPlayerNames();
    std::vector<uint8_t> payload
        = serialize(static_cast<uint32_t>(world.getTimeOfDay()), static_cast<uint32_t>(names.size()));
    for (const std::string& name : names)
        serializeInto(payload, name);
    messenger.sendRaw(MessageType::KeepAlive, payload.data(), static_cast<uint32_t>(payload.size()));
}

// The chunk index of a block coordinate, rounding down.
int64_t chunkIndex(double coordinate) { return static_cast<int64_t>(std::floor(coordinate / 16.0)); }

// A chunk origin the player may ask for: whole chunks within the server's view distances of the
// player's own (sideways on x and y, up and down on z), and a margin for the movement that has not
// arrived yet.
bool isRequestableChunk(const Player& player, glm::ivec3 origin)
{
    const int64_t reach[3]
        = { player.getHorizontalViewDistance(), player.getHorizontalViewDistance(), player.getVerticalViewDistance() };
    for (int axis = 0; axis < 3; ++axis) {
        if (origin[axis] % 16 != 0)
            return false;
        const int64_t distance = std::abs(int64_t(origin[axis] / 16) - chunkIndex(player.position[axis]));
        if (distance > reach[axis] + chunkRequestMargin)
            return false;
    }
    return true;
}

void requestChunk(ServerWorld& world, PlayerConnection& connection, const Protocol::Frame& frame)
{
    if (frame.payload.size() != 12) {
        connection.messenger->sendProtocolError("incorrect size of ChunkRequest payload");
        return;
    }
    glm::ivec3 origin;
    deserialize(frame.payload.data(), frame.payload.size(), origin);
    // A closed world saves nothing more: a chunk loaded now could never be purged.
    if (world.isClosed() || !isRequestableChunk(*connection.player, origin))
        return;
    // It waits for its turn: sendRequestedChunks starts it.
    connection.chunkRequests->begin(origin);
}

// Loads the chunk and sends it. The load and the payload run on workers: the world thread only
// asks for the chunk. The jobs hold only what may outlive the player.
void startChunk(ServerWorld& world, const PlayerConnection& connection, glm::ivec3 origin)
{
    const float distance = static_cast<float>(glm::distance(connection.player->position, glm::dvec3(origin)));
    const float priority = distance * (1.0f / 512.0f);
    const ChunkHandle handle = world.requestChunk(origin, nullptr, priority);
    // The function runs on the world thread or in the world's own load task, while the world is
    // alive. A chunk whose load a closing world skipped holds nothing to send.
    handle->whenLoaded([&world, messenger = connection.messenger, requests = connection.chunkRequests, origin,
                           priority](Chunk& loaded) {
        if (world.isClosing())
            return;
        dispatchTask(
            [messenger, requests, origin, chunk = loaded.shared_from_this()] {
                // A connection that has gone takes nothing more.
                if (!messenger->isConnected())
                    return;
                // The request's place is free once the send thread takes the frame: a client
                // that read it and asks again (it had no room for it) is never refused.
                messenger->sendChunkData(chunk->toPayload(), [requests, origin] { requests->end(origin); });
            },
            std::min(priority, 1.0f), PriorityClass::High);
    });
}
} // namespace

void sendRequestedChunks(ServerWorld& world)
{
    if (world.isClosed())
        return;
    for (const std::string& name : world.getPlayerNames()) {
        const std::shared_ptr<PlayerConnection> connection = world.getConnection(name);
        if (!connection->messenger || !connection->messenger->isConnected())
            continue;
        const Player& player = *connection->player;
        const std::vector<glm::ivec3> started = connection->chunkRequests->startNearest(
            player.position, [&](glm::ivec3 origin) { return isRequestableChunk(player, origin); });
        for (const glm::ivec3 origin : started)
            startChunk(world, *connection, origin);
    }
}

ServerCommandQueue::ServerCommandQueue()
    : wakeDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

ServerCommandQueue::~ServerCommandQueue()
{
    // The threads may still be inside add: they go before the descriptor does.
    threads.stopAll();
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
}

std::string ServerCommandQueue::startThread(std::function<void()> body) { return threads.start(std::move(body)); }

void ServerCommandQueue::add(Command command)
{
    queue.add(std::move(command));
    // One write until the world thread next drains: a burst of frames costs one system call.
    const uint64_t one = 1;
    if (wakeDescriptor >= 0 && !wakePending.exchange(true))
        (void)!write(wakeDescriptor, &one, sizeof one);
}

void ServerCommandQueue::processAll(ServerWorld& world)
{
    // The descriptor is emptied first and the flag cleared before the drain: a command added
    // before the clear is drained now, one added after it writes the descriptor again.
    uint64_t count = 0;
    if (wakeDescriptor >= 0)
        (void)!read(wakeDescriptor, &count, sizeof count);
    wakePending = false;
    while (queue.processNextCommand(world)) { }
    threads.reapFinished();
}

void onSigInt(int)
{
    running = false;
    stopSignals.fetch_add(1);
}

namespace {
void refuseLogin(int socket)
{
    writeStatus(socket, GreetingStatus::LoginFailed);
    close(socket);
}

// The login's player is in the game: the client gets its data, and the others learn of it.
void welcomePlayer(ServerWorld& world, int socket, const AuthResult& result, const std::shared_ptr<Player>& player,
    ServerCommandQueue& queue, ConnectionWaits waits)
{
    const std::string& name = result.userName;
    LoginData data;
    data.sessionId = result.sessionId;
    data.playerId = player->getId();
    player->serializeState(data.playerState);
    data.blockNames = world.getBlockTable();
    data.timeOfDay = world.getTimeOfDay();
    world.serializeBeltViews(data.beltViews);
    std::vector<uint8_t> bytes;
    if (!encodeLoginData(data, bytes)) {
        // Accepted without its data the client would wait for it: it is refused with the reason.
        Log::error(formatString("The login data of user '$+' cannot be encoded.", name));
        writeLoginRefusal(socket, "The server could not send the world's data: they do not fit a login.");
        close(socket);
        world.removePlayer(name);
        return;
    }
    writeStatus(socket, GreetingStatus::LoginAccepted);
    Log::info(formatString("User '$+' logged in.", name));
    writeSocket(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    // A broken connection shows in the receiving thread, which removes the player.
    world.sendCreateEntityMessageToClients(player);
    const std::shared_ptr<PlayerConnection> connection = world.getConnection(name);
    connection->messenger
        = std::make_shared<Messenger>(socket, Messenger::defaultQueueLimit, Messenger::defaultFrameLimit, waits.write);
    world.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (entity != player)
            connection->messenger->sendCreateEntityMessage(entity);
    });
    // The connection goes whole into the thread, which hands it on with the removal: the player
    // must be destroyed on the world thread.
    const std::string failed
        = queue.startThread([socket, connection = connection, &queue, readWait = waits.read]() mutable {
              receivingThread(socket, std::move(connection), queue, readWait);
          });
    if (failed.empty())
        return;
    Log::error(formatString("User '$+' has been disconnected: no thread could read the connection: $+.", name, failed));
    world.removePlayer(name);
}
} // namespace

void completeLogin(
    ServerWorld& world, int socket, const AuthResult& result, ServerCommandQueue& queue, ConnectionWaits waits)
{
    // A new player joins once its spawn column has loaded; its client waits for the answer.
    const bool joining = !world.isClosed()
        && world.joinPlayer(result.userName, result.permissions,
            [&world, socket, result, &queue, waits](const std::shared_ptr<Player>& player) {
                if (player)
                    welcomePlayer(world, socket, result, player, queue, waits);
                else
                    refuseLogin(socket);
            });
    if (joining)
        return;
    refuseLogin(socket);
    if (!world.isClosed())
        Log::error(formatString("User '$+' attempted duplicate login!", result.userName));
}

namespace {
// A connection that ended without a kick or a logout, with why.
void logDisconnection(const std::string& name, const std::string& reason)
{
    Log::error(formatString("User '$+' has been disconnected: $+.", name, reason));
}

// Why the reader's connection ended, when the messenger did not end it.
std::string closureReason(const Protocol::FrameReader& reader)
{
    switch (reader.closure()) {
    case Protocol::FrameReader::Closure::TimedOut:
        return formatString("no data from the client for $+", durationText(reader.getWait().perWait));
    case Protocol::FrameReader::Closure::Failed:
        return formatString("the connection failed: $+", reader.error());
    case Protocol::FrameReader::Closure::EndOfStream:
        break;
    }
    return "the client closed the connection";
}

// The reader's connection closed, or fell silent for its read wait: logged with why, unless a kick
// ended it. True when the thread must go on reading: a silent client is told why before the
// connection ends, as a kick is, and the messenger ends it once that has reached the client.
bool endConnection(PlayerConnection& connection, const Protocol::FrameReader& reader)
{
    if (connection.kicked)
        return false;
    if (const std::string dropped = connection.messenger->getDropReason(); !dropped.empty()) {
        logDisconnection(connection.name, dropped);
        return false;
    }
    const std::string reason = closureReason(reader);
    logDisconnection(connection.name, reason);
    if (reader.closure() != Protocol::FrameReader::Closure::TimedOut)
        return false;
    connection.kicked = true;
    std::string told = reason;
    told[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(told[0])));
    connection.messenger->sendKickedFromServerMessage(told + ".");
    connection.messenger->shutDownWhenWritten();
    return true;
}
} // namespace

void receivingThread(int socket, std::shared_ptr<PlayerConnection> connection, ServerCommandQueue& queue,
    std::chrono::milliseconds readWait)
{
    Protocol::FrameReader reader(
        socket, Protocol::clientFrameLimit, SocketWait { .perWait = readWait, .stop = queue.getStopDescriptor() });
    const std::string name = connection->name;
    for (;;) {
        connection->waitForRoom();
        Protocol::Frame frame;
        const Protocol::FrameReader::Result result = reader.read(frame);
        if (result == Protocol::FrameReader::Result::Closed) {
            // A kick ends the connection from this side once the kick has reached the client.
            if (endConnection(*connection, reader))
                continue;
            break;
        }
        if (result == Protocol::FrameReader::Result::TooLarge) {
            Log::error(formatString("User '$+' has been disconnected: $+", name, reader.error()));
            break;
        }
        // A kicked player's frames are read and dropped until the messenger has delivered the
        // kick and ended the connection: leaving now would close the socket under the kick.
        if (connection->kicked)
            continue;
        if (frame.type == static_cast<uint32_t>(MessageType::Logout)) {
            Log::info(formatString("User '$+' logged out.", name));
            break;
        }
        // Empty frames weigh too: a flood of them costs the queue's memory all the same.
        const size_t weight = frame.payload.capacity() + Messenger::frameOverhead;
        connection->countFrameIn(weight);
        queue.add([connection, frame = std::move(frame), weight](ServerWorld& world) {
            dispatchFrame(world, connection, frame);
            connection->countFrameOut(weight);
        });
    }
    // The record goes with the closure: the player must be destroyed on the world thread.
    queue.add([connection = std::move(connection)](ServerWorld& world) { world.removePlayer(connection->name); });
}

void dispatchFrame(
    ServerWorld& world, const std::shared_ptr<PlayerConnection>& connection, const Protocol::Frame& frame)
{
    Messenger& messenger = *connection->messenger;
    const std::vector<uint8_t>& payload = frame.payload;
    switch (static_cast<MessageType>(frame.type)) {
    case MessageType::EntityMessage: {
        if (payload.size() <= 7) {
            messenger.sendProtocolError("EntityMessage too short");
            return;
        }
        uint64_t id = 0;
        deserialize(payload.data(), payload.size(), id);
        // A client speaks for its own player only: another id would let it act as another
        // player, or rewrite an item entity's stack.
        if (id != connection->player->getId())
            return;
        world.deliverEntityMessage(id, payload.data() + 8, payload.size() - 8);
        return;
    }
    case MessageType::ChunkRequest:
        requestChunk(world, *connection, frame);
        return;
    case MessageType::KeepAlive:
        sendKeepAlive(world, messenger);
        return;
    default:
        messenger.sendProtocolError(formatString("Unrecognised message type: '$+'", frame.type));
        return;
    }
}

int startServer(const ServerOptions& options)
{
    if (const Result<void> loaded = sdlLibrary.load(); !loaded) {
        Log::error(loaded.error());
        return 1;
    }
    if (sdl::SDL_InitSubSystem(SDL_INIT_TIMER) != 0) {
        Log::error("Failed to init SDL timer.");
        return 1;
    }
    Log::info("Starting Quarrytide server...");
    if (!serverFileExists(serverWorldPath) || !serverFileExists(serverUsersPath)) {
        if (!isOutputtingToConsole())
            crash("The server is not initialized; run under a console to initialize.");
        Log::warn("The server is not currently initialized, starting the initializer tool.");
        if (!serverInit())
            return 1;
    }
    if (const Result<void> opened = userDB.open(); !opened) {
        Log::error(opened.error());
        return 1;
    }
    userDB.setRegistrationPolicy(options.registration);
    // The world opens before the socket: a world that cannot be served is never announced.
    ServerWorld world(serverWorldPath, userDB);
    if (const std::string error = world.getFatalError(); !error.empty()) {
        Log::error(formatString("Failed to open the world: $+", error));
        return 1;
    }
    world.setViewDistance(options.horizontalViewDistance, options.verticalViewDistance);
    const Result<int> listened = openListeningSocket(options.port);
    if (!listened) {
        Log::error(listened.error());
        return 1;
    }
    const int listening = *listened;
    Log::info(formatString("Successfully opened server socket on port $+", localPort(listening)));
    installSignalHandlers();
    Log::info("World initialization complete.");

    auto handshakes = std::make_shared<HandshakeContext>(userDB);
    handshakes->motto = options.motto;
    handshakes->greetingDeadline = options.greetingTimeLimit;
    handshakes->requestDeadline = options.greetingTimeLimit;
    handshakes->onLoginGranted = [waits = options.waits](int socket, AuthResult result) {
        serverCommandQueue.add([socket, result = std::move(result), waits](ServerWorld& target) {
            completeLogin(target, socket, result, serverCommandQueue, waits);
        });
    };
    const size_t waitingLimit = GreetingWaiter::fitToDescriptorLimit(raiseDescriptorLimit());
    GreetingWaiter greetings(handshakes, waitingLimit);
    runWorldLoop(world, listening, greetings);
    return shutDown(world, listening) ? 0 : 1;
}

} // namespace quarrytide
