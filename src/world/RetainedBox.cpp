#include "world/RetainedBox.h"

#include <algorithm>
#include <optional>

#include "foundation/ThreadClock.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
// How many entries of the nearest-first order one advance may look at: a bit test each, so that
// finding the missing chunks of a box that moved (where nearly every chunk is counted already)
// stays far below a tick even at the largest view distances.
constexpr size_t scanLimit = size_t(1) << 17;

// Twice the distance from a range's centre along one axis, so that ranges of even size have an
// integer centre too.
int64_t doubledOffset(int index, int size) { return 2 * int64_t(index) - (int64_t(size) - 1); }

glm::ivec3 originOf(glm::ivec3 chunk) { return chunk * 16; }
} // namespace

ChunkRange ChunkRange::of(const BoundingBox<int>& box)
{
    ChunkRange range;
    if (box.max.x <= box.min.x || box.max.y <= box.min.y || box.max.z <= box.min.z)
        return range;
    // Arithmetic shifts round toward negative infinity, as chunk indices do.
    range.low = glm::ivec3(box.min.x >> 4, box.min.y >> 4, box.min.z >> 4);
    const glm::ivec3 high((box.max.x - 1) >> 4, (box.max.y - 1) >> 4, (box.max.z - 1) >> 4);
    range.size = high - range.low + 1;
    return range;
}

bool ChunkRange::contains(glm::ivec3 index) const
{
    for (int axis = 0; axis < 3; ++axis) {
        if (index[axis] < low[axis] || index[axis] - low[axis] >= size[axis])
            return false;
    }
    return true;
}

size_t ChunkRange::linearIndexOf(glm::ivec3 index) const
{
    const glm::ivec3 offset = index - low;
    return (size_t(offset.z) * size_t(size.y) + size_t(offset.y)) * size_t(size.x) + size_t(offset.x);
}

glm::ivec3 ChunkRange::chunkAt(size_t linearIndex) const
{
    const int x = static_cast<int>(linearIndex % size_t(size.x));
    linearIndex /= size_t(size.x);
    const int y = static_cast<int>(linearIndex % size_t(size.y));
    const int z = static_cast<int>(linearIndex / size_t(size.y));
    return low + glm::ivec3(x, y, z);
}

void RetainedBox::setTarget(const BoundingBox<int>& newBox)
{
    box = newBox;
    const ChunkRange newRange = ChunkRange::of(newBox);
    if (newRange == range)
        return;
    std::vector<uint64_t> newBits((newRange.volume() + 63) / 64, 0);
    size_t newCounted = 0;
    const auto keepAt = [&](size_t newIndex) {
        newBits[newIndex / 64] |= uint64_t(1) << (newIndex % 64);
        ++newCounted;
    };
    // Chunks on their way out that the new range covers again keep their count.
    std::erase_if(leaving, [&](glm::ivec3 chunk) {
        if (!newRange.contains(chunk))
            return false;
        keepAt(newRange.linearIndexOf(chunk));
        return true;
    });
    if (counted > 0) {
        leaving.reserve(leaving.size() + counted);
        // Row by row with running indices: eight walkers crossing a chunk border in one tick
        // carry over eight boxes of 35,937 chunks.
        size_t index = 0;
        for (int z = 0; z < range.size.z; ++z) {
            for (int y = 0; y < range.size.y; ++y, index += size_t(range.size.x)) {
                const glm::ivec3 rowStart = range.low + glm::ivec3(0, y, z);
                const bool rowInside = newRange.contains(glm::ivec3(newRange.low.x, rowStart.y, rowStart.z));
                const size_t newRowStart
                    = rowInside ? newRange.linearIndexOf(glm::ivec3(newRange.low.x, rowStart.y, rowStart.z)) : 0;
                for (int x = 0; x < range.size.x; ++x) {
                    if (!isCounted(index + size_t(x)))
                        continue;
                    const int chunkX = rowStart.x + x;
                    const int newX = chunkX - newRange.low.x;
                    if (rowInside && newX >= 0 && newX < newRange.size.x)
                        keepAt(newRowStart + size_t(newX));
                    else
                        leaving.push_back(glm::ivec3(chunkX, rowStart.y, rowStart.z));
                }
            }
        }
    }
    range = newRange;
    bits = std::move(newBits);
    counted = newCounted;
    cursor = 0;
    if (range.size != orderSize)
        buildOrder();
}

void RetainedBox::clear() { setTarget({}); }

void RetainedBox::advance(WorldGrid& grid, Budget& budget)
{
    const size_t volume = range.volume();
    const size_t scanEnd = std::min(volume, cursor + scanLimit);
    // Made at the first chunk to count or release: a settled box reads no clock.
    std::optional<ThreadTimeLimit> limit;
    const auto outOfTime = [&] {
        // Bounded by time, not only by count: what a chunk costs varies with the host's load
        // and memory, so a count sized for one host overran the tick on another.
        if (!limit->step())
            return false;
        budget.nanoseconds = 0;
        return true;
    };
    while (budget.retains > 0 && budget.nanoseconds > 0 && counted < volume && cursor < scanEnd) {
        const size_t index = order[cursor++];
        if (isCounted(index))
            continue;
        if (!limit)
            limit.emplace(budget.nanoseconds);
        markCounted(index);
        ++counted;
        const glm::ivec3 origin = originOf(range.chunkAt(index));
        grid.retainChunkAt(origin, retainPriority(box, origin));
        --budget.retains;
        if (outOfTime())
            break;
    }
    while (budget.releases > 0 && budget.nanoseconds > 0 && !leaving.empty()) {
        if (!limit)
            limit.emplace(budget.nanoseconds);
        const glm::ivec3 chunk = leaving.back();
        leaving.pop_back();
        grid.releaseChunkAt(originOf(chunk));
        --budget.releases;
        if (outOfTime())
            break;
    }
    if (limit && budget.nanoseconds != ThreadTimeLimit::unlimited)
        budget.nanoseconds = std::max<int64_t>(0, budget.nanoseconds - limit->getElapsed());
}

// A counting sort by the squared distance from the centre: linear in the box's chunks, and the
// ties stay in linear order, so the order is the same on every run.
void RetainedBox::buildOrder()
{
    orderSize = range.size;
    order.assign(range.volume(), 0);
    if (order.empty())
        return;
    const auto key = [&](int x, int y, int z) {
        const int64_t dx = doubledOffset(x, range.size.x);
        const int64_t dy = doubledOffset(y, range.size.y);
        const int64_t dz = doubledOffset(z, range.size.z);
        return static_cast<size_t>(dx * dx + dy * dy + dz * dz);
    };
    std::vector<uint32_t> start(key(0, 0, 0) + 2, 0);
    for (int z = 0; z < range.size.z; ++z) {
        for (int y = 0; y < range.size.y; ++y) {
            for (int x = 0; x < range.size.x; ++x)
                ++start[key(x, y, z) + 1];
        }
    }
    for (size_t bucket = 1; bucket < start.size(); ++bucket)
        start[bucket] += start[bucket - 1];
    uint32_t index = 0;
    for (int z = 0; z < range.size.z; ++z) {
        for (int y = 0; y < range.size.y; ++y) {
            for (int x = 0; x < range.size.x; ++x, ++index)
                order[start[key(x, y, z)]++] = index;
        }
    }
}

} // namespace quarrytide
