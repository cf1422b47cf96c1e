#include "net/Messenger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Writes the parts one after another as one stream. Each transfer is tried at once and waited for
// only when the socket takes nothing, with one wait before each retry: a non-blocking send never
// holds the thread past the wait, whatever the socket's own time-out. A deadline already passed
// writes nothing.
GatheredWrite writeGathered(int socket, std::vector<iovec>& parts, const SocketWait& wait)
{
    if (wait.deadline != std::chrono::steady_clock::time_point::max()
        && std::chrono::steady_clock::now() > wait.deadline) {
        errno = ETIMEDOUT;
        return GatheredWrite::TimedOut;
    }
    size_t first = 0;
    while (first < parts.size()) {
        msghdr message {};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = std::min<size_t>(parts.size() - first, IOV_MAX);
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForSocket(socket, POLLOUT, wait))
                return GatheredWrite::TimedOut;
            continue;
        }
        if (sent <= 0)
            return GatheredWrite::Failed;
        // Steps past what went out, which may end inside a part.
        size_t left = static_cast<size_t>(sent);
        while (left > 0 && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (left > 0) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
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
    , queueLimit(std::min<uint64_t>(queueLimit, maxQueuedBytes))
    , frameLimit(std::min<uint64_t>(frameLimit, maxQueuedFrames))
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
    std::vector<Outgoing> frames;
    for (;;) {
        frames.clear();
        bool ended = false;
        if (!takeNext(frames, ended)) {
            if (ended)
                finishEnding();
            return;
        }
        for (Outgoing& frame : frames) {
            release(frame.payload.size());
            if (frame.onTaken)
                frame.onTaken();
        }
        writeFrames(frames);
    }
}

bool Messenger::takeNext(std::vector<Outgoing>& frames, bool& ended)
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
        if (!messages.empty() && connected.load()) {
            size_t bytes = 0;
            do {
                bytes += messages.front().payload.size() + Protocol::frameHeaderSize;
                frames.push_back(std::move(messages.front()));
                messages.pop_front();
            } while (!messages.empty() && frames.size() < batchFrames
                && bytes + messages.front().payload.size() + Protocol::frameHeaderSize <= batchBytes);
            return true;
        }
        // A chunk frame goes alone: a message queued while it is written waits for it only.
        if (!chunkFrames.empty() && connected.load()) {
            frames.push_back(std::move(chunkFrames.front()));
            chunkFrames.pop_front();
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
    const uint64_t bytes = uint64_t(payloadSize) + frameOverhead;
    uint64_t current = queued.load();
    for (;;) {
        const uint64_t frames = current >> queuedBytesBits;
        const uint64_t held = current & maxQueuedBytes;
        if (frames >= frameLimit || bytes > queueLimit - held)
            break;
        if (queued.compare_exchange_weak(current, current + (uint64_t(1) << queuedBytesBits) + bytes))
            return true;
    }
    drop(formatString("its unsent data passed $+ frames or $+ bytes", frameLimit, queueLimit),
        formatString("Dropping a connection whose unsent data passed $+ frames or $+ bytes: the peer is not reading.",
            frameLimit, queueLimit));
    return false;
}

void Messenger::release(size_t payloadSize)
{
    queued.fetch_sub((uint64_t(1) << queuedBytesBits) + uint64_t(payloadSize) + frameOverhead);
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

void Messenger::writeFrames(const std::vector<Outgoing>& frames)
{
    std::vector<uint8_t> headers;
    headers.reserve(frames.size() * Protocol::frameHeaderSize);
    for (const Outgoing& frame : frames)
        Protocol::appendFrameHeader(headers, frame.type, static_cast<uint32_t>(frame.payload.size()));
    std::vector<iovec> parts;
    parts.reserve(2 * frames.size());
    for (size_t index = 0; index < frames.size(); ++index) {
        parts.push_back({ headers.data() + index * Protocol::frameHeaderSize, Protocol::frameHeaderSize });
        if (!frames[index].payload.empty())
            parts.push_back({ const_cast<uint8_t*>(frames[index].payload.data()), frames[index].payload.size() });
    }
    std::function<void(MessageType)> hook;
    {
        std::lock_guard lock(queueMutex);
        hook = beforeWrite;
    }
    if (hook) {
        for (const Outgoing& frame : frames)
            hook(static_cast<MessageType>(frame.type));
    }
    // Read after the hook: an ending that began while a test held the thread bounds this write.
    SocketWait wait { writeWait };
    {
        std::lock_guard lock(queueMutex);
        if (ending)
            wait.deadline = endingDeadline;
    }
    const GatheredWrite outcome = writeGathered(socket, parts, wait);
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
