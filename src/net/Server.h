#pragma once
// The dedicated server: one process holding one world and the user database, serving players over
// TCP until SIGINT or SIGTERM.
//
// Threads: the main thread is the world thread. It accepts connections, runs what the other
// threads post to serverCommandQueue, ticks the world every 16 ms and shuts down in order. The
// greeting waiter's thread (net/GreetingWaiter.h) holds accepted sockets until their greeting and a
// handshake slot are in, then starts their handshake threads (net/Handshake.h) on the process's
// background threads; each logged-in player a receiving
// thread, which reads its frames and posts them, and the send thread of its Messenger. Only the
// world thread touches the ServerWorld and its players.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/CommandQueue.h"
#include "foundation/OwnedThreads.h"
#include "net/Handshake.h"
#include "net/Protocol.h"
#include "net/UserDB.h"

namespace quarrytide {

class PlayerConnection;
class ServerWorld;

// The closures for the world thread, with a descriptor that becomes readable whenever one is
// added, so that the world loop can wait for a connection, a closure or the next tick at once.
class ServerCommandQueue {
public:
    using Command = CommandQueue<ServerWorld>::Command;

    ServerCommandQueue();
    ~ServerCommandQueue();
    ServerCommandQueue(const ServerCommandQueue&) = delete;
    ServerCommandQueue& operator=(const ServerCommandQueue&) = delete;

    // Any thread.
    void add(Command command);
    // The world thread: runs every queued closure, those added meanwhile included, and joins the
    // threads started here that have returned.
    void processAll(ServerWorld& world);
    bool processNextCommand(ServerWorld& world) { return queue.processNextCommand(world); }
    // Readable while closures may be waiting; processAll clears it.
    int getWakeDescriptor() const { return wakeDescriptor; }

    // Starts a thread that posts here (a player's receiving thread): a thread still uses the
    // queue as it posts its last closure, so the queue owns it and joins it before it goes. Fails
    // with why when no thread can be started.
    std::string startThread(std::function<void()> body);
    // Stops the waits of the threads started here (OwnedThreads) and joins them. The world
    // thread, once the connections have ended.
    void joinThreads() { threads.stopAll(); }
    // The descriptor that stops their socket waits.
    int getStopDescriptor() const { return threads.getStopDescriptor(); }

private:
    CommandQueue<ServerWorld> queue;
    int wakeDescriptor = -1;
    // Whether the descriptor has been written since the last drain.
    std::atomic<bool> wakePending { false };
    OwnedThreads threads;
};

extern ServerCommandQueue serverCommandQueue;

// How long a player's connection waits for its client: each read for the next bytes (a client
// silent for that long is told why and let go), and each write for the client to take data (a
// client that takes none is dropped), which also bounds how long a kick may take to arrive.
struct ConnectionWaits {
    std::chrono::milliseconds read = SocketWait::defaultPerWait;
    std::chrono::milliseconds write = SocketWait::defaultPerWait;
};

// What the session hands down from its settings.
struct ServerOptions {
    // 0 binds a free port, which the start-up line names.
    int port = 14201;
    // Asked at each ping.
    std::function<std::string()> motto;
    UserDB::RegistrationPolicy registration;
    // The chunk distances each player keeps loaded around itself.
    int horizontalViewDistance = 16;
    int verticalViewDistance = 16;
    ConnectionWaits waits;
    // How long after its accept a connection may take to send its greeting and request, and the
    // longest a whole opening waits for its turn (the handshakes' greeting and request deadlines).
    std::chrono::milliseconds greetingTimeLimit = HandshakeContext::defaultGreetingDeadline;
};

// Runs the server on the calling thread while `running` is set: 0 after an orderly shutdown, 1
// when it cannot start or its world could not be saved at the end. It logs its own failures.
int startServer(const ServerOptions& options);

// The handler of SIGINT and SIGTERM: clears `running` and counts the signal, nothing else. One
// more during the shutdown, while the world's final save keeps failing, gives the save up.
void onSigInt(int signal);

// The world thread's half of a granted login: lets the player join (a new player once its spawn
// column has loaded, over the next ticks: ServerWorld::joinPlayer), then answers with the login
// data (or with LoginFailed when the name is already in the game or joining, or the world closes
// first), gives it its messenger and the entities it must know, and starts its receiving thread,
// which posts to queue.
void completeLogin(
    ServerWorld& world, int socket, const AuthResult& result, ServerCommandQueue& queue, ConnectionWaits waits = {});

// The receiving thread of one player: reads frames until the connection ends, a Logout or a frame
// over the size limit, posting each frame to the queue; then posts the player's removal. Once the
// player is kicked it drops what it reads, until the messenger has delivered the kick and shut the
// connection down. A connection that ends otherwise is logged with why (the client closed it, sent
// nothing for the read wait, took nothing for the write wait, ...); a client silent for the read
// wait is sent that reason as a kick first.
void receivingThread(int socket, std::shared_ptr<PlayerConnection> connection, ServerCommandQueue& queue,
    std::chrono::milliseconds readWait = SocketWait::defaultPerWait);

// One frame of a player, on the world thread.
void dispatchFrame(
    ServerWorld& world, const std::shared_ptr<PlayerConnection>& connection, const Protocol::Frame& frame);

// Starts the waiting chunk requests of every player, as many as each has free places for (see
// ChunkRequestSet), nearest to the player first. The world loop calls it at every pass.
void sendRequestedChunks(ServerWorld& world);

// How many chunks beyond the view distances a player may ask for: a margin for the movement that
// has not arrived yet.
inline constexpr int chunkRequestMargin = 2;

} // namespace quarrytide
