#pragma once
// The "$+" pattern language: every message, path and label built from values goes through
// formatString or formatStream. "$+" prints the next argument, "$*" the current one without
// consuming it, "$$" one '$'. After the last argument is consumed the rest of the pattern is
// copied literally; surplus arguments are dropped.

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include <glm/vec3.hpp>

namespace glm {
// Three-component vectors print as "(x, y, z)". Declared in glm's namespace so that
// argument-dependent lookup finds it from any template.
template <typename T, qualifier Q> std::ostream& operator<<(std::ostream& stream, const vec<3, T, Q>& vector)
{
    return stream << '(' << vector.x << ", " << vector.y << ", " << vector.z << ')';
}
} // namespace glm

namespace quarrytide {

namespace formatDetail {
template <typename T> void print(std::ostream& stream, const T& value) { stream << value; }

// A null text prints nothing and fails the stream, as inserting a null text would.
inline void print(std::ostream& stream, const char* text)
{
    if (!text) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream << text;
}

inline void print(std::ostream& stream, char* text) { print(stream, static_cast<const char*>(text)); }
} // namespace formatDetail

// Writes the whole pattern as one formatted insertion: no marker is interpreted.
inline void formatStream(std::ostream& stream, const char* pattern) { formatDetail::print(stream, pattern); }

// Throws the text "bad format string" when a '$' is followed by anything but '+', '*' or '$'
// while an argument is left.
template <typename First, typename... Rest>
void formatStream(std::ostream& stream, const char* pattern, const First& first, const Rest&... rest)
{
    for (;;) {
        const char* dollar = std::strchr(pattern, '$');
        if (!dollar) {
            formatStream(stream, pattern);
            return;
        }
        if (dollar != pattern)
            stream.write(pattern, dollar - pattern);
        const char marker = dollar[1];
        if (marker == '+') {
            formatDetail::print(stream, first);
            if constexpr (sizeof...(rest) == 0)
                formatStream(stream, dollar + 2);
            else
                formatStream(stream, dollar + 2, rest...);
            return;
        }
        if (marker == '*') {
            formatDetail::print(stream, first);
        } else if (marker == '$') {
            stream << '$';
        } else {
            throw "bad format string";
        }
        pattern = dollar + 2;
    }
}

template <typename... Args> std::string formatString(const char* pattern, const Args&... args)
{
    std::ostringstream stream;
    formatStream(stream, pattern, args...);
    return std::move(stream).str();
}

} // namespace quarrytide
