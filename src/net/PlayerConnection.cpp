#include "net/PlayerConnection.h"

#include <chrono>

#include "entities/Player.h"
#include "net/Messenger.h"

namespace quarrytide {

PlayerConnection::PlayerConnection(std::string name, std::shared_ptr<Player> player)
    : name(std::move(name))
    , player(std::move(player))
{
}

PlayerConnection::~PlayerConnection() = default;

bool ChunkRequestSet::begin(glm::ivec3 origin)
{
    std::lock_guard lock(mutex);
    return origins.insert(origin).second;
}

void ChunkRequestSet::end(glm::ivec3 origin)
{
    std::lock_guard lock(mutex);
    origins.erase(origin);
}

size_t ChunkRequestSet::size() const
{
    std::lock_guard lock(mutex);
    return origins.size();
}

void PlayerConnection::countFrameIn(size_t bytes)
{
    std::lock_guard lock(frameMutex);
    queuedFrameBytes += bytes;
}

void PlayerConnection::countFrameOut(size_t bytes)
{
    {
        std::lock_guard lock(frameMutex);
        queuedFrameBytes -= bytes;
    }
    frameDispatched.notify_all();
}

void PlayerConnection::waitForRoom(size_t limit)
{
    std::unique_lock lock(frameMutex);
    // The kick is an atomic store that wakes nobody: the wait looks at it now and then.
    while (queuedFrameBytes > limit && !kicked.load())
        frameDispatched.wait_for(lock, std::chrono::milliseconds(50));
}

size_t PlayerConnection::getQueuedFrameBytes() const
{
    std::lock_guard lock(frameMutex);
    return queuedFrameBytes;
}

}  // namespace quarrytide
