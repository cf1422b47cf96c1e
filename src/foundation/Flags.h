#pragma once
// A set of enumeration values kept as bits of one unsigned word: value v is bit v, taken modulo
// the word's width. Permission sets and data channel sets are such words, and they are stored
// and sent as the plain word.

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace quarrytide {

template <typename Enum, std::unsigned_integral Storage = unsigned long> class Flags {
public:
    static_assert(std::is_enum_v<Enum>);
    static constexpr int numBits = std::numeric_limits<Storage>::digits;

    constexpr Flags() = default;
    constexpr explicit Flags(Storage bits)
        : bits(bits)
    {
    }

    static constexpr Flags all() { return Flags(std::numeric_limits<Storage>::max()); }

    constexpr bool test(Enum value) const { return (bits & mask(value)) != 0; }
    constexpr void set(Enum value) { bits |= mask(value); }
    constexpr void reset(Enum value) { bits &= static_cast<Storage>(~mask(value)); }

    constexpr Storage getBits() const { return bits; }
    constexpr void setBits(Storage newBits) { bits = newBits; }

    constexpr bool operator==(const Flags&) const = default;

private:
    static constexpr Storage mask(Enum value)
    {
        const auto index = static_cast<std::make_unsigned_t<std::underlying_type_t<Enum>>>(value) % numBits;
        return static_cast<Storage>(Storage(1) << index);
    }

    Storage bits = 0;
};

} // namespace quarrytide
