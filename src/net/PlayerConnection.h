#pragma once
// What the server keeps of one logged-in player beside the simulation's Player: the sending half
// of its connection, the kicked flag its receiving thread watches, the chunks it has asked for
// and not yet been sent, and the count of its frames waiting for the world thread. The server
// world holds one per player in its players map; the player's receiving thread shares it.
//
// Threads: name and player never change. messenger is set once on the world thread, before the
// receiving thread starts, and read on the world thread only. kicked is atomic. The chunk set and
// the frame count lock themselves: chunk loads end on worker threads, frames are counted in by
// the receiving thread and out by the world thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"

namespace quarrytide {

class Messenger;
class Player;

// The chunk origins a player has asked for and not yet been sent. Shared with the chunk loads
// that send them, which may end on worker threads after the player has gone.
class ChunkRequestSet {
public:
    // Marks the origin as asked for; false when it already is (the request is dropped).
    bool begin(glm::ivec3 origin);
    // The chunk at the origin has been sent.
    void end(glm::ivec3 origin);
    size_t size() const;

private:
    mutable std::mutex mutex;
    std::unordered_set<glm::ivec3, PositionHash> origins;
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
    // Set by a kick, a ban or the server's close; the receiving thread ends at its next frame.
    std::atomic<bool> kicked { false };

    const std::shared_ptr<ChunkRequestSet> chunkRequests = std::make_shared<ChunkRequestSet>();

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

}  // namespace quarrytide
