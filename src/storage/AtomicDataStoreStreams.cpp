// The level-9 streams of a commit, compressed side by side on the pool into blocks that the whole
// commit shares.

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

// The streams are the ones compressBytes makes at the store's level.
static_assert(AtomicDataStore::compressionLevel == 9);

namespace {
// The blocks that the streams of a commit share: as large as the streams' worst cases together when
// that is known, otherwise this large; untouched pages cost nothing.
constexpr size_t streamBlockSize = 8 << 20;
// Threads take room from the blocks in pieces of at least this size, so that they seldom meet
// at the blocks' lock.
constexpr size_t streamPieceSize = 64 << 10;
// Inputs read on a thread go into a buffer that the thread keeps from commit to commit, unless it
// had to grow beyond this size.
constexpr size_t keptInputCapacity = 1 << 20;
} // namespace

AtomicDataStore::CompressedStreams::CompressedStreams(size_t count, AsyncPool* pool, const StreamInput& input,
    const std::function<std::string(size_t index, size_t size)>& check, uint64_t sizeHint)
    : blockSize(sizeHint == 0 ? streamBlockSize : static_cast<size_t>(std::min<uint64_t>(sizeHint, streamBlockSize)))
    , streams(count)
    , missing(count, 0)
    , refusals(count)
{
    // One lane per thread that takes part; the lanes take indices from one counter, so a thread
    // that the pool starts late does less.
    const size_t laneCount = pool ? std::min(count, size_t(pool->getNumWorkers()) + 1) : 1;
    std::atomic<size_t> next { 0 };
    runInParallel(pool, laneCount, [&](size_t) {
        Lane lane;
        for (size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1))
            compressOne(lane, index, input, check);
    });
}

AtomicDataStore::CompressedStreams::Lane AtomicDataStore::CompressedStreams::takePiece(size_t least)
{
    const std::lock_guard lock(blocksMutex);
    const size_t size = std::max(least, std::min(streamPieceSize, blockSize));
    if (size > blockRoom) {
        // Left uninitialised: the pages a stream never reaches are never touched.
        const size_t made = std::max(size, blockSize);
        blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(made));
        if (made > size) {
            blockFree = blocks.back().get();
            blockRoom = made;
        } else {
            // A block made for one large stream; the current block stays current.
            return { blocks.back().get(), made };
        }
    }
    const Lane piece { blockFree, size };
    blockFree += size;
    blockRoom -= size;
    return piece;
}

void AtomicDataStore::CompressedStreams::compressOne(
    Lane& lane, size_t index, const StreamInput& input, const std::function<std::string(size_t, size_t)>& check)
{
    thread_local Bytes scratch;
    if (const std::optional<std::span<const uint8_t>> bytes = input(index, scratch); !bytes) {
        missing[index] = 1;
    } else if (refusals[index] = check(index, bytes->size()); refusals[index].empty()) {
        const size_t bound = compressBoundLevel9(bytes->size());
        if (bound > lane.room)
            lane = takePiece(bound);
        const size_t length = compressLevel9Into(bytes->data(), bytes->size(), lane.free, lane.room);
        if (length == 0)
            crash("compressBytes: compress2 failed!");
        streams[index] = { lane.free, length };
        lane.free += length;
        lane.room -= length;
    }
    if (scratch.capacity() > keptInputCapacity)
        Bytes().swap(scratch);
}

} // namespace quarrytide
