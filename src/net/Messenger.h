#pragma once
// The sending half of one connection: every send operation builds its frame's payload, queues it
// and returns at once; one send thread writes the frames, each whole. Frames go out in call order,
// except that chunk frames (ChunkData and BlockUpdates, the bulk of a server's connection) give
// way: every other frame is written before the chunk frames still queued, so a KeepAlive answer, a
// chat line or a kick never waits behind a box of chunks. Chunk frames keep their order among
// themselves, so a block change never arrives before the chunk data it changes; the other frames
// keep theirs.
//
// A write that fails, or that the peer takes nothing of for the write wait, leaves the messenger
// disconnected with its socket shut down (so the owner's reader ends), and nothing more is
// written; a stall is logged. The receiving half is the reading thread of whoever owns the
// connection.
//
// Send operations may be called from any thread. disconnect must be called exactly once, by the
// owner, before the last shared pointer goes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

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

    // Limits past what the queue counts hold (2^40 - 1 bytes, 2^24 - 1 frames) are taken as those.
    // writeWait bounds each wait of a write for the peer to take bytes, and the whole of what
    // shutDownWhenWritten still owes.
    explicit Messenger(int socket, size_t queueLimit = defaultQueueLimit, size_t frameLimit = defaultFrameLimit,
        std::chrono::milliseconds writeWait = SocketWait::defaultPerWait);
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
    // calls it from a worker. onTaken, when given, runs on the send thread as it takes the frame
    // to write it (before its first byte goes out, so that a peer that has read the frame finds
    // its place free), or as the frame is given up; a frame the queue refuses never runs it.
    void sendChunkData(const Protocol::ChunkDataPayload& payload, std::function<void()> onTaken = {});
    void sendProtocolError(const std::string& text);
    void sendEntityMessage(uint64_t id, const void* data, uint64_t length);
    void sendCreateEntityMessage(const std::shared_ptr<Entity>& entity);
    void sendChat(const std::string& text, glm::vec3 colour);
    void sendPlaySoundMessage(const std::string& name, glm::ivec3 block, glm::vec3 velocity);
    void sendBeltViewUpdatedMessage(const BeltView& view);
    void sendBeltViewRemovedMessage(uint64_t id);
    void sendKickedFromServerMessage(const std::string& reason);
    // Ends the connection after what the peer is owed: the chunk frames still queued are dropped
    // (a peer that is leaving has no use for them), the other frames queued before this call are
    // written, the socket is shut down for writing, and once the peer has received every byte
    // (or the write wait has passed since this call) it is shut down whole, which ends the
    // owner's reader however silent the peer is. Nothing queued later is written.
    void shutDownWhenWritten();

    // Shuts the socket down (so a send blocked on a peer that stopped reading returns at once and
    // the connection's reader ends), stops and joins the send thread, and closes the socket. What
    // is still queued is dropped: an owner that owes the peer a last frame calls it once
    // shutDownWhenWritten has ended the connection.
    void disconnect();

    // While held, queued frames do not wake the send thread; releasing wakes it once for all of
    // them. The server's world thread holds its players' messengers over a tick, so that each
    // send thread wakes once a tick rather than once a frame. Any thread; not nested.
    void holdWakes() { wakesHeld = true; }
    void releaseWakes();

    // Runs on the send thread with each frame's type once the thread has taken the frame (counted
    // it out of the queue and run its onTaken) and before it writes a byte of it. For tests, which
    // hold the thread there to find the queue as it stands while a frame is being written.
    void setBeforeWrite(std::function<void(Protocol::MessageType)> hook);

    bool isConnected() const { return connected.load(); }
    int getSocket() const { return socket; }
    // Frames queued and not yet written, and the bytes they count for.
    size_t getQueuedFrames() const { return static_cast<size_t>(queued.load() >> queuedBytesBits); }
    size_t getQueuedBytes() const { return static_cast<size_t>(queued.load() & maxQueuedBytes); }
    // Why the messenger ended a connection nobody asked it to end: its unsent data passed a
    // limit, the peer took nothing for the write wait, or a write failed (the system's reason);
    // empty otherwise.
    std::string getDropReason() const;

private:
    struct Outgoing {
        uint32_t type = 0;
        std::vector<uint8_t> payload;
        std::function<void()> onTaken;
    };

    int socket;
    std::atomic<bool> connected { true };
    std::thread sendThread;
    const size_t queueLimit;
    const size_t frameLimit;
    const std::chrono::milliseconds writeWait;
    // The frames queued in the high bits and the bytes they count for in the low ones: one atomic
    // step counts a frame in or out whole, so that no reader sees the one count moved without the
    // other, and a frame is admitted only when both stay within their limits.
    static constexpr int queuedBytesBits = 40;
    static constexpr uint64_t maxQueuedBytes = (uint64_t(1) << queuedBytesBits) - 1;
    static constexpr uint64_t maxQueuedFrames = (uint64_t(1) << (64 - queuedBytesBits)) - 1;
    std::atomic<uint64_t> queued { 0 };
    std::atomic<bool> wakesHeld { false };

    // Guards everything below; the send thread waits on queueChanged.
    mutable std::mutex queueMutex;
    std::condition_variable queueChanged;
    // Written first, in order.
    std::deque<Outgoing> messages;
    // Written, in order, while no message waits.
    std::deque<Outgoing> chunkFrames;
    // Set by disconnect: the send thread returns.
    bool stopping = false;
    // Set by shutDownWhenWritten: nothing more is taken, and the connection ends once the
    // messages are written, by the deadline at the latest.
    bool ending = false;
    std::chrono::steady_clock::time_point endingDeadline;
    std::string dropReason;
    std::function<void(Protocol::MessageType)> beforeWrite;

    // Small frames queued together go out in one write of at most this many frames and (past the
    // first frame) this many bytes: a system call and a segment per frame would bound a
    // connection's rate, while a batch that grew without bound would hold a frame queued since it
    // was taken behind all of it.
    static constexpr size_t batchFrames = 256;
    static constexpr size_t batchBytes = size_t(64) << 10;

    void threadMain();
    // The next frames to write, waiting for one: a run of messages, or one chunk frame. False once
    // the thread must return, or when the ending's frames are all written (ended then says which).
    bool takeNext(std::vector<Outgoing>& frames, bool& ended);
    // Queues the frame, waking the send thread unless wakes are held; false when refused.
    bool enqueue(Outgoing frame);
    // Queues one frame; the payload is the frame's own copy.
    void queueFrame(Protocol::MessageType type, std::vector<uint8_t> payload);
    // Counts a frame with this payload size into the queue; false when the messenger is
    // disconnected or ending, or, with the peer dropped, when the queue would pass a limit.
    bool admit(size_t payloadSize);
    // Counts a written (or skipped) frame out of the queue.
    void release(size_t payloadSize);
    // Drops every queued frame of the deque, counting it out and running its onTaken.
    void dropQueued(std::deque<Outgoing>& frames);
    // Writes the frames one after another as one stream.
    void writeFrames(const std::vector<Outgoing>& frames);
    // After the ending's frames: waits (within the ending's deadline) until the peer has received
    // every byte, then shuts the socket down.
    void finishEnding();
    // Marks the messenger disconnected with the reason (empty for a peer that went away), logging
    // the warning if any, and shuts the socket down; true for the first call, the only one that
    // counts.
    bool drop(const std::string& reason, const std::string& warning = {});
};

// The chunk's zlib stream at level 6, as ChunkData carries it.
std::vector<uint8_t> compressChunkPayload(const Protocol::ChunkDataPayload& payload);

} // namespace quarrytide
