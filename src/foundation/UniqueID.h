#pragma once
// A random 16-byte id of a world or a dump directory, printed in the standard UUID text form.

#include <array>
#include <cstdint>
#include <ostream>

namespace quarrytide {

struct UniqueID {
    std::array<uint8_t, 16> bytes {};

    // A fresh random (version 4) id.
    static UniqueID generate();

    bool operator==(const UniqueID&) const = default;
};

// 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::ostream& operator<<(std::ostream& stream, const UniqueID& id);

} // namespace quarrytide
