#include "net/Messenger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include "entities/Entity.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/belts/BeltView.h"

namespace quarrytide {

using Protocol::MessageType;

namespace {
std::vector<uint8_t> copyBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A colour component times 255, truncated to an integer, of which the low byte goes out.
uint8_t colourByte(float component)
{
    const float scaled = std::clamp(component * 255.0f, -2147483648.0f, 2147483520.0f);
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}
// While an ending waits for the peer to receive its last bytes, it looks this often.
constexpr std::chrono::milliseconds deliveryPoll { 5 };

enum class GatheredWrite { Whole, TimedOut, Failed };

// Writes the header and the payload as one stream, with one wait before each transfer; a
// non-blocking send never holds the thread past the wait, whatever the socket's own time-out.
GatheredWrite writeGathered(
    int socket, const std::vector<uint8_t>& header, const std::vector<uint8_t>& payload, const SocketWait& wait)
{
    const size_t total = header.size() + payload.size();
    size_t done = 0;
    while (done < total) {
        if (!waitForSocket(socket, POLLOUT, wait))
            return GatheredWrite::TimedOut;
        iovec parts[2] {};
        int count = 0;
        if (done < header.size())
            parts[count++] = { const_cast<uint8_t*>(header.data()) + done, header.size() - done };
        const size_t payloadDone = done > header.size() ? done - header.size() : 0;
        if (payloadDone < payload.size())
            parts[count++] = { const_cast<uint8_t*>(payload.data()) + payloadDone, payload.size() - payloadDone };
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0)
            return GatheredWrite::Failed;
        done += static_cast<size_t>(sent);
    }
    return GatheredWrite::Whole;
}

// Whether the peer may still receive what was written and not yet acknowledged: bytes wait, and
// the connection has neither been reset nor closed from the other end.
bool awaitsDelivery(int socket)
{
    int unsent = 0;
    if (ioctl(socket, SIOCOUTQ, &unsent) != 0 || unsent <= 0)
        return false;
    pollfd entry { socket, 0, 0 };
    return poll(&entry, 1, 0) == 0;
}

} // namespace

std::vector<uint8_t> compressChunkPayload(const Protocol::ChunkDataPayload& payload)
{
    uLongf length = compressBound(sizeof payload);
    std::vector<uint8_t> compressed(length);
    if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(&payload), sizeof payload, 6) != Z_OK)
        crash("Chunk compression failed!");
    compressed.resize(length);
    return compressed;
}

Messenger::Messenger(int socket, size_t queueLimit, size_t frameLimit, std::chrono::milliseconds writeWait)
    : socket(socket)
    , queueLimit(queueLimit)
    , frameLimit(frameLimit)
    , writeWait(writeWait)
{
    sendThread = std::thread([this] { threadMain(); });
}

Messenger::~Messenger()
{
    if (connected.load() || sendThread.joinable())
        crash("Messenger deleted while still connected! This is a resource leak!");
}

void Messenger::threadMain()
{
    for (;;) {
        Outgoing frame;
        bool ended = false;
        if (!takeNext(frame, ended)) {
            if (ended)
                finishEnding();
            return;
        }
        release(frame.payload.size());
        if (frame.onTaken)
            frame.onTaken();
        writeFrame(frame);
    }
}

bool Messenger::takeNext(Outgoing& frame, bool& ended)
{
    std::unique_lock lock(queueMutex);
    for (;;) {
        if (stopping)
            return false;
        // A dropped connection writes nothing more: what is queued, and whatever still comes, is
        // given up until the owner disconnects.
        if (!connected.load() && !(messages.empty() && chunkFrames.empty())) {
            std::deque<Outgoing> givenUp = std::move(messages);
            givenUp.insert(givenUp.end(), std::make_move_iterator(chunkFrames.begin()),
                std::make_move_iterator(chunkFrames.end()));
            messages.clear();
            chunkFrames.clear();
            lock.unlock();
            dropQueued(givenUp);
            lock.lock();
            continue;
        }
        std::deque<Outgoing>* const from = !messages.empty() ? &messages
            : !chunkFrames.empty()                           ? &chunkFrames
                                                             : nullptr;
        if (from && connected.load()) {
            frame = std::move(from->front());
            from->pop_front();
            return true;
        }
        if (ending && connected.load()) {
            ended = true;
            return false;
        }
        queueChanged.wait(lock);
    }
}

bool Messenger::admit(size_t payloadSize)
{
    // Nothing more is written once disconnected or ending, so nothing more is kept.
    if (!connected.load())
        return false;
    const size_t bytes = payloadSize + frameOverhead;
    const size_t totalBytes = queuedBytes.fetch_add(bytes) + bytes;
    const size_t totalFrames = queuedFrames.fetch_add(1) + 1;
    if (totalBytes <= queueLimit && totalFrames <= frameLimit)
        return true;
    release(payloadSize);
    drop(formatString("its unsent data passed $+ frames or $+ bytes", frameLimit, queueLimit),
        formatString("Dropping a connection whose unsent data passed $+ frames or $+ bytes: the peer is not reading.",
            frameLimit, queueLimit));
    return false;
}

void Messenger::release(size_t payloadSize)
{
    queuedBytes.fetch_sub(payloadSize + frameOverhead);
    queuedFrames.fetch_sub(1);
}

void Messenger::dropQueued(std::deque<Outgoing>& frames)
{
    for (Outgoing& frame : frames) {
        release(frame.payload.size());
        if (frame.onTaken)
            frame.onTaken();
    }
    frames.clear();
}

bool Messenger::enqueue(Outgoing frame)
{
    if (!admit(frame.payload.size()))
        return false;
    const auto type = static_cast<MessageType>(frame.type);
    const bool chunkFrame = type == MessageType::ChunkData || type == MessageType::BlockUpdates;
    {
        std::lock_guard lock(queueMutex);
        // Refused under the lock too: an ending that began since the admission takes nothing more.
        if (ending || !connected.load()) {
            release(frame.payload.size());
            return false;
        }
        (chunkFrame ? chunkFrames : messages).push_back(std::move(frame));
    }
    if (!wakesHeld.load())
        queueChanged.notify_one();
    return true;
}

void Messenger::queueFrame(MessageType type, std::vector<uint8_t> payload)
{
    if (payload.size() > UINT32_MAX - Protocol::frameHeaderSize) {
        Log::error(formatString(
            "A message of type $+ was not sent: its $+ bytes do not fit a frame.", uint32_t(type), payload.size()));
        return;
    }
    enqueue({ static_cast<uint32_t>(type), std::move(payload), {} });
}

void Messenger::releaseWakes()
{
    wakesHeld = false;
    queueChanged.notify_one();
}

std::string Messenger::getDropReason() const
{
    std::lock_guard lock(queueMutex);
    return dropReason;
}

bool Messenger::drop(const std::string& reason, const std::string& warning)
{
    {
        std::lock_guard lock(queueMutex);
        if (!connected.load())
            return false;
        // Logged before anyone can see the messenger disconnected.
        if (!warning.empty())
            Log::warn(warning);
        dropReason = reason;
        connected = false;
    }
    shutdown(socket, SHUT_RDWR);
    queueChanged.notify_all();
    return true;
}

void Messenger::setBeforeWrite(std::function<void(MessageType)> hook)
{
    std::lock_guard lock(queueMutex);
    beforeWrite = std::move(hook);
}

void Messenger::writeFrame(const Outgoing& frame)
{
    std::vector<uint8_t> header;
    Protocol::appendFrameHeader(header, frame.type, static_cast<uint32_t>(frame.payload.size()));
    std::function<void(MessageType)> hook;
    {
        std::lock_guard lock(queueMutex);
        hook = beforeWrite;
    }
    if (hook)
        hook(static_cast<MessageType>(frame.type));
    // Read after the hook: an ending that began while a test held the thread bounds this write.
    SocketWait wait { writeWait };
    {
        std::lock_guard lock(queueMutex);
        if (ending)
            wait.deadline = endingDeadline;
    }
    const GatheredWrite outcome = writeGathered(socket, header, frame.payload, wait);
    if (outcome == GatheredWrite::Whole)
        return;
    const int failure = errno;
    // A peer that is being let go and did not take its last frames in time ends without a word;
    // one that went away is dropped with the system's reason, and one that is still there and
    // stopped taking data with the write wait, logged.
    bool endingNow = false;
    {
        std::lock_guard lock(queueMutex);
        endingNow = ending;
    }
    if (endingNow) {
        drop("");
        return;
    }
    if (outcome == GatheredWrite::Failed) {
        drop(formatString("the connection failed: $+", std::strerror(failure)));
        return;
    }
    const std::string reason = formatString("the connection took no data for $+", durationText(writeWait));
    drop(reason, formatString("Dropping a connection: $+.", reason));
}

void Messenger::finishEnding()
{
    shutdown(socket, SHUT_WR);
    // The peer has the frames once its side has acknowledged every byte; closing before that
    // could reset the connection and lose them.
    std::unique_lock lock(queueMutex);
    const std::chrono::steady_clock::time_point deadline = endingDeadline;
    while (!stopping && awaitsDelivery(socket) && std::chrono::steady_clock::now() < deadline)
        queueChanged.wait_for(lock, deliveryPoll);
    lock.unlock();
    drop("");
}

void Messenger::sendRaw(MessageType type, const void* data, uint32_t size) { queueFrame(type, copyBytes(data, size)); }

void Messenger::sendEmpty(MessageType type) { queueFrame(type, {}); }

void Messenger::sendChunkRequest(glm::ivec3 origin)
{
    sendSerial(MessageType::ChunkRequest, origin.x, origin.y, origin.z);
}

void Messenger::sendChunkData(const Protocol::ChunkDataPayload& payload, std::function<void()> onTaken)
{
    enqueue({ static_cast<uint32_t>(MessageType::ChunkData), compressChunkPayload(payload), std::move(onTaken) });
}

void Messenger::sendProtocolError(const std::string& text) { queueFrame(MessageType::ProtocolError, textBytes(text)); }

void Messenger::sendEntityMessage(uint64_t id, const void* data, uint64_t length)
{
    if (length > UINT32_MAX) {
        Log::error(formatString("An entity message of $+ bytes was not sent: it does not fit a frame.", length));
        return;
    }
    std::vector<uint8_t> payload = serialize(id);
    const auto* bytes = static_cast<const uint8_t*>(data);
    payload.insert(payload.end(), bytes, bytes + length);
    queueFrame(MessageType::EntityMessage, std::move(payload));
}

void Messenger::sendCreateEntityMessage(const std::shared_ptr<Entity>& entity)
{
    std::vector<uint8_t> payload = serialize(entity->getId(), entity->getTypeName());
    entity->serializeState(payload);
    queueFrame(MessageType::CreateEntity, std::move(payload));
}

void Messenger::sendChat(const std::string& text, glm::vec3 colour)
{
    std::vector<uint8_t> payload { colourByte(colour.r), colourByte(colour.g), colourByte(colour.b) };
    payload.insert(payload.end(), text.begin(), text.end());
    queueFrame(MessageType::Chat, std::move(payload));
}

void Messenger::sendPlaySoundMessage(const std::string& name, glm::ivec3 block, glm::vec3 velocity)
{
    sendSerial(MessageType::PlaySound, name, block, velocity);
}

void Messenger::sendBeltViewUpdatedMessage(const BeltView& view)
{
    sendSerial(MessageType::BeltViewUpdated, view.belt.id, view.belt, view.running);
}

void Messenger::sendBeltViewRemovedMessage(uint64_t id) { sendSerial(MessageType::BeltViewRemoved, id); }

void Messenger::sendKickedFromServerMessage(const std::string& reason)
{
    queueFrame(MessageType::KickedFromServer, textBytes(reason));
}

void Messenger::shutDownWhenWritten()
{
    std::deque<Outgoing> dropped;
    {
        std::lock_guard lock(queueMutex);
        if (ending || !connected.load())
            return;
        ending = true;
        endingDeadline = std::chrono::steady_clock::now() + writeWait;
        dropped = std::move(chunkFrames);
        chunkFrames.clear();
    }
    dropQueued(dropped);
    // Woken even while wakes are held: the ending must not wait for the tick's end.
    queueChanged.notify_all();
}

void Messenger::disconnect()
{
    {
        std::lock_guard lock(queueMutex);
        stopping = true;
        connected = false;
    }
    queueChanged.notify_all();
    if (socket >= 0)
        shutdown(socket, SHUT_RDWR);
    if (sendThread.joinable())
        sendThread.join();
    if (socket >= 0)
        close(socket);
    socket = -1;
}

} // namespace quarrytide
