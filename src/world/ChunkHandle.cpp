/*
 * Keeps the chunk's retainCount in step with the handles on it: a copy adds one, a move carries it
 * over, and release gives one back on destruction or before an assignment.
 */
#include "world/ChunkHandle.h"

#include <utility>

#include "world/Chunk.h"
#include "world/World.h"

namespace quarrytide {

ChunkHandle::ChunkHandle(World& world, std::shared_ptr<Chunk> chunk)
    : world(world)
    , worldLifetime(world.getLifetime())
    , chunk(std::move(chunk))
{
}

ChunkHandle::ChunkHandle(const ChunkHandle& other)
    : world(other.world)
    , worldLifetime(other.worldLifetime)
    , chunk(other.chunk)
{
    ++chunk->retainCount;
}

ChunkHandle::ChunkHandle(ChunkHandle&& other) noexcept
    : world(other.world)
    , worldLifetime(other.worldLifetime)
    , chunk(std::move(other.chunk))
{
}

ChunkHandle::~ChunkHandle() { release(); }

ChunkHandle& ChunkHandle::operator=(const ChunkHandle& other)
{
    release();
    chunk = other.chunk;
    ++chunk->retainCount;
    return *this;
}

ChunkHandle& ChunkHandle::operator=(ChunkHandle&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    chunk = std::move(other.chunk);
    return *this;
}

void ChunkHandle::release()
{
    // The count before the decrement decides: 2 becomes 1 and nothing more happens, 1 becomes 0
    // and the chunk is enqueued. A moved-from handle holds null and gives nothing back.
    if (chunk && chunk->retainCount-- == 1 && !worldLifetime.expired())
        world.enqueueForPurge(chunk);
}

} // namespace quarrytide
