/*
 * Copying a handle raises the chunk's retainCount, release lowers it, and a drop to zero queues
 * the chunk for purging.
 */
#include "World/ChunkHandle.h"

#include <utility>

#include "World/Chunk.h"
#include "World/World.h"

ChunkHandle::ChunkHandle(World& world, std::shared_ptr<Chunk> chunk)
    : world(world)
    , chunk(std::move(chunk))
{
}

ChunkHandle::ChunkHandle(const ChunkHandle& other)
    : world(other.world)
    , chunk(other.chunk)
{
    ++chunk->retainCount;
}

ChunkHandle::~ChunkHandle() { release(); }

ChunkHandle& ChunkHandle::operator=(const ChunkHandle& other)
{
    release();
    chunk = other.chunk;
    ++chunk->retainCount;
    return *this;
}

void ChunkHandle::release()
{
    // Tests the old value: 2 to 1 queues nothing, 1 to 0 does.
    if (chunk->retainCount-- == 1)
        world.enqueueForPurge(chunk);
}
