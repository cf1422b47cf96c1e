#include "storage/InflateRegion.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "foundation/ZlibInflater.h"
#include "storage/FileIO.h"

namespace quarrytide {

namespace {
constexpr size_t pieceSize = size_t(1) << 18;
} // namespace

InflateResult inflateRegion(FileIO& file, uint64_t pos, uint64_t size, uint64_t maxSize, const InflateSink& sink)
{
    if (size > UINT64_MAX - pos)
        return InflateResult::ReadFailed;
    // A size from a damaged file may reach far past its end: refuse it before inflating anything.
    uint8_t lastByte = 0;
    if (size != 0 && !file.read(pos + size - 1, &lastByte, 1))
        return InflateResult::ReadFailed;

    ZlibInflater inflater;
    if (!inflater.ready)
        return InflateResult::Corrupt;
    z_stream& stream = inflater.stream;
    std::vector<uint8_t> input(static_cast<size_t>(std::min<uint64_t>(size, pieceSize)));
    std::vector<uint8_t> output(pieceSize);
    uint64_t consumed = 0;
    uint64_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            if (consumed == size)
                return InflateResult::Corrupt; // the stream is cut short
            const size_t count = static_cast<size_t>(std::min<uint64_t>(size - consumed, input.size()));
            if (!file.read(pos + consumed, input.data(), count))
                return InflateResult::ReadFailed;
            consumed += count;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR says that no progress was possible: fine when the input ran out (more
        // follows above), damage when it did not.
        const bool needsInput = status == Z_BUF_ERROR && stream.avail_in == 0;
        if (status != Z_OK && status != Z_STREAM_END && !needsInput)
            return InflateResult::Corrupt;
        const size_t piece = output.size() - stream.avail_out;
        if (piece > maxSize - produced)
            return InflateResult::TooLarge;
        produced += piece;
        if (piece != 0 && !sink(output.data(), piece))
            return InflateResult::SinkFailed;
        if (status == Z_STREAM_END)
            return InflateResult::Ok;
    }
}

} // namespace quarrytide
