#include "net/RemoteWorld.h"

#include <libdeflate.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "blocks/BlockRegistry.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/SdlFunctions.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "machines/belts/BeltView.h"
#include "net/Messenger.h"
#include "storage/Serialization.h"
#include "world/BeltViewTable.h"
#include "world/Chunk.h"
#include "world/ChunkDataPayload.h"

namespace quarrytide {

using Protocol::MessageType;

struct RemoteWorld::Link {
    explicit Link(int socket)
        : socket(socket)
    {
    }
    // The last owner, the world or the network thread, closes the socket.
    ~Link()
    {
        if (socket >= 0)
            ::close(socket);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Sets closing and wakes the keep-alive thread.
    void close()
    {
        closing.store(true);
        {
            const std::lock_guard lock(closeMutex);
        }
        closed.notify_all();
    }
    // The keep-alive thread: waits for the time or the close; false once closing.
    bool waitWhileOpen(std::chrono::milliseconds time)
    {
        std::unique_lock lock(closeMutex);
        closed.wait_for(lock, time, [this] { return closing.load(); });
        return !closing.load();
    }
    // The network thread, at a ChunkData frame: counts one more inflated chunk queued for the
    // world's thread, or false while maxWaitingChunks are (the frame is then dropped and asked for
    // again: the thread never stops reading, so that the frames behind the chunks still come).
    bool takeChunkRoom()
    {
        if (chunksWaiting.load() >= maxWaitingChunks)
            return false;
        ++chunksWaiting;
        return true;
    }
    // The world's thread, as it takes a queued chunk to apply.
    void onChunkTaken() { --chunksWaiting; }
    size_t getWaitingChunks() const { return chunksWaiting.load(); }

    const int socket;
    // Set by close and the destructor: the thread drops what it reads from then on.
    std::atomic<bool> closing { false };
    // Set by the thread as its very last action.
    std::atomic<bool> threadDone { false };
    // Closures from the network thread to the world's thread.
    CommandQueue<RemoteWorld> queue;
    // When a KeepAlive last went out, by either thread (steady clock).
    std::atomic<std::chrono::steady_clock::rep> lastKeepAlive {
        std::chrono::steady_clock::now().time_since_epoch().count()
    };

private:
    std::mutex closeMutex;
    std::condition_variable closed;
    // Counted up by the network thread alone, down by the world's thread.
    std::atomic<size_t> chunksWaiting { 0 };
};

namespace {
constexpr uint32_t dayLengthTicks = 86400;
constexpr size_t blockUpdateSize = 20;
constexpr size_t entityIdSize = 8;
constexpr uint32_t playerStateType = static_cast<uint32_t>(Player::MessageType::PlayerState);
constexpr uint32_t mapPinsType = static_cast<uint32_t>(Player::MessageType::MapPins);

uint32_t remoteWorldTicks() { return static_cast<uint32_t>(sdl::SDL_GetTicks()); }

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Inflates a chunk's zlib stream into out: libdeflate first, several times faster than zlib on
// block data; a stream it refuses goes through zlib's uncompress, whose result code and length
// the error names. The zlib result code.
int inflateChunk(const uint8_t* in, uint32_t size, Protocol::ChunkDataPayload& out, uLongf& length)
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    size_t inflatedLength = 0;
    if (decompressor
        && libdeflate_zlib_decompress(decompressor.get(), in, size, &out, sizeof out, &inflatedLength)
            == LIBDEFLATE_SUCCESS) {
        length = inflatedLength;
        return Z_OK;
    }
    length = sizeof out;
    return uncompress(reinterpret_cast<Bytef*>(&out), &length, in, size);
}

// The chunk's zlib stream inflated whole into out; the error text, empty on success.
std::string inflateChunkPayload(const uint8_t* in, uint32_t size, Protocol::ChunkDataPayload& out)
{
    uLongf length = 0;
    const int result = inflateChunk(in, size, out, length);
    if (result == Z_OK && length == sizeof(Protocol::ChunkDataPayload))
        return {};
    return formatString("Failed to uncompress chunk data (error=$+, chunkDataLen=$+, sizeof=$+, payloadSize=$+)",
        result, static_cast<uint64_t>(length), sizeof(Protocol::ChunkDataPayload), size);
}

// The origin a chunk's zlib stream starts with, inflating those 12 bytes alone; none when the
// stream's head does not inflate.
std::optional<glm::ivec3> readChunkOrigin(const std::vector<uint8_t>& compressed)
{
    int32_t base[3] {};
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(base);
    stream.avail_out = sizeof base;
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const bool whole = stream.avail_out == 0 && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return glm::ivec3(base[0], base[1], base[2]);
}

template <typename Integer> Integer loadWireValue(const uint8_t* bytes)
{
    Integer value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

void RemoteWorld::networkThreadMain(std::shared_ptr<RemoteWorld::Link> link, std::chrono::milliseconds readWait)
{
    Protocol::FrameReader reader(link->socket, Protocol::serverFrameLimit,
        SocketWait { .perWait = readWait, .stop = backgroundThreads().getStopDescriptor() });
    std::optional<std::chrono::steady_clock::time_point> closingSince;
    for (;;) {
        Protocol::Frame frame;
        const Protocol::FrameReader::Result result = reader.read(frame);
        if (result == Protocol::FrameReader::Result::TooLarge) {
            link->queue.add([text = reader.error()](RemoteWorld& world) { world.reportFatalError(text); });
            break;
        }
        if (result == Protocol::FrameReader::Result::Closed)
            break;
        if (link->closing.load()) {
            // After the client's Logout the thread reads on, dropping what comes, until the server
            // closes the connection: the world lets the socket go only then, so a Logout still
            // queued behind the chunk requests goes out first, and unread data never makes the
            // close a reset. A server that keeps sending is let go after one read wait.
            const auto now = std::chrono::steady_clock::now();
            if (!closingSince)
                closingSince = now;
            if (now - *closingSince > readWait)
                break;
            continue;
        }
        if (frame.type == static_cast<uint32_t>(MessageType::ChunkData)) {
            if (link->takeChunkRoom())
                postChunk(*link, frame.payload);
            else
                dropChunk(*link, frame.payload);
            continue;
        }
        link->queue.add([type = frame.type, payload = std::move(frame.payload)](RemoteWorld& world) {
            world.onMessage(static_cast<MessageType>(type), payload.data(), static_cast<uint32_t>(payload.size()));
        });
    }
    // Applied after every frame read before it, so that a kick or a server shutdown the server
    // announced is what ends the session, not a lost connection.
    link->queue.add([](RemoteWorld& world) { world.onConnectionEnded(); });
    link->threadDone.store(true);
}

void RemoteWorld::keepAliveThreadMain(std::shared_ptr<Link> link, std::shared_ptr<Messenger> messenger)
{
    // Only while the world's thread has sent none for two intervals: a tick that takes long (a
    // window's first frame on a busy machine, a box counted whole) must not let the server's
    // read wait end the connection.
    // The process's end (backgroundThreads().stopAll) ends it within one interval even while the
    // world is still open.
    const auto interval = std::chrono::milliseconds(keepAliveIntervalMs);
    while (link->waitWhileOpen(interval) && !backgroundThreads().isStopping()) {
        const auto now = std::chrono::steady_clock::now();
        const auto last
            = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(link->lastKeepAlive.load()));
        if (now - last < 2 * interval)
            continue;
        link->lastKeepAlive.store(now.time_since_epoch().count());
        messenger->sendEmpty(MessageType::KeepAlive);
    }
}

void RemoteWorld::postChunk(Link& link, const std::vector<uint8_t>& compressed)
{
    // Inflating here keeps the world's thread to filling the chunk: the payload is 20 kB a chunk,
    // its stream a few hundred bytes to a few kB.
    auto payload = std::make_shared<Protocol::ChunkDataPayload>();
    const std::string error
        = inflateChunkPayload(compressed.data(), static_cast<uint32_t>(compressed.size()), *payload);
    if (!error.empty()) {
        link.onChunkTaken();
        link.queue.add([error](RemoteWorld& world) { world.reportFatalError(error); });
        return;
    }
    link.queue.add([payload = std::move(payload)](RemoteWorld& world) {
        world.link->onChunkTaken();
        world.applyChunk(*payload);
    });
}

void RemoteWorld::dropChunk(Link& link, const std::vector<uint8_t>& compressed)
{
    if (const std::optional<glm::ivec3> origin = readChunkOrigin(compressed)) {
        link.queue.add([origin = *origin](RemoteWorld& world) { world.onChunkDropped(origin); });
        return;
    }
    // A stream whose head does not inflate is reported as a kept one would be.
    auto payload = std::make_unique<Protocol::ChunkDataPayload>();
    const std::string error
        = inflateChunkPayload(compressed.data(), static_cast<uint32_t>(compressed.size()), *payload);
    link.queue.add([error](RemoteWorld& world) { world.reportFatalError(error); });
}

void RemoteWorld::onChunkDropped(glm::ivec3 origin)
{
    // As with data that is kept, only a chunk's own origin names it.
    if (link->closing.load() || (origin & glm::ivec3(15)) != glm::ivec3(0))
        return;
    const std::shared_ptr<Chunk> chunk = getChunk(origin, nullptr);
    if (chunk && requestedChunks.contains(chunk))
        unsentRequests.push_back(chunk);
}

RemoteWorld::RemoteWorld(const ConnectionData& data, TickClock clock, std::chrono::milliseconds readWait)
    : tickClock(clock ? std::move(clock) : TickClock(remoteWorldTicks))
    , link(std::make_shared<Link>(data.socket))
{
    lastKeepAliveSent = tickClock();
    // The messenger closes its own descriptor of the connection; the network thread reads the
    // original, which the link closes once neither needs it.
    const int sendSocket = data.socket >= 0 ? ::dup(data.socket) : -1;
    if (data.socket >= 0 && sendSocket < 0)
        Log::error(formatString("Failed to duplicate the server connection: $+", std::strerror(errno)));
    messenger = std::make_shared<Messenger>(sendSocket);

    ourPlayer = std::make_shared<Player>(*this, "main:player", data.login.playerId, data.userName);
    const std::vector<uint8_t>& state = data.login.playerState;
    if (ourPlayer->deserializeState(state.data(), state.size()) != state.size())
        fatalError = badPlayerDataText;
    storeEntity(ourPlayer);

    setTimeOfDay(data.login.timeOfDay);
    onBlockTableLoaded(data.login.blockNames);
    // A kind this client does not have shows as air: a server of a newer build must not stop it.
    for (size_t id = 0; id < blocks.size(); ++id) {
        if (blocks[id])
            continue;
        Log::warn(
            formatString("Unknown block '$+' from the server; it is shown as air.", escapeOutsideText(blockTable[id])));
        blocks[id] = blockRegistry.getAirBlock();
    }
    readBeltViewTable(data.login.beltViews.data(), data.login.beltViews.size());

    // The threads end on their own once the world closes the link (the socket is shut down, the
    // keep-alive's wait woken); the process's end joins them.
    startThread([link = link, readWait] { networkThreadMain(link, readWait); });
    startThread([link = link, messenger = messenger] { keepAliveThreadMain(link, messenger); });
}

void RemoteWorld::startThread(std::function<void()> body)
{
    const std::string failed = backgroundThreads().start(std::move(body));
    if (failed.empty())
        return;
    // Without its threads the world can neither read nor keep the connection: it ends.
    fatalError = formatString("Failed to start the connection's thread: $+", failed);
    link->threadDone.store(true);
}

RemoteWorld::~RemoteWorld()
{
    link->close();
    messenger->disconnect();
    // The read of the network thread ends at once; the thread then lets the link go.
    if (link->socket >= 0)
        ::shutdown(link->socket, SHUT_RDWR);
    entities.clear();
    ourPlayer.reset();
    requestedChunks.clear();
}

void RemoteWorld::onChunkRequested(std::shared_ptr<Chunk> chunk, float)
{
    unsentRequests.push_back(chunk);
    requestedChunks.insert(std::move(chunk));
}

void RemoteWorld::sendChunkRequests()
{
    if (unsentRequests.empty())
        return;
    const glm::dvec3 centre = ourPlayer ? ourPlayer->position : glm::dvec3(0.0);
    const auto distance = [centre](const std::shared_ptr<Chunk>& chunk) {
        const glm::dvec3 offset = glm::dvec3(chunk->getBase()) + 8.0 - centre;
        return offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    };
    // Chunks that come while maxWaitingChunks wait to be applied are dropped and asked for again:
    // a tick asks for no more than there is room for, so that a world that applies slowly slows
    // the server down rather than have it send the same chunks over.
    const size_t waiting = link->getWaitingChunks();
    const size_t room = waiting < maxWaitingChunks ? maxWaitingChunks - waiting : 0;
    const auto count
        = static_cast<std::ptrdiff_t>(std::min({ unsentRequests.size(), maxChunkRequestsPerUpdate, room }));
    if (count == 0)
        return;
    const auto sent = unsentRequests.begin() + count;
    if (sent != unsentRequests.end())
        std::ranges::nth_element(unsentRequests, sent, std::less<> {}, distance);
    std::ranges::sort(unsentRequests.begin(), sent, std::less<> {}, distance);
    for (auto request = unsentRequests.begin(); request != sent; ++request) {
        // A chunk whose data came before its request went out is not asked for again.
        if (requestedChunks.contains(*request))
            messenger->sendChunkRequest((*request)->getBase());
    }
    unsentRequests.erase(unsentRequests.begin(), sent);
}

void RemoteWorld::close()
{
    link->close();
    setClosing();
    messenger->sendEmpty(MessageType::Logout);
    entities.clear();
    ourPlayer.reset();
    // Whatever waits on a chunk that will not come now runs.
    for (const std::shared_ptr<Chunk>& chunk : requestedChunks)
        chunk->markLoadingComplete(*this);
    unsentRequests.clear();
}

void RemoteWorld::update()
{
    timeOfDay = static_cast<int32_t>((static_cast<uint32_t>(timeOfDay) + 1) % dayLengthTicks);
    // Frames are applied in their order until the budget is spent; the rest wait for the next
    // tick, so that a flood of chunks never stalls the frame, the KeepAlive or the movement.
    const auto applyStart = std::chrono::steady_clock::now();
    while (link->queue.processNextCommand(*this)) {
        if (std::chrono::steady_clock::now() - applyStart >= frameApplyBudget)
            break;
    }
    if (panelCloseRequested) {
        panelCloseRequested = false;
        if (ourPlayer && ourPlayer->getController())
            ourPlayer->disconnectController();
    }
    const uint32_t now = tickClock();
    if (now - lastKeepAliveSent > keepAliveIntervalMs) {
        lastKeepAliveSent = now;
        link->lastKeepAlive.store(std::chrono::steady_clock::now().time_since_epoch().count());
        messenger->sendEmpty(MessageType::KeepAlive);
    }
    for (const std::shared_ptr<Entity>& entity : entities.snapshot())
        entity->update();
    sendChunkRequests();
    advanceBeltViews();
    housekeep();
}

bool RemoteWorld::isShutdownReady() { return link->threadDone.load(); }

bool RemoteWorld::isSaved() { return link->threadDone.load(); }

void RemoteWorld::sendMessageToEntity(uint64_t id, const void* data, size_t size)
{
    messenger->sendEntityMessage(id, data, size);
}

void RemoteWorld::onPlayerUpdateBegins(Player& player)
{
    if (&player == ourPlayer.get())
        World::onPlayerUpdateBegins(player);
}

void RemoteWorld::onPlayerUpdateOver(Player& player)
{
    if (&player == ourPlayer.get())
        player.sendPlayerState();
}

void RemoteWorld::sendCreateEntityMessageToClients(std::shared_ptr<Entity>) { }

void RemoteWorld::sendDeleteEntityMessageToClients(uint64_t) { }

void RemoteWorld::onPlayerMessage(Player& player, const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    uint32_t type = 0;
    if (!deserialize(bytes, size, type))
        return;
    if (type == playerStateType && size == Player::playerStateMessageSize) {
        const auto copy = &player == ourPlayer.get() ? Player::Copy::OwnPlayer : Player::Copy::OtherUser;
        player.adoptServerState(bytes, size, copy);
        return;
    }
    if (type == mapPinsType && size > 4) {
        std::vector<Player::MapPin> pins;
        if (!deserialize(bytes + 4, size - 4, pins))
            return;
        for (Player::MapPin& pin : pins)
            pin.name = cleanPeerText(pin.name);
        player.mapPins = std::move(pins);
    }
}

void RemoteWorld::onPanelCloseRequested(Player& player)
{
    if (&player == ourPlayer.get())
        panelCloseRequested = true;
}

void RemoteWorld::writeDebugStats(std::ostream& stream) { stream << "Ping: " << ping << "ms" << std::endl; }

bool RemoteWorld::canPurgeChunk(Chunk&) { return true; }

void RemoteWorld::onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) { node->markLoaded(); }

void RemoteWorld::playSound(Sound&, glm::ivec3, glm::vec3)
{
    crash("RemoteWorld::playSound() called (this is an invalid opeartion)");
}

void RemoteWorld::playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain)
{
    if (observer)
        observer->onSoundPlayed(sound, position, velocity, pitch, gain);
}

void RemoteWorld::reportFatalError(const std::string& text)
{
    Log::error(escapeOutsideText(text));
    fatalError = text;
    fatalErrorAnnounced = false;
}

void RemoteWorld::unsupported(MessageType type)
{
    reportFatalError(formatString("Received unsupported message type: $+", static_cast<uint32_t>(type)));
}

void RemoteWorld::storeEntity(std::shared_ptr<Entity> entity)
{
    entities.remove(entity->getId());
    entities.add(std::move(entity));
}

void RemoteWorld::onMessage(MessageType type, const uint8_t* payload, uint32_t size)
{
    switch (type) {
    case MessageType::KeepAlive:
        onKeepAlive(payload, size);
        return;
    case MessageType::ChunkData:
        onChunkData(payload, size);
        return;
    case MessageType::ProtocolError:
        reportFatalError("Protocol error:\n" + std::string(payload, payload + size));
        return;
    case MessageType::EntityMessage:
        onEntityMessage(payload, size);
        return;
    case MessageType::BlockUpdates:
        onBlockUpdates(payload, size);
        return;
    case MessageType::CreateEntity:
        onCreateEntity(payload, size);
        return;
    case MessageType::DeleteEntity:
        if (size != entityIdSize)
            break;
        entities.remove(loadWireValue<uint64_t>(payload));
        return;
    case MessageType::Chat:
        onChat(payload, size);
        return;
    case MessageType::PlaySound:
        onPlaySound(payload, size);
        return;
    case MessageType::BeltViewUpdated:
        onBeltViewUpdated(payload, size);
        return;
    case MessageType::BeltViewRemoved:
        onBeltViewRemoved(payload, size);
        return;
    case MessageType::KickedFromServer:
        // The server ended the session on purpose (an operator, a ban, its shutdown): the reason
        // is what the user reads and what the log keeps, not an error.
        fatalError = kickedText + std::string(payload, payload + size);
        fatalErrorAnnounced = true;
        Log::info(escapeOutsideText(fatalError));
        return;
    default:
        break;
    }
    unsupported(type);
}

void RemoteWorld::onConnectionEnded()
{
    if (!fatalError.empty())
        return;
    // After the client's own logout the server closing the connection is the expected end.
    if (!link->closing.load())
        Log::error(disconnectedText);
    fatalError = disconnectedText;
}

void RemoteWorld::onKeepAlive(const uint8_t* payload, uint32_t size)
{
    if (size >= 4) {
        const uint32_t serverTime = loadWireValue<uint32_t>(payload) % dayLengthTicks;
        if (std::abs(static_cast<int64_t>(serverTime) - timeOfDay) >= timeOfDayTolerance)
            setTimeOfDay(static_cast<int>(serverTime));
        std::vector<std::string> names;
        if (size > 4 && deserialize(payload + 4, size - 4, names))
            playerNames = std::move(names);
    }
    ping = tickClock() - lastKeepAliveSent;
}

void RemoteWorld::onChunkData(const uint8_t* payload, uint32_t size)
{
    if (!inflated)
        inflated = std::make_unique<Protocol::ChunkDataPayload>();
    const std::string error = inflateChunkPayload(payload, size, *inflated);
    if (!error.empty()) {
        reportFatalError(error);
        return;
    }
    applyChunk(*inflated);
}

void RemoteWorld::applyChunk(const Protocol::ChunkDataPayload& payload)
{
    const glm::ivec3 origin(payload.base[0], payload.base[1], payload.base[2]);
    // Only a chunk's own origin names it; data for a chunk the world let go is dropped.
    if ((origin & glm::ivec3(15)) != glm::ivec3(0))
        return;
    const std::shared_ptr<Chunk> chunk = getChunk(origin, nullptr);
    if (!chunk)
        return;
    requestedChunks.erase(chunk);
    chunk->fromPayload(payload);
    chunk->markLoadingComplete(*this);
}

void RemoteWorld::onEntityMessage(const uint8_t* payload, uint32_t size)
{
    if (size < entityIdSize) {
        Log::error("EntityMessage too short");
        return;
    }
    const uint64_t id = loadWireValue<uint64_t>(payload);
    const uint8_t* const message = payload + entityIdSize;
    const size_t messageSize = size - entityIdSize;
    // Another user's panels, inventory and the like are none of this client's business: a copy
    // of another player would build its panels and follow their requests as if they were ours.
    if (ourPlayer && id != ourPlayer->getId() && Player::isPrivateMessage(message, messageSize)
        && std::dynamic_pointer_cast<Player>(entities.find(id)))
        return;
    deliverEntityMessage(id, message, messageSize);
}

// Each record: i32 x, y, z, i32 block id, u8 meta and three unused bytes. A record in a chunk
// the client does not hold ready ends the frame: the records after it are dropped too.
void RemoteWorld::onBlockUpdates(const uint8_t* payload, uint32_t size)
{
    const size_t count = size / blockUpdateSize;
    for (size_t index = 0; index < count; ++index) {
        const uint8_t* const record = payload + index * blockUpdateSize;
        const glm::ivec3 pos(
            loadWireValue<int32_t>(record), loadWireValue<int32_t>(record + 4), loadWireValue<int32_t>(record + 8));
        Chunk* const chunk = findReadyChunk(pos);
        if (!chunk)
            return;
        const glm::ivec3 local = pos & glm::ivec3(15);
        const bool hadEffects = chunk->hasBlockEffects();
        chunk->setBlock(local, loadWireValue<int32_t>(record + 12), record[16]);
        chunk->onBlockUpdated(local);
        if (observer && !hadEffects && chunk->hasBlockEffects())
            observer->onChunkHasEffects(chunk->shared_from_this());
    }
}

void RemoteWorld::onCreateEntity(const uint8_t* payload, uint32_t size)
{
    if (size == 0) {
        unsupported(MessageType::CreateEntity);
        return;
    }
    std::string typeName;
    const size_t nameBytes
        = size > entityIdSize ? deserialize(payload + entityIdSize, size - entityIdSize, typeName) : 0;
    if (nameBytes == 0 || entityIdSize + nameBytes >= size) {
        reportFatalError(badCreateEntityText);
        return;
    }
    const uint64_t id = loadWireValue<uint64_t>(payload);
    const size_t stateOffset = entityIdSize + nameBytes;
    std::shared_ptr<Entity> entity
        = entityRegistry.createEntity(*this, typeName, id, payload + stateOffset, size - stateOffset);
    if (!entity) {
        reportFatalError(formatString("Failed to create entity of type '$+'", typeName));
        return;
    }
    storeEntity(std::move(entity));
}

void RemoteWorld::onChat(const uint8_t* payload, uint32_t size)
{
    if (size < 4) {
        unsupported(MessageType::Chat);
        return;
    }
    const glm::vec3 colour(payload[0] / 255.0f, payload[1] / 255.0f, payload[2] / 255.0f);
    if (ourPlayer)
        ourPlayer->writeChat(std::string(payload + 3, payload + size), colour);
}

void RemoteWorld::onPlaySound(const uint8_t* payload, uint32_t size)
{
    std::string name;
    glm::ivec3 block { 0 };
    glm::vec3 velocity { 0.0f };
    if (!deserialize(payload, size, name, block, velocity) || !observer)
        return;
    observer->onSoundPlayed(Sound::byName(name), glm::vec3(block) + 0.5f, velocity, 1.0f, 1.0f);
}

void RemoteWorld::onBeltViewUpdated(const uint8_t* payload, uint32_t size)
{
    uint64_t id = 0;
    BeltView view;
    if (!decodeBeltView(payload, size, id, view))
        return;
    const std::unique_lock lock(beltViews->lock);
    beltViews->views.insert_or_assign(id, std::move(view));
    assignBeltViewSprite(id);
}

void RemoteWorld::onBeltViewRemoved(const uint8_t* payload, uint32_t size)
{
    uint64_t id = 0;
    if (!deserialize(payload, size, id))
        return;
    const std::unique_lock lock(beltViews->lock);
    // A view the client never had has no sprite to give back.
    if (beltViews->views.erase(id))
        eraseBeltViewSprite(id);
}

void RemoteWorld::drawPlayerModel(IWorldPainter& painter, Player& player)
{
    if (ourPlayer && &player != ourPlayer.get())
        player.drawModel(painter, *ourPlayer);
}

void RemoteWorld::drawBlockSelector(IWorldPainter& painter, Player& player)
{
    if (&player == ourPlayer.get())
        player.drawBlockSelector(painter);
}

} // namespace quarrytide
