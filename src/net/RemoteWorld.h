#pragma once
// The client's world while it is connected to a server. It keeps no world file and simulates
// nothing of its own: it starts from the login data, receives the server's frames on a network
// thread, applies them on the main thread in its tick, and sends the player's actions and
// movement back through a Messenger on the same socket.
//
// A tick stays short however much the server sends: the network thread inflates chunk data
// itself; a tick applies frames for at most frameApplyBudget and leaves the rest for the next; the
// chunks the grid asks for go out at most maxChunkRequestsPerUpdate a tick, nearest to the player
// first, and no more than there is room for among the chunks waiting to be applied. The network
// thread never stops reading, so that a KeepAlive answer, a chat line or a kick never waits behind
// chunk data: a chunk that comes while maxWaitingChunks wait is dropped and asked for again. A
// keep-alive thread sends the KeepAlive while a tick takes long anyway.
//
// Threads: everything but the network and keep-alive threads' bodies and the messenger's send
// thread runs on the thread that ticks the world. The network thread only reads the socket and posts each frame to
// the world's command queue; it holds the socket, the flags and the queue through a shared
// record of their own, so the world may be destroyed while the thread still waits in a read.
// The socket is shut down before it is closed, and closed only once both have let it go.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "foundation/CommandQueue.h"
#include "net/LoginData.h"
#include "net/Protocol.h"
#include "world/World.h"

namespace quarrytide {

class Messenger;
class Player;

class RemoteWorld : public World {
public:
    // What a granted login delivered: the logged-in connection, the account name and the login
    // data. Copies share nothing; the world takes the socket over.
    struct ConnectionData {
        int socket = -1;
        std::string userName;
        LoginData login;
    };

    // Milliseconds of a monotonic counter that may wrap: SDL's tick counter unless a caller
    // passes its own.
    using TickClock = std::function<uint32_t()>;

    // A KeepAlive goes out once this many milliseconds have passed since the last one.
    static constexpr uint32_t keepAliveIntervalMs = 1500;
    // A server time of day at least this far from the local one replaces it.
    static constexpr int timeOfDayTolerance = 16;

    // The time a tick spends applying received frames, at least one frame a tick. A received
    // chunk is applied in about a tenth of a millisecond, and each one goes on to the chunk
    // window's linking, the octree's upload and the frames that march again the rays its change
    // reaches. While a view box streams in, this budget paces the server (see maxWaitingChunks):
    // at 8 ms a tick the box came in a third sooner, but a software rasteriser then drew a third
    // of the frames a second it draws once the box is in; at 2 ms, half.
    static constexpr std::chrono::milliseconds frameApplyBudget { 2 };
    // Chunk requests sent per tick; the rest wait, and the nearest go first.
    static constexpr size_t maxChunkRequestsPerUpdate = 256;
    // Inflated chunks (20 kB each) queued for the world's thread; one more that comes is dropped
    // and asked for again.
    static constexpr size_t maxWaitingChunks = 256;

    static constexpr const char* disconnectedText = "Server disconnected or timed out.";
    // Followed by the server's reason.
    static constexpr const char* kickedText = "You've been kicked from the server:\n";
    static constexpr const char* badPlayerDataText = "Failed to deserialize the player data!";
    static constexpr const char* badCreateEntityText = "Failed to deserialize CreateEntity message!";

    // Builds the world from the login data and starts the network thread. Each wait of the
    // thread for the server is bounded by readWait.
    explicit RemoteWorld(const ConnectionData& data, TickClock tickClock = {},
        std::chrono::milliseconds readWait = SocketWait::defaultPerWait);
    // Disconnects the messenger and shuts the socket down; the network thread ends on its own.
    ~RemoteWorld() override;

    // World.
    // Asks the server for the chunk; it stays loading until its data comes.
    void onChunkRequested(std::shared_ptr<Chunk> chunk, float priority) override;
    // Sends Logout, drops the entities and the player, and ends the waits on requested chunks.
    void close() override;
    // One tick: the clock, the frames received since the last tick (within the budget), the
    // KeepAlive, the entities, the chunk requests, the belt views and the purge.
    void update() override;
    // Once the network thread has ended.
    bool isShutdownReady() override;
    // Once the server has taken the Logout and closed the connection (or the connection ended, or
    // one read wait went by): the Logout waits in the messenger's queue until then, and a process
    // that ended before would take it along, or reset the connection under it.
    bool isSaved() override;
    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override;
    bool isLocal() override { return false; }
    void onPlayerUpdateBegins(Player& player) override;
    // Sends our player's movement state, once per tick.
    void onPlayerUpdateOver(Player& player) override;
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity) override;
    void sendDeleteEntityMessageToClients(uint64_t id) override;
    // Movement states from the server and map pins.
    void onPlayerMessage(Player& player, const void* data, size_t size) override;
    // Every other user's avatar, as our player sees it.
    void drawPlayerModel(IWorldPainter& painter, Player& player) override;
    // Our player's selector only.
    void drawBlockSelector(IWorldPainter& painter, Player& player) override;
    void writeDebugStats(std::ostream& stream) override;
    bool canPurgeChunk(Chunk& chunk) override;
    void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) override;
    // Our player's panel closes at the end of this tick's frames (the request arrives inside a
    // call to that panel, which cannot destroy itself), and the server hears of it.
    void onPanelCloseRequested(Player& player) override;
    // Only the server plays sounds by block; a client calling it is a program error.
    [[noreturn]] void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity) override;
    // Footsteps and landings of every player the client moves: through the observer.
    void playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override;

    // Null after close.
    std::shared_ptr<Player> getOurPlayer() const { return ourPlayer; }
    // Logs the text as an error and makes it the world's fatal error.
    void reportFatalError(const std::string& text);
    // Applies one frame; the main thread.
    void onMessage(Protocol::MessageType type, const uint8_t* payload, uint32_t size);

    // The online players of the server's last KeepAlive answer, for the in-game player list.
    const std::vector<std::string>& getPlayerNames() const { return playerNames; }
    // Milliseconds from the last KeepAlive sent to the processing of the server's answer.
    uint32_t getPing() const { return ping; }
    // Chunks asked for and not yet delivered.
    const std::set<std::shared_ptr<Chunk>>& getRequestedChunks() const { return requestedChunks; }

    // What the network thread shares with the world.
    struct Link;

private:
    // The network thread's body: it reads frames until the connection ends or a frame passes
    // the size limit, and posts each frame to the world; once the world is closing it drops what
    // it reads until the server ends the connection (at most one read wait). It touches only
    // the link.
    static void networkThreadMain(std::shared_ptr<Link> link, std::chrono::milliseconds readWait);
    // Sends a KeepAlive of its own whenever the world's thread has sent none for two intervals,
    // until the world closes. It touches only the link and the messenger.
    static void keepAliveThreadMain(std::shared_ptr<Link> link, std::shared_ptr<Messenger> messenger);
    // Starts one of the two on the process's background threads; a thread that cannot start is
    // the world's fatal error.
    void startThread(std::function<void()> body);

    // The network thread's last word, after every frame it read: a connection that ended
    // without a kick, a frame over the limit or the client's own logout is lost, and logged so.
    void onConnectionEnded();
    void onKeepAlive(const uint8_t* payload, uint32_t size);
    void onChunkData(const uint8_t* payload, uint32_t size);
    // Fills the chunk the payload names, if the world still holds it.
    void applyChunk(const Protocol::ChunkDataPayload& payload);
    // The network thread: inflates a ChunkData frame's stream and posts the chunk, or the error.
    static void postChunk(Link& link, const std::vector<uint8_t>& compressed);
    // The network thread, while maxWaitingChunks wait: posts the frame's chunk origin to be asked
    // for again (or the error of a stream that does not inflate).
    static void dropChunk(Link& link, const std::vector<uint8_t>& compressed);
    // Asks for the chunk again with the next requests, if the world still waits for it.
    void onChunkDropped(glm::ivec3 origin);
    // Sends this tick's share of the requests still unsent, nearest to our player first.
    void sendChunkRequests();
    void onEntityMessage(const uint8_t* payload, uint32_t size);
    void onBlockUpdates(const uint8_t* payload, uint32_t size);
    void onCreateEntity(const uint8_t* payload, uint32_t size);
    void onChat(const uint8_t* payload, uint32_t size);
    void onPlaySound(const uint8_t* payload, uint32_t size);
    void onBeltViewUpdated(const uint8_t* payload, uint32_t size);
    void onBeltViewRemoved(const uint8_t* payload, uint32_t size);
    void unsupported(Protocol::MessageType type);
    // Puts the entity into the table under its id, replacing one there.
    void storeEntity(std::shared_ptr<Entity> entity);

    TickClock tickClock;
    std::shared_ptr<Link> link;
    std::shared_ptr<Messenger> messenger;
    std::shared_ptr<Player> ourPlayer;
    uint32_t lastKeepAliveSent = 0;
    uint32_t ping = 0;
    std::set<std::shared_ptr<Chunk>> requestedChunks;
    // Requested by the grid, not yet sent to the server.
    std::vector<std::shared_ptr<Chunk>> unsentRequests;
    std::vector<std::string> playerNames;
    bool panelCloseRequested = false;
    // Where chunk data is inflated, made at the first chunk.
    std::unique_ptr<Protocol::ChunkDataPayload> inflated;
};

} // namespace quarrytide
