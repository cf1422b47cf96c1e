/*
 * Cuts a command line into tokens in one pass and converts single tokens to typed values. The type
 * of out picks the fromString overload, which is how the fromTokens templates reach the right
 * conversion for each argument.
 */
#include "foundation/Parse.h"

#include <sstream>

namespace quarrytide {

namespace Parse {

namespace {
bool isWhiteSpace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}
} // namespace

// Quotes join text rather than end a token: say "a b"c gives say and a bc. An unclosed quote runs
// to the end of the line, and a lone backslash there is dropped.
std::vector<std::string> tokenize(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string token;
    bool escaped = false;
    char quote = 0;
    for (const char byte : line) {
        // Tested first, so an escaped quote, space or backslash is plain text, inside quotes too.
        if (escaped) {
            token += byte;
            escaped = false;
            continue;
        }
        if (byte == '"' || byte == '\'') {
            if (quote == 0)
                quote = byte;
            else if (quote == byte)
                quote = 0;
            else
                token += byte;
            continue;
        }
        if (byte == '\\') {
            escaped = true;
            continue;
        }
        if (isWhiteSpace(byte) && quote == 0) {
            if (!token.empty())
                tokens.push_back(std::move(token));
            // A moved-from string has no guaranteed content, so it is emptied explicitly.
            token.clear();
            continue;
        }
        token += byte;
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

bool fromString(const std::string& token, std::string& out)
{
    out = token;
    return true;
}

bool fromString(const std::string& token, int32_t& out)
{
    if (token.empty())
        return false;
    std::istringstream stream(token);
    int32_t value = 0;
    stream >> value;
    // Overflow sets fail; 12x leaves the stream short of its end and is refused.
    if (stream.fail() || !stream.eof())
        return false;
    out = value;
    return true;
}

bool fromString(const std::string& token, bool& out)
{
    if (token == "on" || token == "yes" || token == "true") {
        out = true;
        return true;
    }
    if (token == "off" || token == "no" || token == "false") {
        out = false;
        return true;
    }
    return false;
}

} // namespace Parse

} // namespace quarrytide
