// The level-9 streams of the tables a commit writes, made of separately compressed segments so
// that a segment compressed once is not compressed again.

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

namespace {
constexpr size_t tableSegmentBytes = 512;
static_assert(AtomicDataStore::tableBytes % tableSegmentBytes == 0);
constexpr size_t tableSegmentsPerTable = AtomicDataStore::tableBytes / tableSegmentBytes;

// The zlib header of a stream with a 32 KiB window compressed at the highest level; it is a
// multiple of 31, as the format asks.
constexpr uint8_t tableStreamHeader[] = { 0x78, 0xDA };
static_assert((tableStreamHeader[0] * 256 + tableStreamHeader[1]) % 31 == 0);
// A final block of the fixed codes that holds only its end: the stream's last block.
constexpr uint8_t finalEmptyBlock[] = { 0x03, 0x00 };

// Below this many segments to compress, waking workers costs more than they would save.
constexpr size_t parallelTableSegments = parallelCompressionThreshold / tableSegmentBytes;

size_t hashOfSegment(const uint8_t* segment)
{
    return std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(segment), tableSegmentBytes));
}

// One raw deflate compressor per thread at level 9, reset for each segment: a segment's stream
// depends on its bytes alone. The window and the hash chains need cover no more than a segment.
class TableSegmentDeflater {
public:
    TableSegmentDeflater()
    {
        if (deflateInit2(&stream, 9, Z_DEFLATED, -9, 4, Z_DEFAULT_STRATEGY) != Z_OK)
            crash("Sanity check failed: the table segment compressor cannot start");
    }
    ~TableSegmentDeflater() { deflateEnd(&stream); }
    TableSegmentDeflater(const TableSegmentDeflater&) = delete;
    TableSegmentDeflater& operator=(const TableSegmentDeflater&) = delete;

    // Replaces out with the segment's blocks, ended by a sync flush on a byte boundary.
    void compress(const uint8_t* segment, std::vector<uint8_t>& out)
    {
        uint8_t buffer[tableSegmentBytes + 64];
        deflateReset(&stream);
        stream.next_in = const_cast<uint8_t*>(segment);
        stream.avail_in = tableSegmentBytes;
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0 || stream.avail_out == 0)
            crash("Sanity check failed: a table segment did not compress");
        out.assign(buffer, buffer + (sizeof(buffer) - stream.avail_out));
    }

private:
    z_stream stream {};
};

void compressSegment(const uint8_t* segment, std::vector<uint8_t>& out)
{
    thread_local TableSegmentDeflater deflater;
    deflater.compress(segment, out);
}
} // namespace

const uint8_t AtomicDataStore::TableStreams::zeroSegment[segmentBytes] = {};

void AtomicDataStore::TableStreams::make(
    std::span<const Segments> tables, AsyncPool* pool, std::vector<Bytes>& streams, Keep keep)
{
    static_assert(segmentBytes == tableSegmentBytes && segmentsPerTable == tableSegmentsPerTable);
    streams.clear();
    if (tables.empty())
        return;
    // The cache's slots are made when the first streams are kept, and each slot when a stream
    // goes into it: half a megabyte of fresh memory at once cost a commit that keeps only the
    // root table's segments more than compressing them.
    if (keep == Keep::Yes && slots.empty())
        slots.resize(slotCount);
    if (zeroStream.empty())
        compressSegment(zeroSegment, zeroStream);
    static const uint32_t zeroChecksum
        = static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), zeroSegment, tableSegmentBytes));

    // Where each segment's stream comes from: a slot or the zero stream (kept from earlier) or a
    // job of this call.
    struct Source {
        const Bytes* stream = nullptr;
        size_t job = 0;
    };
    struct Job {
        const uint8_t* input = nullptr;
        size_t slot = 0;
        Bytes stream;
    };
    std::vector<Source> sources(tables.size() * segmentsPerTable);
    std::vector<Job> jobs;
    // Segments met twice in this call are compressed once.
    std::unordered_map<size_t, size_t> jobsByHash;
    for (size_t table = 0; table < tables.size(); ++table) {
        for (size_t segment = 0; segment < segmentsPerTable; ++segment) {
            const uint8_t* const input = tables[table][segment];
            Source& source = sources[table * segmentsPerTable + segment];
            if (input == zeroSegment) {
                source.stream = &zeroStream;
                continue;
            }
            const size_t hash = hashOfSegment(input);
            if (!slots.empty()) {
                const Slot* const slot = slots[hash % slotCount].get();
                if (slot && !slot->stream.empty() && std::memcmp(slot->input.data(), input, tableSegmentBytes) == 0) {
                    source.stream = &slot->stream;
                    continue;
                }
            }
            const auto [found, added] = jobsByHash.try_emplace(hash, jobs.size());
            if (!added && std::memcmp(jobs[found->second].input, input, tableSegmentBytes) == 0) {
                source.job = found->second;
                continue;
            }
            source.job = jobs.size();
            jobs.push_back({ input, hash % slotCount, {} });
        }
    }

    const auto compressJob = [&jobs](size_t index) { compressSegment(jobs[index].input, jobs[index].stream); };
    runInParallel(jobs.size() >= parallelTableSegments ? pool : nullptr, jobs.size(), compressJob);

    streams.resize(tables.size());
    for (size_t table = 0; table < tables.size(); ++table) {
        Bytes& out = streams[table];
        out.assign(std::begin(tableStreamHeader), std::end(tableStreamHeader));
        // The table's checksum joined from its segments': an empty segment's is known.
        uint32_t checksum = static_cast<uint32_t>(adler32(0, nullptr, 0));
        for (size_t segment = 0; segment < segmentsPerTable; ++segment) {
            const uint8_t* const input = tables[table][segment];
            const Source& source = sources[table * segmentsPerTable + segment];
            const Bytes& stream = source.stream ? *source.stream : jobs[source.job].stream;
            out.insert(out.end(), stream.begin(), stream.end());
            const uint32_t segmentChecksum = input == zeroSegment
                ? zeroChecksum
                : static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), input, tableSegmentBytes));
            checksum = static_cast<uint32_t>(adler32_combine(checksum, segmentChecksum, tableSegmentBytes));
        }
        out.insert(out.end(), std::begin(finalEmptyBlock), std::end(finalEmptyBlock));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(checksum >> shift));
    }
    if (keep == Keep::No)
        return;
    // Kept only now: until every table is put together, a slot may hold a stream that one uses.
    for (Job& job : jobs) {
        std::unique_ptr<Slot>& slot = slots[job.slot];
        if (!slot)
            slot = std::make_unique<Slot>();
        std::memcpy(slot->input.data(), job.input, tableSegmentBytes);
        slot->stream = std::move(job.stream);
    }
}

} // namespace quarrytide
