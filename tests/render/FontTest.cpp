// The font's definition grammar, its load errors and the text layout, without a GPU.
#include "render/Font.h"

#include <gtest/gtest.h>

#include "render/GuiPainter.h"
#include "support/ChildCrash.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
// A font on a 100 x 20 sheet (pixels in memory only).
void giveSheet(Font& font) { font.sheetBitmap = Bitmap({ 100, 20 }, nullptr); }

// Glyph height 7, every glyph 5 wide: a, b, c, d, U+FFFD and U+25CF.
void giveGlyphs(Font& font)
{
    font.glyphHeight = 7;
    // The x positions step by 5 from 0 for 'a' to 15 for 'd', and no two glyphs share one, so the
    // layout tests can tell which glyph was drawn from its x alone.
    for (const uint64_t codePoint : { 'a', 'b', 'c', 'd' })
        font.glyphs[codePoint] = { static_cast<int32_t>(codePoint - 'a') * 5, 0, 5 };
    // The fallback drawn for malformed bytes and for code points without a glyph; layout stops
    // with a crash if it is needed and absent.
    font.glyphs[0xFFFD] = { 20, 0, 5 };
    // The circle that masked text draws. It is 3 wide where the others are 5, so masked pens
    // advance by 4 instead of 6.
    font.glyphs[0x25CF] = { 25, 0, 3 };
}

// One bell byte. Followed by six hexadecimal digits it forms a seven-byte colour escape, which
// takes no width in the layout.
const std::string escape(1, '\a');
} // namespace

// Range bounds are hexadecimal but the errors print code points in decimal: 41..43 at x 90 puts
// glyphs at 90, 95 and 100, and the third, 0x43 or 67, would end at 105 on a sheet 100 wide. The
// bounds check must wait for the last line, because a later glyphHeight can push an earlier glyph
// out: y 10 plus height 11 is 21, past 20.
TEST(FontDefinition, LinesByTable)
{
    const struct {
        const char* name;
        std::string contents;
        // Empty means the definition was accepted; otherwise the whole message must match,
        // including the quoted line with any carriage return still in it.
        std::optional<std::string> error;
        // Height and glyph count are checked after failures too. A line that fails to parse here
        // leaves both at 0, while a glyph outside the sheet is reported after the glyphs were
        // stored.
        int32_t height;
        size_t glyphCount;
    } cases[] = {
        { "empty lines and comments", "\n# range 41..43 at 0,0 width=5\n", std::nullopt, 0, 0 },
        { "only spaces", "   \n", "Failed to parse the following line in 'x.def': '   '", 0, 0 },
        { "only a carriage return", "\r\n", "Failed to parse the following line in 'x.def': '\r'", 0, 0 },
        { "height with leading spaces and trailing text", "  glyphHeight 9 pixels\r\n", std::nullopt, 9, 0 },
        { "height then range on one line", "glyphHeight 5 range 41..43 at 0,0 width=5", std::nullopt, 5, 0 },
        { "a later height wins", "glyphHeight 5\nglyphHeight 6", std::nullopt, 6, 0 },
        { "keywords are case-sensitive", "GlyphHeight 5",
            "Failed to parse the following line in 'x.def': 'GlyphHeight 5'", 0, 0 },
        { "height too large", "glyphHeight 2147483648", "Invalid glyph height: 'glyphHeight 2147483648'", 0, 0 },
        { "a statement after a false start", "range zz range 41..41 at 0,0 width=5 trailing", std::nullopt, 0, 1 },
        { "descending range", "range 43..41 at 0,0 width=5", std::nullopt, 0, 0 },
        { "range above U+10FFFF", "range 110000..110001 at 0,0 width=1",
            "Invalid values in this line: 'range 110000..110001 at 0,0 width=1'", 0, 0 },
        { "range up to the largest 64-bit value", "range 41..FFFFFFFFFFFFFFFF at 0,0 width=1",
            "Invalid values in this line: 'range 41..FFFFFFFFFFFFFFFF at 0,0 width=1'", 0, 0 },
        { "hexadecimal that overflows", "range 1FFFFFFFFFFFFFFFF..41 at 0,0 width=1",
            "Invalid values in this line: 'range 1FFFFFFFFFFFFFFFF..41 at 0,0 width=1'", 0, 0 },
        { "a glyph past the sheet's right edge", "glyphHeight 5\nrange 41..43 at 90,0 width=5",
            "The glyph of code point 67 in 'x.def' does not lie inside the sheet of 100 x 20 pixels", 5, 3 },
        { "a glyph past the sheet's bottom at the final height", "range 41..41 at 0,10 width=5\nglyphHeight 11",
            "The glyph of code point 65 in 'x.def' does not lie inside the sheet of 100 x 20 pixels", 11, 1 },
        { "positions beyond 32 bits", "glyphHeight 1\nrange 0..2 at 2147483000,0 width=1000",
            "The glyph of code point 0 in 'x.def' does not lie inside the sheet of 100 x 20 pixels", 1, 3 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new font for each case, since heights and glyphs left by an earlier definition would
        // spoil the expected zeros.
        Font font;
        giveSheet(font);
        const std::optional<std::string> error = font.applyDefinition(testCase.contents, "x.def");
        EXPECT_EQ(error, testCase.error);
        EXPECT_EQ(font.glyphHeight, testCase.height);
        EXPECT_EQ(font.glyphs.size(), testCase.glyphCount);
    }
}

TEST(FontDefinition, RangesLieSideBySideAndLaterLinesWin)
{
    Font font;
    giveSheet(font);
    // The first range puts 0x41, 0x42 and 0x43 at x 10, 15 and 20. The second line then replaces
    // 0x42 alone, and 0x43 keeps its place at 20.
    ASSERT_EQ(font.applyDefinition("glyphHeight 7\nrange 41..43 at 10,2 width=5\nrange 42..42 at 0,0 width=3\n", "x"),
        std::nullopt);
    EXPECT_EQ(font.glyphs.at(0x41), (Font::Glyph { 10, 2, 5 }));
    EXPECT_EQ(font.glyphs.at(0x42), (Font::Glyph { 0, 0, 3 }));
    EXPECT_EQ(font.glyphs.at(0x43), (Font::Glyph { 20, 2, 5 }));
}

// Each step mends what stopped the one before, so loading gets further each time: sheet,
// definition file, its size, then its lines. The order of the steps matters.
TEST(FontLoading, MissingFilesAndBadLinesStopWithTheirTexts)
{
    const TestAssets assets;
    const std::string sheet = (assets.path() / "fonts" / "generic.png").string();
    const std::string definition = (assets.path() / "fonts" / "generic.def").string();
    std::filesystem::remove_all(assets.path() / "fonts");
    // Loading ends the process on failure, so this runs in a child and the parent reads the crash
    // text from the child's log.
    const auto load = [] {
        Font font;
        font.readFiles("generic");
    };
    // Both files are missing here, and the message names the sheet, so the sheet is read before
    // the definition.
    ChildCrash result = runInChildExpectingCrash(load);
    EXPECT_NE(result.log.find("[CRASH] Failed to read font sheet bitmap from '" + sheet + "'\n"), std::string::npos)
        << result.log;

    writeSolidImage(sheet, { 100, 20 }, 0xFFFFFFFF);
    result = runInChildExpectingCrash(load);
    EXPECT_NE(result.log.find("[CRASH] Failed to open font definition file '" + definition + "'\n"), std::string::npos)
        << result.log;

    // A definition no font's comes near is not read: 2 MiB that take no disk.
    writeWholeFile(definition, "glyphHeight 7\n");
    // Growing the file to 2,097,152 bytes puts it over the limit of 1,048,576, although its first
    // line is valid.
    std::filesystem::resize_file(definition, uint64_t(2) << 20);
    result = runInChildExpectingCrash(load);
    EXPECT_NE(result.log.find("[CRASH] The font definition file '" + definition
                  + "' is larger than 1024 KiB, more than any font's definition takes\n"),
        std::string::npos)
        << result.log;

    // Rewriting the file also brings it back under the size limit. The valid first line shows that
    // the error quotes just the line that failed.
    writeWholeFile(definition, "glyphHeight 7\nwhat is this\n");
    result = runInChildExpectingCrash(load);
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Failed to parse the following line in '" + definition + "': 'what is this'\n"),
        std::string::npos)
        << result.log;
}

// The same font loaded again from other files holds only what they define: a glyph of the first
// sheet that lies outside the second is gone, not a reason to stop.
TEST(FontLoading, ASecondLoadKeepsNothingOfTheFirst)
{
    const TestAssets assets;
    const std::filesystem::path fonts = assets.path() / "fonts";
    writeSolidImage((fonts / "generic.png").string(), { 512, 16 }, 0xFFFFFFFF);
    writeWholeFile((fonts / "generic.def").string(),
        "glyphHeight 9\nrange 20..7E at 0,0 width=5\nrange B0..B0 at 500,0 width=5\n");
    Font font;
    font.readFiles("generic");
    // 0x20 to 0x7E makes 95 glyphs, and 0xB0 is one more.
    ASSERT_EQ(font.glyphs.size(), 96u);

    // The new sheet is smaller both ways: a leftover glyph at x 500 or a leftover height of 9
    // would not fit into 100 x 8.
    writeSolidImage((fonts / "generic.png").string(), { 100, 8 }, 0xFFFFFFFF);
    writeWholeFile((fonts / "generic.def").string(), "glyphHeight 7\nrange 41..43 at 0,0 width=5\n");
    font.readFiles("generic");
    EXPECT_EQ(font.glyphHeight, 7);
    EXPECT_EQ(font.glyphs.size(), 3u);
    EXPECT_FALSE(font.glyphs.contains(0xB0));
    // The first definition had this glyph at x 175, 35 places after 0x20, so 10 proves it was
    // replaced.
    EXPECT_EQ(font.glyphs.at(0x43), (Font::Glyph { 10, 0, 5 }));
}

TEST(TextLayout, MeasuresTheWayItDraws)
{
    Font font;
    giveGlyphs(font);
    std::vector<std::tuple<int32_t, int, int>> placed;
    // The pen is the horizontal offset and the line a vertical offset in pixels, not a line
    // number.
    const auto record = [&](const Font::Glyph& glyph, int pen, int line) { placed.emplace_back(glyph.x, pen, line); };
    // One pixel separates glyphs and lines: 5 + 1 + 5 is 11 wide, 7 + 1 + 7 is 15 high. No gap is
    // counted after the last glyph.
    EXPECT_EQ(layoutText(font, "ab\ncd", false, record, nullptr), glm::ivec2(11, 15));
    EXPECT_EQ(
        placed, (std::vector<std::tuple<int32_t, int, int>> { { 0, 0, 0 }, { 5, 6, 0 }, { 10, 0, 8 }, { 15, 6, 8 } }));

    // Even empty text is one line high, and line feeds at the end add no height. An escape cut
    // short by the end of the text adds no width.
    const std::pair<std::string, glm::ivec2> sizes[] = {
        { "", { 0, 7 } }, { "a\n", { 5, 7 } }, { "\n\n", { 0, 7 } }, { escape + "00ff00a", { 5, 7 } },
        { "a" + escape + "00ff00", { 5, 7 } }, { "a" + escape + "00ff", { 5, 7 } },
        { "\xff", { 5, 7 } }, // a malformed byte draws U+FFFD
        { "x", { 5, 7 } }, // a code point without glyph too
    };
    for (const auto& [text, size] : sizes) {
        SCOPED_TRACE(text);
        EXPECT_EQ(GuiPainter::measureText(font, text, false), size);
    }
    // Masked: one circle per character; line feeds still act.
    placed.clear();
    // The circles give 3 + 1 + 3, so 7 wide, and the line feed puts the pen back to 0.
    EXPECT_EQ(layoutText(font, "ab\nc", true, record, nullptr), glm::ivec2(7, 15));
    EXPECT_EQ(placed, (std::vector<std::tuple<int32_t, int, int>> { { 25, 0, 0 }, { 25, 4, 0 }, { 25, 0, 8 } }));
}

TEST(TextLayout, ColourEscapes)
{
    Font font;
    giveGlyphs(font);
    // A pair that is not hexadecimal counts as a full channel, so "zz" gives 1. An escape needs a
    // character after its six digits, and the bell of a following escape is enough.
    const struct {
        std::string text;
        std::vector<glm::vec3> colours;
        size_t glyphs;
    } cases[] = {
        { escape + "00ff00a", { { 0, 1, 0 } }, 1 },
        { escape + "zz0000a", { { 1, 0, 0 } }, 1 },
        { escape + "00ff00", {}, 0 }, // exactly six characters at the end: cut
        { "a" + escape + "00f", {}, 1 },
        { escape + "ff8000" + escape + "0000ffab", { { 1, 128 / 255.0f, 0 }, { 0, 0, 1 } }, 2 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        std::vector<glm::vec3> colours;
        size_t glyphs = 0;
        layoutText(
            font, testCase.text, false, [&](const Font::Glyph&, int, int) { ++glyphs; },
            [&](glm::vec3 colour) { colours.push_back(colour); });
        EXPECT_EQ(colours, testCase.colours);
        EXPECT_EQ(glyphs, testCase.glyphs);
    }
    EXPECT_EQ(GuiPainter::colorstr({ 0, 0, 0, 1 }), escape + "000000");
    EXPECT_EQ(GuiPainter::colorstr({ 1, 1, 1, 0 }), escape + "ffffff");
    // Channels are cut off, not rounded: 0.5 times 255 is 127.5 and becomes 7f. Alpha is not
    // written.
    EXPECT_EQ(GuiPainter::colorstr({ 1, 0.5f, 0, 1 }), escape + "ff7f00");
}

// A chat line far wider than the screen is drawn from a prefix that holds every glyph starting
// on screen, even in the narrowest font (glyphs 0 wide, one pixel apart) and behind colour escapes.
TEST(TextLayout, AVisiblePrefixKeepsEveryGlyphThatStartsWithinTheWidth)
{
    Font font;
    giveGlyphs(font);
    // With width 0 the pen moves by just the one-pixel gap, so 300 of these start within a width
    // of 300, the most glyphs a prefix has to hold.
    font.glyphs['n'] = { 30, 0, 0 };
    const auto glyphPens = [&](const std::string& text, int width) {
        std::vector<int> pens;
        layoutText(
            font, text, false,
            [&](const Font::Glyph&, int pen, int) {
                // Glyphs starting at or past the width may be missing from the prefix, so they are
                // left out of the comparison.
                if (pen < width)
                    pens.push_back(pen);
            },
            nullptr);
        return pens;
    };
    std::string escaped;
    for (int index = 0; index < 5000; ++index)
        escaped += escape + "00ff00" + "\xe2\x97\x8f";
    std::string wide;
    for (int index = 0; index < 5000; ++index)
        wide += "\xe2\x97\x8f";
    const std::string texts[] = { std::string(1000000, 'a'), std::string(100000, 'n'), escaped, wide, "short" };
    constexpr int width = 300;
    for (const std::string& text : texts) {
        // Some texts are up to a million bytes long, so the trace shows only their start.
        SCOPED_TRACE(text.substr(0, 12));
        const std::string_view prefix = GuiPainter::visiblePrefix(text, width);
        // At one pixel per glyph, 11 bytes leave room for a seven-byte escape and a UTF-8
        // character of up to four bytes; here the bound is 3300.
        EXPECT_LE(prefix.size(), size_t(11 * width));
        EXPECT_EQ(glyphPens(std::string(prefix), width), glyphPens(text, width));
        // UTF-8 continuation bytes have 10 as their top two bits. If the first byte left out is
        // one, the cut split a character.
        EXPECT_TRUE(prefix.size() == text.size() || (static_cast<unsigned char>(text[prefix.size()]) & 0xc0) != 0x80)
            << "cut inside a character";
    }
    EXPECT_EQ(GuiPainter::visiblePrefix("short", width), "short");
}

TEST(TextLayout, AFontWithoutTheReplacementGlyphStops)
{
    Font font;
    giveGlyphs(font);
    font.glyphs.erase(0xFFFD);
    // 'a' has its glyph, but 'x' has none and falls back to U+FFFD, which was just erased.
    const ChildCrash result = runInChildExpectingCrash([&] { GuiPainter::measureText(font, "ax", false); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find(
                  "[CRASH] This font is missing the 'invalid' character, and an invalid character was encountered!"),
        std::string::npos)
        << result.log;
}

} // namespace quarrytide
