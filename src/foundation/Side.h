#pragma once
// The six faces of a block. Their values fix the neighbour directions everywhere: the axis of a
// side is value >> 1, odd values face the positive direction of that axis, and the opposite side
// is value ^ 1. Every loop over the six sides walks Side::all.

#include <array>
#include <cstdint>
#include <ostream>

namespace quarrytide {

struct Side {
    int32_t value;

    static const Side West; // -x
    static const Side East; // +x
    static const Side South; // -y
    static const Side North; // +y
    static const Side Bottom; // -z
    static const Side Top; // +z

    static const std::array<Side, 6> all;
    static const std::array<Side, 2> allX;
    static const std::array<Side, 2> allY;
    static const std::array<Side, 2> allZ;

    // 0 for x, 1 for y, 2 for z.
    constexpr int axis() const { return value >> 1; }
    constexpr bool isPositive() const { return (value & 1) != 0; }
    constexpr Side opposite() const { return Side { value ^ 1 }; }

    // "West", "East", "South", "North", "Bottom" or "Top". The value must be 0 to 5.
    const char* name() const;

    constexpr bool operator==(const Side&) const = default;
};

inline constexpr Side Side::West { 0 };
inline constexpr Side Side::East { 1 };
inline constexpr Side Side::South { 2 };
inline constexpr Side Side::North { 3 };
inline constexpr Side Side::Bottom { 4 };
inline constexpr Side Side::Top { 5 };

inline constexpr std::array<Side, 6> Side::all { West, East, South, North, Bottom, Top };
inline constexpr std::array<Side, 2> Side::allX { West, East };
inline constexpr std::array<Side, 2> Side::allY { South, North };
inline constexpr std::array<Side, 2> Side::allZ { Bottom, Top };

// Writes the side's name. The value must be 0 to 5.
std::ostream& operator<<(std::ostream& stream, Side side);

} // namespace quarrytide
