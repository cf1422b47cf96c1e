#pragma once
// A build version of three bytes. World files and the network greeting carry it; 0.0.0 stands
// for the absence of a version.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace quarrytide {

struct Version {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;

    static const Version ofThisBuild;

    // Parses "major.minor.patch" with formatted extraction: blanks may precede each number and
    // dot, a number may carry a sign, nothing may follow, and each number must be 0 to 255.
    // Anything else gives an empty result.
    static std::optional<Version> fromString(const std::string& text);

    explicit operator bool() const { return major != 0 || minor != 0 || patch != 0; }
    bool operator!() const { return !static_cast<bool>(*this); }

    bool operator==(const Version&) const = default;
    auto operator<=>(const Version&) const = default;
};

inline constexpr Version Version::ofThisBuild { 0, 0, 14 };

// The three numbers joined by dots.
std::ostream& operator<<(std::ostream& stream, const Version& version);

} // namespace quarrytide
