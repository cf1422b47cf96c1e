#pragma once
// The chunks that one view of a world keeps counted, moved toward the view's retain box a bounded
// number at a time. A player that joins or teleports at a view distance of 16 wants 35,937 chunks;
// creating them in one tick would stall every player of the world for seconds. So a new box is
// counted over several ticks, the chunks nearest to its centre first, and a moved box counts only
// the chunks that enter it and releases only those that leave it: a chunk inside both the old and
// the new box keeps its count throughout.
//
// Whatever the order of moves, the view holds exactly one count on every chunk it has counted and
// not yet released, and once settled (isSettled) those are exactly the chunks that overlap its
// box. The chunks are tracked by a bitmap over the box's chunks, plus the list of counted chunks
// that no longer lie in the box and wait for their release.
//
// World thread only, like the counts themselves.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"

namespace quarrytide {

class WorldGrid;

// The chunks (by chunk index: block coordinate divided by 16, rounding down) that overlap a
// half-open box of blocks: low and size on each axis. A size of 0 is an empty range.
struct ChunkRange {
    glm::ivec3 low { 0 };
    glm::ivec3 size { 0 };

    static ChunkRange of(const BoundingBox<int>& box);
    size_t volume() const { return size_t(size.x) * size_t(size.y) * size_t(size.z); }
    bool contains(glm::ivec3 index) const;
    // x varies fastest, then y, then z.
    size_t linearIndexOf(glm::ivec3 index) const;
    glm::ivec3 chunkAt(size_t linearIndex) const;
    bool operator==(const ChunkRange&) const = default;
};

class RetainedBox {
public:
    // What one tick may still do: chunks to count up (each may create and start loading a
    // chunk), chunks to release, and the calling thread's time that both may still take
    // (ThreadTimeLimit). advance takes off what it uses; a budget with time left always counts or
    // releases at least one chunk. The maximum time is no limit.
    struct Budget {
        size_t retains = 0;
        size_t releases = 0;
        int64_t nanoseconds = std::numeric_limits<int64_t>::max();
    };

    // Aims at a new box. Counted chunks that overlap it stay counted; the others wait for their
    // release. Nothing is counted or released here.
    void setTarget(const BoundingBox<int>& box);
    // Aims at no box: every counted chunk waits for its release.
    void clear();
    // Counts the box's missing chunks, nearest to its centre first, then releases the chunks
    // that left it, within the budget; the rest waits for the next call. So chunks are released
    // once the box is counted, or when the tick has time left after counting.
    void advance(WorldGrid& grid, Budget& budget);

    // The counted chunks are exactly the box's.
    bool isSettled() const { return leaving.empty() && counted == range.volume(); }
    // Chunks counted, in the box and waiting for release.
    size_t getCountedChunks() const { return counted + leaving.size(); }
    size_t getLeavingChunks() const { return leaving.size(); }

private:
    BoundingBox<int> box {};
    ChunkRange range;
    // One bit per chunk of range (linear index): the chunk is counted.
    std::vector<uint64_t> bits;
    size_t counted = 0;
    // The linear indices of a range of orderSize, nearest to its centre first; built again only
    // when the size of the box changes.
    std::vector<uint32_t> order;
    glm::ivec3 orderSize { -1 };
    // Every entry of order before it has been counted.
    size_t cursor = 0;
    // Counted chunk indices outside the range.
    std::vector<glm::ivec3> leaving;

    bool isCounted(size_t linearIndex) const { return (bits[linearIndex / 64] >> (linearIndex % 64)) & 1; }
    void markCounted(size_t linearIndex) { bits[linearIndex / 64] |= uint64_t(1) << (linearIndex % 64); }
    void buildOrder();
};

} // namespace quarrytide
