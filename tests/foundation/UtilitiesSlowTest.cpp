/*
 * Inflates a very large run of zeros to check the output limit of decompression: a stream of
 * exactly the limit succeeds, and one byte more is refused.
 */
#include "foundation/Utilities.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace quarrytide {

namespace {
// A zlib stream of size zero bytes, built piecewise so the input never sits in memory.
std::vector<uint8_t> zeroStream(size_t size)
{
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, 1), Z_OK);
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out;
    uint8_t buffer[1 << 16];
    size_t left = size;
    int result = Z_OK;
    do {
        const size_t chunk = std::min(left, zeros.size());
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(chunk);
        left -= chunk;
        // Z_FINISH goes with the last chunk; it makes deflate write the trailer and return
        // Z_STREAM_END, which ends the outer loop. For limit + 1 bytes, 256 full chunks are
        // followed by one of a single byte.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again until it leaves room.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (result != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}
} // namespace

TEST(UtilitiesSlow, UncompressOfAHugeStreamStopsAtItsLimit)
{
    constexpr size_t limit = size_t(256) << 20;
    std::vector<uint8_t> out;
    const std::vector<uint8_t> atCap = zeroStream(limit);
    ASSERT_TRUE(uncompressBytes(atCap, out, limit));
    EXPECT_EQ(out.size(), limit);

    const std::vector<uint8_t> overCap = zeroStream(limit + 1);
    ASSERT_LT(overCap.size() * 100, limit); // a small stream...
    EXPECT_EQ(uncompressWithin(overCap, out, limit), UncompressResult::TooLarge); // ...cannot inflate without bound
}

} // namespace quarrytide
