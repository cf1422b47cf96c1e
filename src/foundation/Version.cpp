/*
 * Turns a version into text and back, refusing text that does not give exactly three numbers that
 * each fit a byte.
 */
#include "foundation/Version.h"

#include <sstream>

namespace quarrytide {

std::optional<Version> Version::fromString(const std::string& text)
{
    std::istringstream stream(text);
    int numbers[3] = { 0, 0, 0 };
    char dots[2] = { 0, 0 };
    stream >> numbers[0] >> dots[0] >> numbers[1] >> dots[1] >> numbers[2];
    if (!stream || dots[0] != '.' || dots[1] != '.')
        return std::nullopt;
    if (stream.peek() != std::istringstream::traits_type::eof())
        return std::nullopt;
    // The numbers are read as ints so that 256 is seen here and refused; narrowed straight to a
    // byte it would become 0.
    for (const int number : numbers) {
        if (number < 0 || number > 255)
            return std::nullopt;
    }
    return Version { static_cast<uint8_t>(numbers[0]), static_cast<uint8_t>(numbers[1]),
        static_cast<uint8_t>(numbers[2]) };
}

std::ostream& operator<<(std::ostream& stream, const Version& version)
{
    // Streamed as they are, the bytes would print as characters.
    return stream << static_cast<int>(version.major) << '.' << static_cast<int>(version.minor) << '.'
                  << static_cast<int>(version.patch);
}

} // namespace quarrytide
