#pragma once
// What the server keeps of one logged-in player beside the simulation's Player: the sending half
// of its connection, the kicked flag its receiving thread watches, the chunks it has asked for
// and not yet been sent, and the count of its frames waiting for the world thread. The server
// world holds one per player in its players map; the player's receiving thread shares it.
//
// Threads: name and player never change. messenger is set once on the world thread, before the
// receiving thread starts, and never changes after; the receiving thread only asks it why it
// dropped the connection. kicked is atomic. The chunk set and
// the frame count lock themselves: chunk loads end on worker threads, frames are counted in by
// the receiving thread and out by the world thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "net/ChatAllowance.h"

namespace quarrytide {

class Messenger;
class Player;

// The chunk origins a player has asked for and not yet been sent. A request waits until fewer
// than maxInFlight of the player's chunks are on their way, so that the server answers at the
// pace the connection drains; the waiting ones nearest to the player go first. A chunk is on its
// way from its start until the send thread takes its frame to write it. Shared with the loads and the send
// thread that finish a chunk, which may end after the player has gone.
class ChunkRequestSet {
public:
    static constexpr size_t maxInFlight = 128;

    // Marks the origin as asked for; false when it already waits or is on its way (the request
    // is dropped).
    bool begin(glm::ivec3 origin);
    // Takes out as many waiting origins as there are free places, nearest to the point first,
    // and counts them on their way. A waiting origin that `wanted` refuses is dropped.
    std::vector<glm::ivec3> startNearest(glm::dvec3 point, const std::function<bool(glm::ivec3)>& wanted);
    // The chunk at the origin has been sent (or given up): its place is free again.
    void end(glm::ivec3 origin);
    // Waiting and on their way.
    size_t size() const;
    size_t getInFlight() const;

private:
    mutable std::mutex mutex;
    std::unordered_set<glm::ivec3, PositionHash> origins;
    std::vector<glm::ivec3> waiting;
    size_t inFlight = 0;
};

class PlayerConnection {
public:
    // A receiving thread waits before reading more while its player has this many bytes of
    // frames queued for the world thread: a flooding client is slowed down to what the world
    // takes, and the server's memory does not grow with it.
    static constexpr size_t queuedFrameLimit = size_t(4) << 20;

    PlayerConnection(std::string name, std::shared_ptr<Player> player);
    ~PlayerConnection();
    PlayerConnection(const PlayerConnection&) = delete;
    PlayerConnection& operator=(const PlayerConnection&) = delete;

    const std::string name;
    const std::shared_ptr<Player> player;
    // Empty until the login has written its data; broadcasts skip a player without one.
    std::shared_ptr<Messenger> messenger;
    // Set by a kick, a ban or the server's close; the receiving thread drops what it reads from
    // then on and ends once the kick has reached the client and the messenger has shut the
    // connection down (within the messenger's write wait).
    std::atomic<bool> kicked { false };

    const std::shared_ptr<ChunkRequestSet> chunkRequests = std::make_shared<ChunkRequestSet>();
    // The player's chat lines against their limits; the world thread's alone.
    ChatAllowance chat;

    // Counts a frame of that many payload bytes in, before it is posted to the world thread.
    void countFrameIn(size_t bytes);
    // Counts it out once the world thread has dispatched it, and wakes a waiting reader.
    void countFrameOut(size_t bytes);
    // Waits while the queued frames pass the limit; returns at once when the player is kicked.
    void waitForRoom(size_t limit = queuedFrameLimit);
    size_t getQueuedFrameBytes() const;

private:
    mutable std::mutex frameMutex;
    std::condition_variable frameDispatched;
    size_t queuedFrameBytes = 0;
};

} // namespace quarrytide
