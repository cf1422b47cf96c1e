#pragma once
// Inflates a zlib stream stored in a region of a file in one streaming pass, handing the output
// to a sink piece by piece: neither the stored nor the inflated bytes are ever in memory whole.
// The developer tool checks and unpacks world files with it, where a small damaged or hostile
// stream can inflate to gigabytes.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quarrytide {

class FileIO;

enum class InflateResult { Ok, ReadFailed, Corrupt, TooLarge, SinkFailed };

// Receives each piece of inflated output; false stops the inflation.
using InflateSink = std::function<bool(const uint8_t* data, size_t size)>;

// Inflates the stream stored in size bytes at pos. ReadFailed when the region does not lie
// within the file (checked before anything is inflated); Corrupt for a damaged or truncated
// stream; TooLarge as soon as the output would pass maxSize bytes; SinkFailed when the sink
// refused a piece. Bytes after the end of the stream are ignored.
InflateResult inflateRegion(FileIO& file, uint64_t pos, uint64_t size, uint64_t maxSize, const InflateSink& sink);

} // namespace quarrytide
