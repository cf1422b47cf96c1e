#pragma once
// The one binary encoding of every record stored in a world file or sent in a message. Values
// are appended to a byte vector with no tags, padding or version; a decoder reads one value
// from (data, length) and returns the bytes it used, 0 for malformed input, and never reads
// past length. Record types bring their own SerialCodec specialisation built from these rules.
//
// Decoders are fed outside bytes: they never size an allocation by a count read from the
// input beyond what the remaining bytes could hold.

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <glm/fwd.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/Side.h"
#include "foundation/UniqueID.h"
#include "foundation/Version.h"

namespace quarrytide {

// The codec of one value: static encode(out, value) appends the value's bytes; static
// decode(data, length, value) fills value and returns the bytes used, or 0.
template <typename T> struct SerialCodec;

template <typename Last> size_t deserialize(const uint8_t* data, size_t length, Last& last);
template <typename First, typename Second, typename... Rest>
size_t deserialize(const uint8_t* data, size_t length, First& first, Second& second, Rest&... rest);

// Integers of 1, 2, 4 or 8 bytes, least significant byte first (two's complement for signed
// types), independent of the host's byte order and of the input's alignment.
template <typename T> struct IntSerialCodec {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    using Bits = std::make_unsigned_t<T>;

    static void encode(std::vector<uint8_t>& out, const T& value)
    {
        uint8_t bytes[sizeof(T)];
        encodeAt(bytes, value);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }

    // Writes the sizeof(T) bytes of the value at out.
    static void encodeAt(uint8_t* out, const T& value)
    {
        const Bits bits = static_cast<Bits>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }

    static size_t decode(const uint8_t* data, size_t length, T& value)
    {
        if (length < sizeof(T))
            return 0;
        Bits bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<Bits>(static_cast<Bits>(data[i]) << (8 * i));
        value = static_cast<T>(bits);
        return sizeof(T);
    }
};

template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct SerialCodec<T> : IntSerialCodec<T> {
};

// Enumerations are stored as their underlying integer.
template <typename T>
requires std::is_enum_v<T>
struct SerialCodec<T> {
    using Underlying = std::underlying_type_t<T>;

    static void encode(std::vector<uint8_t>& out, const T& value)
    {
        IntSerialCodec<Underlying>::encode(out, static_cast<Underlying>(value));
    }

    static size_t decode(const uint8_t* data, size_t length, T& value)
    {
        Underlying raw {};
        const size_t used = IntSerialCodec<Underlying>::decode(data, length, raw);
        if (used)
            value = static_cast<T>(raw);
        return used;
    }
};

// One byte, 0 or 1; any nonzero byte decodes as true.
template <> struct SerialCodec<bool> {
    static void encode(std::vector<uint8_t>& out, const bool& value);
    static size_t decode(const uint8_t* data, size_t length, bool& value);
};

namespace serialDetail {
// Floating-point values travel as their IEEE 754 bit patterns, through the integer rule.
template <typename Float, typename Bits> struct BitPatternCodec {
    static_assert(sizeof(Float) == sizeof(Bits));

    static void encode(std::vector<uint8_t>& out, const Float& value)
    {
        IntSerialCodec<Bits>::encode(out, std::bit_cast<Bits>(value));
    }

    static size_t decode(const uint8_t* data, size_t length, Float& value)
    {
        Bits bits = 0;
        const size_t used = IntSerialCodec<Bits>::decode(data, length, bits);
        if (used)
            value = std::bit_cast<Float>(bits);
        return used;
    }
};
} // namespace serialDetail

template <> struct SerialCodec<float> : serialDetail::BitPatternCodec<float, uint32_t> {
};
template <> struct SerialCodec<double> : serialDetail::BitPatternCodec<double, uint64_t> {
};

// The text's bytes and one 0x00. The text must not hold a 0x00 itself: it would end it.
template <> struct SerialCodec<std::string> {
    static void encode(std::vector<uint8_t>& out, const std::string& value);
    // The text is everything before the first 0x00; with none in the input, 0 and value kept.
    static size_t decode(const uint8_t* data, size_t length, std::string& value);
};

namespace serialDetail {
// Appends a container's element count (which must be below 2^31) as an unsigned 32-bit integer.
void encodeCount(std::vector<uint8_t>& out, size_t count);

// Reads a container's element count: false for fewer than 4 bytes or a count with bit 31 set.
bool decodeCount(const uint8_t* data, size_t length, uint32_t& count);

// How many elements of a given in-memory size to reserve for an announced count: never more
// than the bytes behind the count could hold, since every element uses at least one byte.
inline size_t boundedReservation(uint32_t count, size_t bytesLeft, size_t elementSize)
{
    return std::min<size_t>(count, bytesLeft / std::max<size_t>(elementSize, 1));
}
} // namespace serialDetail

// Vectors: a 32-bit count, then the elements. A failed decode leaves the vector as it was.
template <typename T, typename Allocator> struct SerialCodec<std::vector<T, Allocator>> {
    static void encode(std::vector<uint8_t>& out, const std::vector<T, Allocator>& values)
    {
        serialDetail::encodeCount(out, values.size());
        for (const T& element : values)
            SerialCodec<T>::encode(out, element);
    }

    static size_t decode(const uint8_t* data, size_t length, std::vector<T, Allocator>& values)
    {
        uint32_t count = 0;
        if (!serialDetail::decodeCount(data, length, count))
            return 0;
        size_t used = 4;
        std::vector<T, Allocator> decoded(values.get_allocator());
        decoded.reserve(serialDetail::boundedReservation(count, length - used, sizeof(T)));
        for (uint32_t i = 0; i < count; ++i) {
            T element {};
            const size_t elementBytes = SerialCodec<T>::decode(data + used, length - used, element);
            if (!elementBytes)
                return 0;
            used += elementBytes;
            decoded.push_back(std::move(element));
        }
        values = std::move(decoded);
        return used;
    }
};

// Byte vectors follow the vector rule; their bytes are copied in one piece.
template <> struct SerialCodec<std::vector<uint8_t>> {
    static void encode(std::vector<uint8_t>& out, const std::vector<uint8_t>& value);
    static size_t decode(const uint8_t* data, size_t length, std::vector<uint8_t>& value);
};

// Lists: the vector's layout. After the count is accepted the list is emptied and each element
// appended as it decodes, so a failure leaves the elements decoded before it.
template <typename T, typename Allocator> struct SerialCodec<std::list<T, Allocator>> {
    static void encode(std::vector<uint8_t>& out, const std::list<T, Allocator>& values)
    {
        serialDetail::encodeCount(out, values.size());
        for (const T& element : values)
            SerialCodec<T>::encode(out, element);
    }

    static size_t decode(const uint8_t* data, size_t length, std::list<T, Allocator>& values)
    {
        uint32_t count = 0;
        if (!serialDetail::decodeCount(data, length, count))
            return 0;
        values.clear();
        size_t used = 4;
        for (uint32_t i = 0; i < count; ++i) {
            T element {};
            const size_t elementBytes = SerialCodec<T>::decode(data + used, length - used, element);
            if (!elementBytes)
                return 0;
            used += elementBytes;
            values.push_back(std::move(element));
        }
        return used;
    }
};

namespace serialDetail {
// Maps: a 32-bit count, then each key followed by its value in the map's iteration order.
// Decoding assigns into what the map holds already; a failure keeps the entries decoded before.
template <typename Map> struct MapCodec {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;

    static void encode(std::vector<uint8_t>& out, const Map& map)
    {
        encodeCount(out, map.size());
        for (const auto& [key, value] : map) {
            SerialCodec<Key>::encode(out, key);
            SerialCodec<Value>::encode(out, value);
        }
    }

    static size_t decode(const uint8_t* data, size_t length, Map& map)
    {
        if (length < 4)
            return 0;
        uint32_t count = 0;
        IntSerialCodec<uint32_t>::decode(data, length, count);
        size_t used = 4;
        for (uint32_t i = 0; i < count; ++i) {
            Key key {};
            Value value {};
            const size_t entryBytes = deserialize(data + used, length - used, key, value);
            if (!entryBytes)
                return 0;
            used += entryBytes;
            map.insert_or_assign(std::move(key), std::move(value));
        }
        return used;
    }
};
} // namespace serialDetail

template <typename Key, typename Value, typename Compare, typename Allocator>
struct SerialCodec<std::map<Key, Value, Compare, Allocator>>
    : serialDetail::MapCodec<std::map<Key, Value, Compare, Allocator>> {
};

template <typename Key, typename Value, typename Hash, typename Equal, typename Allocator>
struct SerialCodec<std::unordered_map<Key, Value, Hash, Equal, Allocator>>
    : serialDetail::MapCodec<std::unordered_map<Key, Value, Hash, Equal, Allocator>> {
};

// Optionals: 0x00 when empty; 0xFF and the value when present. Any other tag fails.
template <typename T> struct SerialCodec<std::optional<T>> {
    static constexpr uint8_t emptyTag = 0x00;
    static constexpr uint8_t presentTag = 0xFF;

    static void encode(std::vector<uint8_t>& out, const std::optional<T>& value)
    {
        if (!value) {
            out.push_back(emptyTag);
            return;
        }
        out.push_back(presentTag);
        SerialCodec<T>::encode(out, *value);
    }

    static size_t decode(const uint8_t* data, size_t length, std::optional<T>& value)
    {
        if (length == 0)
            return 0;
        if (data[0] == emptyTag) {
            value.reset();
            return 1;
        }
        if (data[0] != presentTag)
            return 0;
        T inner {};
        const size_t innerBytes = SerialCodec<T>::decode(data + 1, length - 1, inner);
        if (!innerBytes)
            return 0;
        value = std::move(inner);
        return 1 + innerBytes;
    }
};

// Fixed-size arrays: the elements in order, no count.
template <typename T, size_t N> struct SerialCodec<std::array<T, N>> {
    static_assert(N > 0, "an empty array has no encoding that could decode successfully");

    static void encode(std::vector<uint8_t>& out, const std::array<T, N>& values)
    {
        if constexpr (std::is_same_v<T, uint8_t>) {
            out.insert(out.end(), values.begin(), values.end());
        } else {
            for (const T& element : values)
                SerialCodec<T>::encode(out, element);
        }
    }

    static size_t decode(const uint8_t* data, size_t length, std::array<T, N>& values)
    {
        if constexpr (std::is_same_v<T, uint8_t>) {
            if (length < N)
                return 0;
            std::memcpy(values.data(), data, N);
            return N;
        } else {
            size_t used = 0;
            for (T& element : values) {
                const size_t elementBytes = SerialCodec<T>::decode(data + used, length - used, element);
                if (!elementBytes)
                    return 0;
                used += elementBytes;
            }
            return used;
        }
    }
};

// Bit sets: (N + 7) / 8 bytes, bit i in byte i / 8 at bit i % 8. Decoding sets exactly the
// bits found; bits of the last byte beyond N are ignored.
template <size_t N> struct SerialCodec<std::bitset<N>> {
    static_assert(N > 0, "an empty bit set has no encoding that could decode successfully");
    static constexpr size_t numBytes = (N + 7) / 8;

    static void encode(std::vector<uint8_t>& out, const std::bitset<N>& bits)
    {
        std::array<uint8_t, numBytes> bytes {};
        for (size_t i = 0; i < N; ++i) {
            if (bits[i])
                bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    static size_t decode(const uint8_t* data, size_t length, std::bitset<N>& bits)
    {
        std::array<uint8_t, numBytes> bytes;
        const size_t used = SerialCodec<std::array<uint8_t, numBytes>>::decode(data, length, bytes);
        if (!used)
            return 0;
        for (size_t i = 0; i < N; ++i)
            bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
        return used;
    }
};

// glm vectors: the components in order x, y, z, w.
template <glm::length_t L, typename T, glm::qualifier Q> struct SerialCodec<glm::vec<L, T, Q>> {
    static void encode(std::vector<uint8_t>& out, const glm::vec<L, T, Q>& vector)
    {
        for (glm::length_t i = 0; i < L; ++i)
            SerialCodec<T>::encode(out, vector[i]);
    }

    static size_t decode(const uint8_t* data, size_t length, glm::vec<L, T, Q>& vector)
    {
        size_t used = 0;
        for (glm::length_t i = 0; i < L; ++i) {
            const size_t componentBytes = SerialCodec<T>::decode(data + used, length - used, vector[i]);
            if (!componentBytes)
                return 0;
            used += componentBytes;
        }
        return used;
    }
};

// Bounding boxes: the corners' coordinates in member order (min, then max).
template <typename T> struct SerialCodec<BoundingBox<T>> {
    static void encode(std::vector<uint8_t>& out, const BoundingBox<T>& box)
    {
        SerialCodec<glm::vec<3, T>>::encode(out, box.min);
        SerialCodec<glm::vec<3, T>>::encode(out, box.max);
    }

    static size_t decode(const uint8_t* data, size_t length, BoundingBox<T>& box)
    {
        return deserialize(data, length, box.min, box.max);
    }
};

// A side is a signed 32-bit integer. Decoding refuses values outside 0 to 5, which every user
// of a side would take as an index into a table of six.
template <> struct SerialCodec<Side> {
    static void encode(std::vector<uint8_t>& out, const Side& side);
    static size_t decode(const uint8_t* data, size_t length, Side& side);
};

// The 16 bytes as they are.
template <> struct SerialCodec<UniqueID> {
    static void encode(std::vector<uint8_t>& out, const UniqueID& id);
    static size_t decode(const uint8_t* data, size_t length, UniqueID& id);
};

// Three bytes: major, minor, patch.
template <> struct SerialCodec<Version> {
    static void encode(std::vector<uint8_t>& out, const Version& version);
    static size_t decode(const uint8_t* data, size_t length, Version& version);
};

// Appends the encodings of the values in argument order: exactly the concatenation of their
// single encodings.
template <typename... Values> void serializeInto(std::vector<uint8_t>& out, const Values&... values)
{
    (SerialCodec<Values>::encode(out, values), ...);
}

// The bytes that serializeInto would append to an empty vector.
template <typename... Values> std::vector<uint8_t> serialize(const Values&... values)
{
    std::vector<uint8_t> out;
    serializeInto(out, values...);
    return out;
}

// Decodes the values in order from consecutive parts of the input and returns the bytes they
// used, or 0 when any value fails or the input ends before the last value begins. Bytes after
// the last value are allowed and not counted. After a failure the values decoded before the
// failing one hold their new contents.
template <typename Last> size_t deserialize(const uint8_t* data, size_t length, Last& last)
{
    return SerialCodec<Last>::decode(data, length, last);
}

template <typename First, typename Second, typename... Rest>
size_t deserialize(const uint8_t* data, size_t length, First& first, Second& second, Rest&... rest)
{
    const size_t used = SerialCodec<First>::decode(data, length, first);
    if (!used || used >= length)
        return 0;
    const size_t restBytes = deserialize(data + used, length - used, second, rest...);
    return restBytes ? used + restBytes : 0;
}

} // namespace quarrytide
