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
    // A peer whose unsent frames pass this many payload bytes is not reading: it is dropped.
    static constexpr size_t defaultQueueLimit = size_t(64) << 20;

    explicit Messenger(int socket, size_t queueLimit = defaultQueueLimit);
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
    // Compressed on the send thread, so the caller never pays for it.
    void sendChunkData(const Protocol::ChunkDataPayload& payload);
    void sendProtocolError(const std::string& text);
    void sendEntityMessage(uint64_t id, const void* data, uint64_t length);
    void sendCreateEntityMessage(const std::shared_ptr<Entity>& entity);
    void sendChat(const std::string& text, glm::vec3 colour);
    void sendPlaySoundMessage(const std::string& name, glm::ivec3 block, glm::vec3 velocity);
    void sendBeltViewUpdatedMessage(const BeltView& view);
    void sendBeltViewRemovedMessage(uint64_t id);
    void sendKickedFromServerMessage(const std::string& reason);

    // Shuts the socket down (so a send blocked on a peer that stopped reading returns at once and
    // the connection's reader ends), stops and joins the send thread, and closes the socket.
    void disconnect();

    bool isConnected() const { return connected.load(); }
    int getSocket() const { return socket; }

private:
    int socket;
    std::atomic<bool> connected { true };
    std::thread sendThread;
    CommandQueue<int> jobs;
    const size_t queueLimit;
    std::atomic<size_t> queuedBytes { 0 };

    void threadMain();
    // Queues one job that writes the frame; the payload is the job's own copy.
    void queueFrame(Protocol::MessageType type, std::vector<uint8_t> payload);
    // Counts the bytes into the queue; false, with the peer dropped, when they pass the limit.
    bool admit(size_t bytes);
    void writeFrame(uint32_t type, const std::vector<uint8_t>& payload);
    void writeChunkData(const Protocol::ChunkDataPayload& payload);
};

// The chunk's zlib stream at level 6, as ChunkData carries it.
std::vector<uint8_t> compressChunkPayload(const Protocol::ChunkDataPayload& payload);

}  // namespace quarrytide
