/*
 * Reads a bitmap font from a sheet image and a text definition, then walks texts to place or
 * measure their glyphs. Loading fills sheetBitmap first, because applyDefinition checks the glyphs
 * against its size. Each definition line goes to the two statement parsers, which fill glyphHeight
 * and glyphs. layoutText looks glyphs up through glyphFor, so a font must be loaded before a text
 * with glyphs is laid out.
 */
#include "render/Font.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "render/MaterialLoading.h"

namespace quarrytide {

Font Font::generic;

namespace {
constexpr uint64_t replacementCharacter = 0xFFFD;
// Replaces each code point of a masked text; a font lacking it falls back to U+FFFD in glyphFor.
constexpr uint64_t maskCharacter = 0x25CF;
constexpr uint64_t largestCodePoint = 0x10FFFF;
constexpr char escapeByte = 7;

// Gives nothing outside 32 bits: 2147483648 fits the long long but fails the INT32_MAX comparison.
// An empty string would read as 0, so callers pass only digits that run() found.
std::optional<int32_t> decimal32(const std::string& digits)
{
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<uint64_t> hexadecimal64(const std::string& digits)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

// A cursor over one line that matches the statements' fixed patterns piece by piece; each
// piece's digits are taken greedily, and since no piece is followed by a digit of its own kind
// this finds what a regular-expression search of the same pattern finds.
class StatementMatcher {
public:
    StatementMatcher(const std::string& line, size_t start)
        : line(line)
        , position(start)
    {
    }
    // Moves the cursor only on a match. The position stays within the line's length, as compare
    // throws for a start beyond it.
    bool literal(const char* text)
    {
        const size_t length = std::strlen(text);
        if (line.compare(position, length, text) != 0)
            return false;
        position += length;
        return true;
    }
    // One or more characters of the kind; their text goes to digits.
    bool run(bool hexadecimal, std::string& digits)
    {
        const size_t start = position;
        // The casts matter for bytes above 127: a negative char is not a valid argument to these
        // functions.
        while (position < line.size()
            && (hexadecimal ? std::isxdigit(static_cast<unsigned char>(line[position]))
                            : std::isdigit(static_cast<unsigned char>(line[position]))))
            ++position;
        digits = line.substr(start, position - start);
        return position > start;
    }

private:
    const std::string& line;
    size_t position;
};

// Tries the statement at every place its keyword occurs, leftmost first.
template <typename Attempt> bool searchStatement(const std::string& line, const char* keyword, Attempt attempt)
{
    // A failed attempt resumes one character further on with a new matcher: in "range x range
    // 41..43 at 10,0 width=5" the first keyword fails at the x and the second succeeds.
    for (size_t start = line.find(keyword); start != std::string::npos; start = line.find(keyword, start + 1)) {
        StatementMatcher matcher(line, start);
        if (matcher.literal(keyword) && attempt(matcher))
            return true;
    }
    return false;
}

// One escape channel, read the way a base-16 text-to-integer conversion reads it.
std::optional<float> escapeChannel(const std::string& pair)
{
    char* end = nullptr;
    const long value = std::strtol(pair.c_str(), &end, 16);
    // Only a pair that does not start with a number gives nothing: "80" reads as 128, about 0.502,
    // and "4x" reads as 4.
    if (end == pair.c_str())
        return std::nullopt;
    return static_cast<float>(value) / 255.0f;
}
} // namespace

Font::Font()
    : sheet("sheet", 0)
    , sheetBitmap({ 1, 1 }, nullptr)
{
}

// True means that the statement was recognised, not that its number was usable, so the caller must
// look at error too. A bad number leaves glyphHeight as it was.
bool Font::tryParseGlyphHeightStatement(const std::string& line, std::string& error)
{
    // The pattern: glyphHeight (\d+)
    std::string digits;
    if (!searchStatement(line, "glyphHeight ", [&](StatementMatcher& matcher) { return matcher.run(false, digits); }))
        return false;
    const std::optional<int32_t> height = decimal32(digits);
    if (!height) {
        error = formatString("Invalid glyph height: '$+'", line);
        return true;
    }
    glyphHeight = *height;
    return true;
}

bool Font::tryParseRangeStatement(const std::string& line, std::string& error)
{
    // The pattern: range ([0-9a-fA-F]+)\.\.([0-9a-fA-F]+) at (\d+),(\d+) width=(\d+)
    std::string parts[5];
    const bool found = searchStatement(line, "range ", [&](StatementMatcher& matcher) {
        return matcher.run(true, parts[0]) && matcher.literal("..") && matcher.run(true, parts[1])
            && matcher.literal(" at ") && matcher.run(false, parts[2]) && matcher.literal(",")
            && matcher.run(false, parts[3]) && matcher.literal(" width=") && matcher.run(false, parts[4]);
    });
    if (!found)
        return false;
    const std::optional<uint64_t> first = hexadecimal64(parts[0]);
    const std::optional<uint64_t> last = hexadecimal64(parts[1]);
    const std::optional<int32_t> x = decimal32(parts[2]);
    const std::optional<int32_t> y = decimal32(parts[3]);
    const std::optional<int32_t> width = decimal32(parts[4]);
    // Code points end at U+10FFFF; the bound also keeps the inclusive walk finite.
    if (!first || !last || !x || !y || !width || *first > largestCodePoint || *last > largestCodePoint) {
        error = formatString("Invalid values in this line: '$+'", line);
        return true;
    }
    // Glyphs of a range lie side by side without a gap: "range 41..43 at 10,0 width=5" puts 0x41
    // at x 10, 0x42 at 15 and 0x43 at 20. A later range replaces glyphs of an earlier one, and a
    // range whose first exceeds its last adds none.
    for (uint64_t codePoint = *first; codePoint <= *last; ++codePoint) {
        // Positions are worked out in 64 bits; one past the 32-bit range is caught by the sheet
        // check after the whole file.
        const int64_t glyphX = int64_t { *x } + static_cast<int64_t>(codePoint - *first) * *width;
        // INT32_MAX doubles as the mark of a position that did not fit; applyDefinition rejects it
        // whatever the sheet's width.
        const int32_t storedX = glyphX > INT32_MAX ? INT32_MAX : static_cast<int32_t>(glyphX);
        glyphs[codePoint] = Glyph { storedX, *y, *width };
    }
    return true;
}

// Adds to the glyphs already present, and lines applied before a bad one stay applied.
std::optional<std::string> Font::applyDefinition(const std::string& contents, const std::string& path)
{
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string error;
        if (!tryParseGlyphHeightStatement(line, error) && !tryParseRangeStatement(line, error))
            return formatString("Failed to parse the following line in '$+': '$+'", path, line);
        if (!error.empty())
            return error;
    }
    // Every glyph must lie inside the sheet, at the final glyph height, or drawing and the text
    // sprites would read past its pixels.
    const glm::uvec2 size = sheetBitmap.getSize();
    // The map has no fixed order, so the lowest offending code point is kept to make the message
    // repeatable.
    std::optional<uint64_t> outside;
    for (const auto& [codePoint, glyph] : glyphs) {
        // Sums are taken in 64 bits so that they cannot wrap. On a sheet 256 pixels wide, a glyph
        // of width 6 fits at x 250 but not at 251.
        const bool inside = glyph.x >= 0 && glyph.y >= 0 && glyph.width >= 0 && glyphHeight >= 0
            && int64_t { glyph.x } + glyph.width <= int64_t { size.x }
            && int64_t { glyph.y } + glyphHeight <= int64_t { size.y } && glyph.x != INT32_MAX;
        if (!inside && (!outside || codePoint < *outside))
            outside = codePoint;
    }
    if (outside)
        return formatString("The glyph of code point $+ in '$+' does not lie inside the sheet of $+ x $+ pixels",
            *outside, path, size.x, size.y);
    return std::nullopt;
}

void Font::load(GraphicsContext& context, const char* name, std::atomic<uint32_t>& progress)
{
    const std::string sheetPath = readFiles(name);
    loadMaterialFile(context, sheet, sheetPath, progress);
}

std::string Font::readFiles(const char* name)
{
    Log::debug(formatString("Loading font '$+'...", name));
    const std::string sheetPath = formatString("$+/fonts/$+.png", envVars.assetsDir, name);
    const std::string definitionPath = formatString("$+/fonts/$+.def", envVars.assetsDir, name);
    std::optional<Bitmap> bitmap = Bitmap::fromFile(sheetPath);
    if (!bitmap)
        crash(formatString("Failed to read font sheet bitmap from '$+'", sheetPath));
    sheetBitmap = std::move(*bitmap);
    // A load replaces the font: glyphs of an earlier sheet may lie outside this one.
    glyphs.clear();
    // Without this, a definition that has no glyphHeight statement would keep the height of the
    // font before it.
    glyphHeight = 0;
    std::vector<uint8_t> contents;
    switch (readFileWithin(definitionPath, maxDefinitionFileBytes, contents)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::Failed:
        crash(formatString("Failed to open font definition file '$+'", definitionPath));
    case FileReadResult::TooLarge:
        crash(formatString("The font definition file '$+' is larger than $+ KiB, more than any font's definition takes",
            definitionPath, maxDefinitionFileBytes >> 10));
    case FileReadResult::NotRegular:
        crash(formatString("The font definition file '$+' $+", definitionPath, notRegularFileText));
    }
    if (const std::optional<std::string> error
        = applyDefinition(std::string(contents.begin(), contents.end()), definitionPath))
        crash(*error);
    return sheetPath;
}

// The reference points into glyphs, so it must not be kept across a load, which clears them.
const Font::Glyph& Font::glyphFor(uint64_t codePoint) const
{
    if (const auto found = glyphs.find(codePoint); found != glyphs.end())
        return found->second;
    if (const auto replacement = glyphs.find(replacementCharacter); replacement != glyphs.end())
        return replacement->second;
    crash("This font is missing the 'invalid' character, and an invalid character was encountered!");
}

// Either callback may be empty, which is how a text is measured without drawing. With glyphHeight
// 8, widths 5 and 3 put the pens at 0 and 6 and give a size of 9 x 8: the one-pixel gap after the
// last glyph is not counted. An empty text is 0 wide and one glyph high.
glm::ivec2 layoutText(const Font& font, const std::string& text, bool masked,
    const std::function<void(const Font::Glyph&, int pen, int line)>& glyph,
    const std::function<void(glm::vec3)>& colour)
{
    glm::ivec2 size(0, font.glyphHeight);
    int pen = 0;
    int line = 0;
    uint64_t position = 0;
    while (position < text.size()) {
        if (text[position] == '\n') {
            ++position;
            // A pixel offset, not a line count. The size grows only when a glyph follows, so
            // trailing line feeds add no height.
            line += font.glyphHeight + 1;
            pen = 0;
            continue;
        }
        if (text[position] == escapeByte) {
            // The six characters and at least one more must follow; a cut escape ends the text.
            if (text.size() - position - 1 < 7)
                break;
            const std::optional<float> red = escapeChannel(text.substr(position + 1, 2));
            const std::optional<float> green = escapeChannel(text.substr(position + 3, 2));
            const std::optional<float> blue = escapeChannel(text.substr(position + 5, 2));
            // One unreadable channel turns the whole colour red, and the escape's characters are
            // still skipped.
            if (colour)
                colour(red && green && blue ? glm::vec3(*red, *green, *blue) : glm::vec3(1, 0, 0));
            position += 7;
            continue;
        }
        // Decoding moves position forward, so it is needed for masked text too: the mask appears
        // once per decoded code point, not once per byte.
        uint64_t codePoint = utf8read(text, position);
        if (masked)
            codePoint = maskCharacter;
        const Font::Glyph& found = font.glyphFor(codePoint);
        if (glyph)
            glyph(found, pen, line);
        size.x = std::max(size.x, pen + found.width);
        size.y = std::max(size.y, font.glyphHeight + line);
        pen += found.width + 1;
    }
    return size;
}

} // namespace quarrytide
