#pragma once
// A counted interest in one chunk: while a handle lives, the chunk stays loaded. The last
// interest to go puts the chunk into its world's purge queue, while that world lives: a handle
// that outlives its world (held by a machine that a panel or a test still holds) leaves it alone.
// Handles belong to the world's thread; workers hold chunks through plain shared pointers.

#include <memory>

namespace quarrytide {

class Chunk;
class World;

class ChunkHandle {
public:
    // Adopts a count that the caller has already added (WorldGrid::requestChunk does).
    ChunkHandle(World& world, std::shared_ptr<Chunk> chunk);
    ChunkHandle(const ChunkHandle& other);
    // Takes the other handle's count; the other handle is left empty and only destroyed or
    // assigned to.
    ChunkHandle(ChunkHandle&& other) noexcept;
    ~ChunkHandle();
    // Releases the current chunk, then counts the other handle's chunk. The world stays.
    ChunkHandle& operator=(const ChunkHandle& other);
    ChunkHandle& operator=(ChunkHandle&& other) noexcept;

    bool operator==(const ChunkHandle& other) const { return chunk == other.chunk; }
    Chunk& operator*() const { return *chunk; }
    Chunk* operator->() const { return chunk.get(); }
    // A plain shared pointer: it does not count.
    operator std::shared_ptr<Chunk>() const { return chunk; }
    const std::shared_ptr<Chunk>& get() const { return chunk; }

private:
    void release();

    World& world;
    // Expires as the world's destruction begins.
    std::weak_ptr<const void> worldLifetime;
    std::shared_ptr<Chunk> chunk;
};

} // namespace quarrytide
