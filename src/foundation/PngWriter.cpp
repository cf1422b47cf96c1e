#include "foundation/PngWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace quarrytide {

namespace {
// libdeflate's fastest level: screenshots and generated images are written while someone waits.
// A screenshot's file still comes out smaller than stb's writer makes it, in an eighth of the time
// (bench/PngBench.cpp).
constexpr int compressionLevel = 1;
// The most bytes one IDAT chunk carries; a longer stream is split over several.
constexpr size_t maxChunkData = size_t { 1 } << 30;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// A chunk: its length, type and data, and the CRC of type and data.
void appendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size)
{
    appendBigEndian(out, static_cast<uint32_t>(size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    appendBigEndian(out, libdeflate_crc32(0, out.data() + typeAt, size + 4));
}
} // namespace

std::vector<uint8_t> encodePng(const uint8_t* rgba, uint32_t width, uint32_t height)
{
    // PNG's sides are at most 2^31 - 1; the filtered rows must fit in memory's sizes.
    constexpr uint64_t maxSide = std::numeric_limits<int32_t>::max();
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        return {};
    const uint64_t rowBytes = uint64_t { width } * 4;
    if ((rowBytes + 1) > std::numeric_limits<size_t>::max() / height)
        return {};

    // Each row: its filter byte, then its bytes less those of the row above (filter 2, "Up"),
    // which leaves the runs of flat colour and smooth gradients of pictures to the deflate.
    std::vector<uint8_t> filtered(static_cast<size_t>((rowBytes + 1) * height));
    uint8_t* to = filtered.data();
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* const from = rgba + row * rowBytes;
        if (row == 0) {
            *to++ = 0;
            std::memcpy(to, from, rowBytes);
        } else {
            *to++ = 2;
            const uint8_t* const above = from - rowBytes;
            for (uint64_t byte = 0; byte < rowBytes; ++byte)
                to[byte] = static_cast<uint8_t>(from[byte] - above[byte]);
        }
        to += rowBytes;
    }

    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(compressionLevel));
    if (!compressor)
        return {};
    std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    const size_t streamSize
        = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), stream.data(), stream.size());
    if (streamSize == 0)
        return {};

    std::vector<uint8_t> out;
    out.reserve(streamSize + 64 + 12 * (streamSize / maxChunkData));
    static constexpr uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    out.insert(out.end(), signature, signature + sizeof signature);
    std::vector<uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // 8 bits a sample, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), { 8, 6, 0, 0, 0 });
    appendChunk(out, "IHDR", header.data(), header.size());
    for (size_t at = 0; at < streamSize; at += maxChunkData)
        appendChunk(out, "IDAT", stream.data() + at, std::min(maxChunkData, streamSize - at));
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

bool writePng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    const std::vector<uint8_t> bytes = encodePng(rgba, width, height);
    if (bytes.empty()) {
        errno = EINVAL;
        return false;
    }
    std::FILE* const file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written)
        errno = writeError;
    return written && closed;
}

} // namespace quarrytide
