#pragma once
// The client's bitmap font: a sheet image holding the glyphs and a definition file that says
// where each code point's glyph lies on it. Text layout walks a text once for both drawing and
// measuring: line feeds, colour escapes (the byte 7 and six hexadecimal characters RRGGBB) and
// glyphs, with U+FFFD standing in for code points the font lacks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"
#include "foundation/Material.h"

namespace quarrytide {

class GraphicsContext;

class Font {
public:
    struct Glyph {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        bool operator==(const Glyph&) const = default;
    };

    // The largest definition file that is read: a font's is a few dozen lines.
    static constexpr uint64_t maxDefinitionFileBytes = uint64_t(1) << 20;

    Font();

    int32_t glyphHeight = 0;
    std::unordered_map<uint64_t, Glyph> glyphs;
    Material sheet;
    Bitmap sheetBitmap;

    // The one font of the client, loaded by the preloader as "generic".
    static Font generic;

    // Loads "<assets>/fonts/<name>.png" and "<assets>/fonts/<name>.def" and records the sheet's
    // upload on the context's device; any fault stops the program with its message. progress
    // grows by one once the sheet's upload has run.
    void load(GraphicsContext& context, const char* name, std::atomic<uint32_t>& progress);
    // The part of load before the upload: reads the sheet bitmap and applies the definition file,
    // stopping the program at any fault (a definition larger than maxDefinitionFileBytes is not
    // read). Returns the sheet's path.
    std::string readFiles(const char* name);
    // Applies every line of a definition file's text; the error text of the first bad line, or
    // of a glyph that does not lie inside the sheet bitmap, or nothing.
    std::optional<std::string> applyDefinition(const std::string& contents, const std::string& path);
    // Each applies the statement found in the line; false when there is none. A statement whose
    // numbers do not fit gives its error text in error.
    bool tryParseGlyphHeightStatement(const std::string& line, std::string& error);
    bool tryParseRangeStatement(const std::string& line, std::string& error);

    // The glyph of a code point, U+FFFD's when it has none; stops the program when U+FFFD is
    // missing too.
    const Glyph& glyphFor(uint64_t codePoint) const;
};

// Walks a text as drawing lays it out: glyph is called with each glyph and its pen and line
// offsets, colour with each escape's colour (red for a malformed one). Returns the size that the
// glyphs cover: the widest line and the bottom of the last line holding a glyph.
glm::ivec2 layoutText(const Font& font, const std::string& text, bool masked,
    const std::function<void(const Font::Glyph&, int pen, int line)>& glyph,
    const std::function<void(glm::vec3)>& colour);

} // namespace quarrytide
