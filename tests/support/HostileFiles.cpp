#include "support/HostileFiles.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/StoreImage.h"

namespace quarrytide {

namespace {
using Store = AtomicDataStore;

// Compresses size zeros into the stream with the given flush, appending what deflate gives.
void deflateZeros(z_stream& stream, size_t size, int flush, std::vector<uint8_t>& out)
{
    static const std::vector<uint8_t> zeros(size_t(1) << 20, 0);
    uint8_t buffer[1 << 16];
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = deflate(&stream, flush);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// The table at the region with the named file's entry (found as a read finds it) pointing at the
// new data, appended with the tables above it; false when the name is not stored there.
bool appendChangedTable(StoreImage& image, Store::Region table, const std::string& name, int depth,
    const std::vector<uint8_t>& stream, Store::Region& changed)
{
    Store::HashTable decoded = image.table(table.pos, table.size);
    Store::HashTableEntry& entry = decoded.entries[Store::slotAtDepth(name, depth)];
    if (entry.type == Store::HashTableEntry::typeSubTable) {
        Store::Region below;
        if (!appendChangedTable(image, { entry.pos, entry.size }, name, depth + 1, stream, below))
            return false;
        entry.pos = below.pos;
        entry.size = static_cast<uint32_t>(below.size);
    } else if (entry.type == Store::HashTableEntry::typeFile && image.nameOf(entry) == name) {
        std::vector<uint8_t> descriptor(name.begin(), name.end());
        descriptor.insert(descriptor.end(), stream.begin(), stream.end());
        entry.pos = image.append(descriptor);
        entry.size = static_cast<uint32_t>(stream.size());
    } else {
        return false;
    }
    changed = image.appendTable(decoded);
    return true;
}
} // namespace

std::vector<uint8_t> zeroStream(uint64_t size)
{
    constexpr uint64_t segment = uint64_t(1) << 20;
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    std::vector<uint8_t> out;
    const uint64_t segments = size / segment;
    std::vector<uint8_t> repeated;
    for (uint64_t index = 0; index < std::min<uint64_t>(segments, 3); ++index) {
        std::vector<uint8_t> piece;
        deflateZeros(stream, segment, Z_FULL_FLUSH, piece);
        // After a full flush the compressor starts afresh: every segment but the first (which
        // carries the header) comes out the same.
        if (index == 2) {
            EXPECT_EQ(piece, repeated) << "full-flush segments differ";
        }
        if (index == 1)
            repeated = piece;
        if (index < 2)
            out.insert(out.end(), piece.begin(), piece.end());
    }
    for (uint64_t index = 2; index < segments; ++index)
        out.insert(out.end(), repeated.begin(), repeated.end());
    deflateZeros(stream, static_cast<size_t>(size % segment), Z_FINISH, out);
    deflateEnd(&stream);
    // The checksum zlib wrote covers the zeros it saw; Adler-32 of n zeros is (n mod 65521) << 16 | 1.
    const uint32_t adler = static_cast<uint32_t>((size % 65521) << 16 | 1);
    for (int byte = 0; byte < 4; ++byte)
        out[out.size() - 4 + byte] = static_cast<uint8_t>(adler >> (24 - 8 * byte));
    return out;
}

void replaceStoredData(const std::filesystem::path& path, const std::string& name, const std::vector<uint8_t>& stream)
{
    StoreImage image = StoreImage::load(path);
    Store::IndexBlock block = image.current();
    Store::Region root;
    ASSERT_TRUE(appendChangedTable(image, { block.rootTablePos, block.rootTableSize }, name, 0, stream, root))
        << "the store holds no file '" << name << "'";
    block.rootTablePos = root.pos;
    block.rootTableSize = static_cast<uint32_t>(root.size);
    image.setSlot(image.currentSlot(), block);
    image.resetFreeSpaceToTail();
    image.save(path);
}

void replaceRootTable(const std::filesystem::path& path, const std::vector<uint8_t>& stream)
{
    StoreImage image = StoreImage::load(path);
    Store::IndexBlock block = image.current();
    block.rootTablePos = image.append(stream);
    block.rootTableSize = static_cast<uint32_t>(stream.size());
    image.setSlot(image.currentSlot(), block);
    image.resetFreeSpaceToTail();
    image.save(path);
}

} // namespace quarrytide
