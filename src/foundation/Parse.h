#pragma once
// Splitting of typed command lines into tokens, and conversion of the tokens into the typed
// arguments of a command.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarrytide {

namespace Parse {

// Splits at white space outside quotes. Single or double quotes group text and are dropped;
// a backslash makes the next byte ordinary. Empty tokens never appear.
std::vector<std::string> tokenize(const std::string& line);

// Each conversion writes out only on success.
bool fromString(const std::string& token, std::string& out);
// A whole decimal 32-bit integer with optional sign; trailing bytes and overflow fail.
bool fromString(const std::string& token, int32_t& out);
// "on", "yes", "true" and "off", "no", "false", exactly.
bool fromString(const std::string& token, bool& out);

// True when the tokens in [begin, end) fill the outs exactly, one token each. An optional out
// may be left out when the tokens run out. Outs filled before a failure keep their values.
template <typename Iterator> bool fromTokens(Iterator begin, Iterator end) { return begin == end; }

template <typename Iterator, typename T, typename... Rest>
bool fromTokens(Iterator begin, Iterator end, std::optional<T>& out, Rest&... rest);

template <typename Iterator, typename T, typename... Rest>
bool fromTokens(Iterator begin, Iterator end, T& out, Rest&... rest)
{
    if (begin == end || !fromString(*begin, out))
        return false;
    return fromTokens(std::next(begin), end, rest...);
}

template <typename Iterator, typename T, typename... Rest>
bool fromTokens(Iterator begin, Iterator end, std::optional<T>& out, Rest&... rest)
{
    if (begin == end) {
        out.reset();
        return true;
    }
    T value {};
    if (!fromString(*begin, value))
        return false;
    out = std::move(value);
    return fromTokens(std::next(begin), end, rest...);
}

} // namespace Parse

} // namespace quarrytide
