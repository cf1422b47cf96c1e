/*
 * Packs entries of 0 to 32 bits back to back and reads one by gathering the bytes it touches into
 * a 64-bit window, then shifting and masking. Single reads and writes place that window with
 * EntryWindow, while getRange and assign keep a running position instead. A value too wide for set
 * goes through transform, which reads the old storage with get and fills a new one with
 * writeEntry. The width, the count, the byte size and the storage describe each other, so they
 * must change together. Width 0 has no storage, so entry reads and writes return before touching
 * it.
 */
#include "storage/DenseArray.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarrytide {

namespace {
constexpr uint8_t maxBitsPerEntry = 32;

// An entry of at most 32 bits that starts anywhere in a byte touches at most 5 bytes.
struct EntryWindow {
    uint64_t firstByte;
    unsigned byteSpan;
    unsigned lowBits; // bits of the window after the entry

    // For width 5 and index 3 the entry starts at bit 15: firstByte is 1, shift is 7, byteSpan is
    // (7 + 5 + 7) / 8 = 2 and lowBits is 16 - 7 - 5 = 4.
    EntryWindow(uint8_t width, uint64_t index)
    {
        const uint64_t firstBit = index * width;
        const unsigned shift = static_cast<unsigned>(firstBit % 8);
        firstByte = firstBit / 8;
        byteSpan = (shift + width + 7) / 8;
        lowBits = byteSpan * 8 - shift - width;
    }
};

// The shift is done in 64 bits because width 32 would be undefined in a 32-bit shift.
uint64_t widthMask(uint8_t width) { return (uint64_t { 1 } << width) - 1; }
} // namespace

DenseArray::DenseArray(uint8_t bitsPerEntry, uint32_t numEntries) { clear(bitsPerEntry, numEntries); }

DenseArray::DenseArray(const DenseArray& other)
    : bitsPerEntry(other.bitsPerEntry)
    , numEntries(other.numEntries)
    , data(allocateZeroed(other.numBytes))
    , numBytes(other.numBytes)
{
    if (numBytes)
        std::memcpy(data.get(), other.data.get(), numBytes);
}

DenseArray& DenseArray::operator=(const DenseArray& other)
{
    // The copy is complete before the move assignment touches this array, so a failed allocation
    // leaves it unchanged.
    if (this != &other)
        *this = DenseArray(other);
    return *this;
}

DenseArray::DenseArray(DenseArray&& other) noexcept
    : bitsPerEntry(other.bitsPerEntry)
    , numEntries(other.numEntries)
    , data(std::move(other.data))
    , numBytes(other.numBytes)
{
    // The storage has moved away, so a width left above 0 would make get read through a null
    // pointer.
    other.bitsPerEntry = 0;
    other.numEntries = 0;
    other.numBytes = 0;
}

DenseArray& DenseArray::operator=(DenseArray&& other) noexcept
{
    // Without this check a self-move would keep the storage but zero its width and counts.
    if (this == &other)
        return *this;
    bitsPerEntry = other.bitsPerEntry;
    numEntries = other.numEntries;
    data = std::move(other.data);
    numBytes = other.numBytes;
    other.bitsPerEntry = 0;
    other.numEntries = 0;
    other.numBytes = 0;
    return *this;
}

void DenseArray::clear(uint8_t newBitsPerEntry, uint32_t newNumEntries)
{
    bitsPerEntry = newBitsPerEntry;
    numEntries = newNumEntries;
    numBytes = byteCount(newBitsPerEntry, newNumEntries);
    data = allocateZeroed(numBytes);
}

uint32_t DenseArray::get(uint64_t index) const
{
    if (bitsPerEntry == 0)
        return 0;
    const EntryWindow window(bitsPerEntry, index);
    uint64_t bits = 0;
    // The first byte ends up most significant, matching the bit order of the stream.
    for (unsigned i = 0; i < window.byteSpan; ++i)
        bits = bits << 8 | data[window.firstByte + i];
    return static_cast<uint32_t>((bits >> window.lowBits) & widthMask(bitsPerEntry));
}

void DenseArray::getRange(uint64_t first, uint32_t count, uint32_t* out) const
{
    if (bitsPerEntry == 0) {
        std::fill(out, out + count, 0u);
        return;
    }
    const uint64_t mask = widthMask(bitsPerEntry);
    uint64_t firstBit = first * bitsPerEntry;
    for (uint32_t i = 0; i < count; ++i, firstBit += bitsPerEntry) {
        const unsigned shift = static_cast<unsigned>(firstBit % 8);
        const unsigned byteSpan = (shift + bitsPerEntry + 7) / 8;
        const uint8_t* const bytes = data.get() + firstBit / 8;
        uint64_t bits = 0;
        for (unsigned b = 0; b < byteSpan; ++b)
            bits = bits << 8 | bytes[b];
        out[i] = static_cast<uint32_t>((bits >> (byteSpan * 8 - shift - bitsPerEntry)) & mask);
    }
}

void DenseArray::set(uint64_t index, uint32_t value)
{
    // Value 9 at width 3 leaves 9 >> 3 = 1, so all entries are rebuilt at bit_width(9) = 4 bits.
    // At width 32 the shift gives 0 for every value, so the array cannot grow past that.
    if ((uint64_t { value } >> bitsPerEntry) != 0)
        transform(std::bit_width(value), [](uint32_t entry) { return entry; });
    // This must follow the widening, which replaces both the storage and the width used here.
    writeEntry(data.get(), bitsPerEntry, index, value);
}

void DenseArray::assign(uint8_t width, const uint32_t* values)
{
    clear(width, numEntries);
    if (width == 0)
        return;
    // Bits go in at the bottom of the accumulator and whole bytes leave from its top: it never
    // holds more than 7 + 32 pending bits.
    const uint64_t mask = widthMask(width);
    uint64_t pending = 0;
    unsigned pendingBits = 0;
    uint8_t* out = data.get();
    for (uint32_t i = 0; i < numEntries; ++i) {
        pending = pending << width | (values[i] & mask);
        pendingBits += width;
        // With width 5 and values 1 and 2, 10 bits are pending after the second: 00001000 goes out
        // and the bits 10 stay. Bits already sent remain above them, and the cast to a byte drops
        // them.
        while (pendingBits >= 8) {
            pendingBits -= 8;
            *out++ = static_cast<uint8_t>(pending >> pendingBits);
        }
    }
    // The remaining bits move to the top of the last byte, so its unused low bits are 0.
    if (pendingBits > 0)
        *out = static_cast<uint8_t>(pending << (8 - pendingBits));
}

uint8_t DenseArray::extractByte(uint64_t bitPosition) const
{
    const uint64_t byte = bitPosition / 8;
    const unsigned shift = static_cast<unsigned>(bitPosition % 8);
    const unsigned high = byte < numBytes ? data[byte] : 0;
    const unsigned low = byte + 1 < numBytes ? data[byte + 1] : 0;
    // Position 12 takes the low 4 bits of byte 1 and the high 4 bits of byte 2. With shift 0 the
    // second byte is shifted out entirely.
    return static_cast<uint8_t>(high << shift | low >> (8 - shift));
}

std::unique_ptr<uint8_t[]> DenseArray::allocateZeroed(uint64_t size)
{
    if (size == 0)
        return nullptr;
    return std::make_unique<uint8_t[]>(size);
}

void DenseArray::writeEntry(uint8_t* bytes, uint8_t width, uint64_t index, uint32_t value)
{
    if (width == 0)
        return;
    const EntryWindow window(width, index);
    uint64_t bits = 0;
    for (unsigned i = 0; i < window.byteSpan; ++i)
        bits = bits << 8 | bytes[window.firstByte + i];
    // The mask covers just this entry within the window, so neighbours sharing its first or last
    // byte are written back unchanged.
    const uint64_t mask = widthMask(width) << window.lowBits;
    bits = (bits & ~mask) | ((uint64_t { value } << window.lowBits) & mask);
    // Bytes go back last to first, because each step takes the lowest 8 bits and then shifts them
    // away.
    for (unsigned i = window.byteSpan; i-- > 0; bits >>= 8)
        bytes[window.firstByte + i] = static_cast<uint8_t>(bits);
}

void SerialCodec<DenseArray>::encode(std::vector<uint8_t>& out, const DenseArray& array)
{
    serializeInto(out, array.bitsPerEntry, array.numEntries);
    out.insert(out.end(), array.data.get(), array.data.get() + array.numBytes);
}

size_t SerialCodec<DenseArray>::decode(const uint8_t* data, size_t length, DenseArray& array)
{
    uint8_t bitsPerEntry = 0;
    uint32_t numEntries = 0;
    if (deserialize(data, length, bitsPerEntry, numEntries) != 5 || bitsPerEntry > maxBitsPerEntry)
        return 0;
    const uint64_t numBytes = DenseArray::byteCount(bitsPerEntry, numEntries);
    // The header check has established that length is at least 5, so the subtraction cannot wrap.
    if (length - 5 < numBytes)
        return 0;
    array.clear(bitsPerEntry, numEntries);
    if (numBytes)
        std::memcpy(array.data.get(), data + 5, numBytes);
    return 5 + numBytes;
}

} // namespace quarrytide
