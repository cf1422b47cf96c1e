/*
 * Implements the codecs that need no template parameter, building the larger ones on the integer
 * and array codecs. Each decode method of a codec checks its input before it writes the value, so
 * a refused input leaves that value as it was. Success always returns at least 1, which keeps 0
 * free to mean failure even for an empty string or byte vector.
 */
#include "storage/Serialization.h"

namespace quarrytide {

void SerialCodec<bool>::encode(std::vector<uint8_t>& out, const bool& value) { out.push_back(value ? 1 : 0); }

size_t SerialCodec<bool>::decode(const uint8_t* data, size_t length, bool& value)
{
    if (length == 0)
        return 0;
    value = data[0] != 0;
    return 1;
}

void SerialCodec<std::string>::encode(std::vector<uint8_t>& out, const std::string& value)
{
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
}

size_t SerialCodec<std::string>::decode(const uint8_t* data, size_t length, std::string& value)
{
    if (length == 0)
        return 0;
    // The search stops at length, so text without a terminator is refused rather than read past
    // the input. The terminator counts as used: "ab" takes 3 bytes and an empty text takes 1.
    const void* terminator = std::memchr(data, 0, length);
    if (!terminator)
        return 0;
    const size_t textLength = static_cast<const uint8_t*>(terminator) - data;
    value.assign(reinterpret_cast<const char*>(data), textLength);
    return textLength + 1;
}

namespace serialDetail {
void encodeCount(std::vector<uint8_t>& out, size_t count)
{
    IntSerialCodec<uint32_t>::encode(out, static_cast<uint32_t>(count));
}

bool decodeCount(const uint8_t* data, size_t length, uint32_t& count)
{
    // The length check comes first: with fewer than 4 bytes, count is not filled in and must not
    // be tested. When bit 31 is set, count has been written although the result is false.
    return IntSerialCodec<uint32_t>::decode(data, length, count) && (count & 0x80000000u) == 0;
}
} // namespace serialDetail

void SerialCodec<std::vector<uint8_t>>::encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& value)
{
    serialDetail::encodeCount(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

size_t SerialCodec<std::vector<uint8_t>>::decode(const uint8_t* data, size_t length, std::vector<uint8_t>& value)
{
    uint32_t count = 0;
    // decodeCount succeeds only with 4 bytes present, so length - 4 cannot wrap. Comparing before
    // the assignment keeps an oversized count from causing an allocation or a read past the input.
    if (!serialDetail::decodeCount(data, length, count) || length - 4 < count)
        return 0;
    value.assign(data + 4, data + 4 + count);
    return 4 + static_cast<size_t>(count);
}

void SerialCodec<Side>::encode(std::vector<uint8_t>& out, const Side& side)
{
    IntSerialCodec<int32_t>::encode(out, side.value);
}

size_t SerialCodec<Side>::decode(const uint8_t* data, size_t length, Side& side)
{
    int32_t value = 0;
    // The number goes to a local first, so 6 or -1 is rejected without reaching side.
    if (!IntSerialCodec<int32_t>::decode(data, length, value) || value < 0 || value > 5)
        return 0;
    side.value = value;
    return 4;
}

void SerialCodec<UniqueID>::encode(std::vector<uint8_t>& out, const UniqueID& id)
{
    SerialCodec<std::array<uint8_t, 16>>::encode(out, id.bytes);
}

size_t SerialCodec<UniqueID>::decode(const uint8_t* data, size_t length, UniqueID& id)
{
    return SerialCodec<std::array<uint8_t, 16>>::decode(data, length, id.bytes);
}

void SerialCodec<Version>::encode(std::vector<uint8_t>& out, const Version& version)
{
    // Each member is written by the codec of its own type, so the fixed 3 bytes in decode hold
    // only while all three are one byte wide.
    serializeInto(out, version.major, version.minor, version.patch);
}

size_t SerialCodec<Version>::decode(const uint8_t* data, size_t length, Version& version)
{
    if (length < 3)
        return 0;
    version = Version { data[0], data[1], data[2] };
    return 3;
}

} // namespace quarrytide
