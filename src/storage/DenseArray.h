#pragma once
// A fixed-length array of unsigned integers packed at one common bit width (0 to 32), as a
// chunk keeps its 4096 block entries. The width grows when a value that does not fit is
// stored, and never shrinks on its own.
//
// Entry i occupies stream bits i*w to i*w + w - 1, most significant bit first; stream bit p is
// bit 7 - p % 8 of byte p / 8. Bits of the last byte beyond the last entry are 0.

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/Serialization.h"

namespace quarrytide {

class DenseArray {
public:
    DenseArray() = default;
    // All entries 0.
    DenseArray(uint8_t bitsPerEntry, uint32_t numEntries);

    DenseArray(const DenseArray& other);
    DenseArray& operator=(const DenseArray& other);
    // A moved-from array is empty: width 0, no entries, no storage.
    DenseArray(DenseArray&& other) noexcept;
    DenseArray& operator=(DenseArray&& other) noexcept;

    // Replaces the storage by a zeroed one of the new width and count.
    void clear(uint8_t bitsPerEntry, uint32_t numEntries);

    // The index must be below the number of entries.
    uint32_t get(uint64_t index) const;
    // Entries first to first + count - 1 into out, in one pass over the storage; they must all
    // be below the number of entries.
    void getRange(uint64_t first, uint32_t count, uint32_t* out) const;
    // Widens the array first when the value needs more bits than the current width.
    void set(uint64_t index, uint32_t value);
    // Replaces every entry, in one pass: the array takes the width and holds values[0] to
    // values[count - 1] (count being the number of entries), each cut to its low `width` bits.
    void assign(uint8_t width, const uint32_t* values);

    // Rebuilds the array at a new width (at most 32) with every entry mapped through fn; every
    // value that fn returns must fit the new width.
    template <typename Function> void transform(uint64_t newBitsPerEntry, Function&& fn)
    {
        const auto newWidth = static_cast<uint8_t>(newBitsPerEntry);
        const uint64_t newNumBytes = byteCount(newWidth, numEntries);
        std::unique_ptr<uint8_t[]> newData = allocateZeroed(newNumBytes);
        for (uint64_t i = 0; i < numEntries; ++i)
            writeEntry(newData.get(), newWidth, i, static_cast<uint32_t>(fn(get(i))));
        data = std::move(newData);
        numBytes = newNumBytes;
        bitsPerEntry = newWidth;
    }

    uint8_t getBitsPerEntry() const { return bitsPerEntry; }
    uint32_t getNumEntries() const { return numEntries; }

    // The 8 stream bits starting at bitPosition, the first one most significant; bits past the
    // end of the storage read as 0.
    uint8_t extractByte(uint64_t bitPosition) const;

    // The packed storage, (width * count + 7) / 8 bytes.
    const uint8_t* getData() const { return data.get(); }
    uint64_t getNumBytes() const { return numBytes; }

private:
    friend struct SerialCodec<DenseArray>;

    static uint64_t byteCount(uint8_t width, uint32_t count) { return (uint64_t { width } * count + 7) / 8; }
    static std::unique_ptr<uint8_t[]> allocateZeroed(uint64_t size);
    // Replaces exactly the bits of entry index at the given width by the value's low bits.
    static void writeEntry(uint8_t* bytes, uint8_t width, uint64_t index, uint32_t value);

    uint8_t bitsPerEntry = 0;
    uint32_t numEntries = 0;
    std::unique_ptr<uint8_t[]> data;
    uint64_t numBytes = 0;
};

// The width (1 byte), the count (4 bytes, little-endian) and the packed storage as it is held.
// Decoding refuses a width above 32 and a count whose storage the input does not hold, before
// any storage is allocated; a refused input leaves the array as it was.
template <> struct SerialCodec<DenseArray> {
    static void encode(std::vector<uint8_t>& out, const DenseArray& array);
    static size_t decode(const uint8_t* data, size_t length, DenseArray& array);
};

} // namespace quarrytide
