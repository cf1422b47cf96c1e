/*
 * Paces one player's traffic in both directions. A chunk origin enters through begin, is handed
 * out by startNearest and leaves through end, which frees its place. Incoming frames are counted
 * in and out by their bytes, and waitForRoom holds the reader back while the total is too high.
 * The two sides share no state and have a mutex each.
 */
#include "net/PlayerConnection.h"

#include <algorithm>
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
    // The set holds waiting and started origins alike, so a chunk already on its way is refused
    // too.
    if (!origins.insert(origin).second)
        return false;
    waiting.push_back(origin);
    return true;
}

std::vector<glm::ivec3> ChunkRequestSet::startNearest(glm::dvec3 point, const std::function<bool(glm::ivec3)>& wanted)
{
    std::lock_guard lock(mutex);
    if (inFlight >= maxInFlight || waiting.empty())
        return {};
    // Runs under the lock, so wanted must not call back into this set.
    std::erase_if(waiting, [&](glm::ivec3 origin) {
        if (wanted(origin))
            return false;
        origins.erase(origin);
        return true;
    });
    const auto distance = [point](glm::ivec3 origin) {
        const glm::dvec3 centre = glm::dvec3(origin) + 8.0;
        const glm::dvec3 offset = centre - point;
        return offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    };
    // With 100 on their way and 200 waiting, 28 start and the split falls at index 172. Those 28
    // come out in no particular order.
    const size_t count = std::min(maxInFlight - inFlight, waiting.size());
    // The nearest go to the end, whence they are taken off.
    const auto split = waiting.end() - static_cast<std::ptrdiff_t>(count);
    std::nth_element(waiting.begin(), split, waiting.end(),
        [&](glm::ivec3 left, glm::ivec3 right) { return distance(left) > distance(right); });
    std::vector<glm::ivec3> started(split, waiting.end());
    waiting.erase(split, waiting.end());
    inFlight += started.size();
    return started;
}

void ChunkRequestSet::end(glm::ivec3 origin)
{
    std::lock_guard lock(mutex);
    // A second end for the same origin finds nothing to erase and leaves the count alone.
    if (origins.erase(origin) != 0 && inFlight > 0)
        --inFlight;
}

size_t ChunkRequestSet::size() const
{
    std::lock_guard lock(mutex);
    return origins.size();
}

size_t ChunkRequestSet::getInFlight() const
{
    std::lock_guard lock(mutex);
    return inFlight;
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
        // Must be the same size that was counted in, as the total is unsigned.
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

} // namespace quarrytide
