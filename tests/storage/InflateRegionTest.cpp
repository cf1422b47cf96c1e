/*
 * Stores one compressed stream between filler bytes in a real file, then inflates chosen regions
 * of it and compares the result codes and the output. Each run goes through one helper whose sink
 * gathers the pieces and can refuse them, so a case differs from the next only in position, size,
 * output limit and refusal point. All cases read the same open file and leave it unchanged.
 */
#include "storage/InflateRegion.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/Utilities.h"
#include "storage/FileIO.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;

struct Inflation {
    InflateResult result;
    Bytes output;
};

// The sink refuses a whole piece when it would take the total past refuseAfter, and the default
// SIZE_MAX refuses nothing. Pieces accepted before a failure stay in output, so a caller can check
// how far a failed run got.
Inflation inflateAt(FileIO& file, uint64_t pos, uint64_t size, uint64_t maxSize, size_t refuseAfter = SIZE_MAX)
{
    Inflation inflation { InflateResult::Ok, {} };
    inflation.result = inflateRegion(file, pos, size, maxSize, [&](const uint8_t* data, size_t length) {
        if (inflation.output.size() + length > refuseAfter)
            return false;
        inflation.output.insert(inflation.output.end(), data, data + length);
        return true;
    });
    return inflation;
}
} // namespace

TEST(InflateRegion, StreamsAStoredRegionAndReportsEachFailure)
{
    TempDir dir;
    // A stream that inflates to 3 MiB of varied bytes, so the output comes in many pieces, between
    // 10 bytes before it and 20 after it.
    Bytes content(size_t(3) << 20);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    Bytes stream;
    compressBytes(content, stream, 9);
    // The stream starts at offset 10, so a region of length + 20 bytes ends exactly at the end of
    // the file and length + 21 is one byte too many.
    Bytes bytes(10 + stream.size() + 20, 0xBB);
    std::fill_n(bytes.begin(), 10, 0xAA);
    std::copy(stream.begin(), stream.end(), bytes.begin() + 10);
    FileIO file;
    ASSERT_TRUE(file.create((dir / "file").string()));
    ASSERT_TRUE(file.write(0, bytes.data(), bytes.size()));
    const uint64_t length = stream.size();

    const Inflation whole = inflateAt(file, 10, length, content.size());
    EXPECT_EQ(whole.result, InflateResult::Ok);
    EXPECT_EQ(whole.output, content);
    // Bytes after the end of the stream are not part of it.
    EXPECT_EQ(inflateAt(file, 10, length + 20, content.size()).result, InflateResult::Ok);

    struct Case {
        const char* what;
        uint64_t pos;
        uint64_t size;
        uint64_t maxSize;
        size_t refuseAfter;
        InflateResult expected;
    };
    // With size UINT64_MAX, pos + size wraps round to 9, so a bounds check that simply adds the
    // two would accept that region.
    const Case cases[] = {
        { "cut short", 10, length - 5, content.size(), SIZE_MAX, InflateResult::Corrupt },
        { "not a stream", 0, length, content.size(), SIZE_MAX, InflateResult::Corrupt },
        { "empty region", 10, 0, content.size(), SIZE_MAX, InflateResult::Corrupt },
        { "past the end of the file", 10, length + 21, content.size(), SIZE_MAX, InflateResult::ReadFailed },
        { "past the end of any file", 10, UINT64_MAX, content.size(), SIZE_MAX, InflateResult::ReadFailed },
        { "one byte over the limit", 10, length, content.size() - 1, SIZE_MAX, InflateResult::TooLarge },
        { "refused by the sink", 10, length, content.size(), 1 << 20, InflateResult::SinkFailed },
    };
    for (const Case& test : cases)
        EXPECT_EQ(inflateAt(file, test.pos, test.size, test.maxSize, test.refuseAfter).result, test.expected)
            << test.what;
    // A region past the end of the file is refused before anything reaches the sink.
    EXPECT_TRUE(inflateAt(file, 10, length + 21, content.size()).output.empty());
}

} // namespace quarrytide
