#pragma once
// The sending half of one connection: every send operation builds its frame's payload, queues it
// and returns at once; one send thread writes the frames, whole and in call order. A failed write
// leaves the messenger disconnected and nothing more is written. The receiving half is the reading
// thread of whoever owns the connection.
//
// Send operations may be called from any thread. disconnect must be called exactly once, by the
// owner, before the last shared pointer goes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/CommandQueue.h"
#include "net/Protocol.h"
#include "storage/Serialization.h"

namespace quarrytide {

class BeltView;
class Entity;

class Messenger {
public:
    // What one queued frame costs beside its payload: the job, its place in the queue and the
    // header. Counted against the byte limit, so that many small frames weigh what they hold.
    static constexpr size_t frameOverhead = 128;
    // A peer whose unsent frames pass this many bytes (payloads and overheads) or this many
    // frames is not reading: it is dropped, with its connection shut down and a log line.
    static constexpr size_t defaultQueueLimit = size_t(64) << 20;
    static constexpr size_t defaultFrameLimit = size_t(1) << 18;

    explicit Messenger(int socket, size_t queueLimit = defaultQueueLimit, size_t frameLimit = defaultFrameLimit);
    ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    void sendRaw(Protocol::MessageType type, const void* data, uint32_t size);
    void sendEmpty(Protocol::MessageType type);
    template <typename... Args> void sendSerial(Protocol::MessageType type, const Args&... args)
    {
        queueFrame(type, serialize(args...));
    }
    void sendChunkRequest(glm::ivec3 origin);
    // Compressed on the calling thread, so that the queue counts the bytes that go out: a server
    // calls it from a worker. onWritten, when given, runs on the send thread once the frame has
    // been written or given up; a frame the queue refuses never runs it.
    void sendChunkData(const Protocol::ChunkDataPayload& payload, std::function<void()> onWritten = {});
    void sendProtocolError(const std::string& text);
    void sendEntityMessage(uint64_t id, const void* data, uint64_t length);
    void sendCreateEntityMessage(const std::shared_ptr<Entity>& entity);
    void sendChat(const std::string& text, glm::vec3 colour);
    void sendPlaySoundMessage(const std::string& name, glm::ivec3 block, glm::vec3 velocity);
    void sendBeltViewUpdatedMessage(const BeltView& view);
    void sendBeltViewRemovedMessage(uint64_t id);
    void sendKickedFromServerMessage(const std::string& reason);
    // Once every frame queued before it has been written, shuts the socket down: the peer gets
    // what was sent and then the end of the connection, and the owner's reader ends, however
    // silent the peer is. Nothing queued later is written.
    void shutDownWhenWritten();

    // Shuts the socket down (so a send blocked on a peer that stopped reading returns at once and
    // the connection's reader ends), stops and joins the send thread, and closes the socket.
    void disconnect();

    // While held, queued frames do not wake the send thread; releasing wakes it once for all of
    // them. The server's world thread holds its players' messengers over a tick, so that each
    // send thread wakes once a tick rather than once a frame. Any thread; not nested.
    void holdWakes() { wakesHeld = true; }
    void releaseWakes();

    bool isConnected() const { return connected.load(); }
    int getSocket() const { return socket; }
    // Frames queued and not yet written, and the bytes they count for.
    size_t getQueuedFrames() const { return queuedFrames.load(); }
    size_t getQueuedBytes() const { return queuedBytes.load(); }

private:
    int socket;
    std::atomic<bool> connected { true };
    std::thread sendThread;
    CommandQueue<int> jobs;
    const size_t queueLimit;
    const size_t frameLimit;
    std::atomic<size_t> queuedBytes { 0 };
    std::atomic<size_t> queuedFrames { 0 };
    std::atomic<bool> wakesHeld { false };

    void threadMain();
    // Queues the job, waking the send thread unless wakes are held.
    void addJob(CommandQueue<int>::Command job);
    // Queues one job that writes the frame; the payload is the job's own copy.
    void queueFrame(Protocol::MessageType type, std::vector<uint8_t> payload);
    // Counts a frame with this payload size into the queue; false when the messenger is
    // disconnected, or, with the peer dropped, when the queue would pass a limit.
    bool admit(size_t payloadSize);
    // Counts a written (or skipped) frame out of the queue.
    void release(size_t payloadSize);
    void writeFrame(uint32_t type, const std::vector<uint8_t>& payload);
};

// The chunk's zlib stream at level 6, as ChunkData carries it.
std::vector<uint8_t> compressChunkPayload(const Protocol::ChunkDataPayload& payload);

} // namespace quarrytide
