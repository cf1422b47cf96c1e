// The rules by which the 2D pass places its texts, without a window: the chat's area among the
// HUD, a panel and the debug texts, its lines wrapped into rows, the rows a scrolled chat shows,
// how long a line covered by an overlay stays in view, and the debug texts kept apart.

#include "view/OverlayLayout.h"

#include <gtest/gtest.h>

#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "support/UiFixtures.h"

namespace quarrytide {

// How GoogleTest prints a box.
void PrintTo(const GuiBox& box, std::ostream* out)
{
    *out << "(" << box.pos.x << ", " << box.pos.y << ") " << box.size.x << " x " << box.size.y;
}

namespace {

// Wrap widths in the cases are given as the measured width of a phrase, so they follow the font's
// glyph widths instead of fixed pixel counts.
int widthOf(const std::string& text) { return IGuiPainter::measureText(Font::generic, text, false).x; }

class OverlayLayout : public ::testing::Test {
protected:
    // The wrapping tests measure text with Font::generic, so the font has to be in place before
    // each of them. The tests that only handle numbers and boxes use plain TEST.
    void SetUp() override { installTestFont(); }
};
} // namespace

TEST(ChatArea, IsTheLargestFreeRectangleLowestThenLeftmost)
{
    // The hotbar column of a 426 x 240 screen, grown by the chat's clearance.
    const GuiBox hotbar { { -2, 13 }, { 25, 214 } };
    // A candidate area narrower than 60 or lower than 8 does not count. In the case with the panel
    // from x = 50 to 390, the strips left are 27 and 36 wide, so the result is an empty box.
    const glm::ivec2 minSize { 60, 8 };
    struct Case {
        const char* what;
        GuiBox bounds;
        std::vector<GuiBox> taken;
        GuiBox chosen;
    };
    // Y grows downwards, so the lower of two equal bands has the larger y. Area decides between
    // wide enough candidates: beside the panel at y = 110 the right strip has 126 x 240 = 30240,
    // the band above it 320 x 110 = 35200, and the band wins.
    const Case cases[] = {
        { "nothing taken: the bounds, as wide as a chat gets", { { 0, 0 }, { 426, 190 } }, {},
            { { 0, 0 }, { 320, 190 } } },
        { "right of the hotbar, above the bottom margin", { { 0, 0 }, { 426, 190 } }, { hotbar },
            { { 23, 0 }, { 320, 190 } } },
        { "beside a centred panel: the wider strip, here the right one", { { 0, 0 }, { 426, 240 } },
            { hotbar, { { 100, 20 }, { 200, 200 } } }, { { 300, 0 }, { 126, 240 } } },
        { "above the same panel when it leaves more room there", { { 0, 0 }, { 426, 240 } },
            { hotbar, { { 100, 110 }, { 200, 130 } } }, { { 23, 0 }, { 320, 110 } } },
        { "below a panel at the top", { { 0, 0 }, { 426, 240 } }, { { { 0, 0 }, { 426, 150 } } },
            { { 0, 150 }, { 320, 90 } } },
        { "strips narrower than the minimum leave no area", { { 0, 0 }, { 426, 240 } },
            { hotbar, { { 50, 0 }, { 340, 240 } } }, {} },
        { "equal strips: the left one", { { 0, 0 }, { 300, 100 } }, { { { 100, 0 }, { 100, 100 } } },
            { { 0, 0 }, { 100, 100 } } },
        { "equal bands: the lower one", { { 0, 0 }, { 100, 300 } }, { { { 0, 100 }, { 100, 100 } } },
            { { 0, 200 }, { 100, 100 } } },
        { "boxes outside the bounds take nothing", { { 0, 0 }, { 200, 100 } },
            { { { 0, 100 }, { 200, 50 } }, { { 200, 0 }, { 10, 10 } } }, { { 0, 0 }, { 200, 100 } } },
        { "a field's top as the bottom bound, under a box taking the top", { { 0, 0 }, { 426, 180 } },
            { hotbar, { { 24, 0 }, { 300, 120 } } }, { { 23, 120 }, { 320, 60 } } },
        // A tall pause menu: strips of 70 beside it, two rows above it.
        { "a band of the useful width above a tall panel before a strip beside it", { { 0, 0 }, { 426, 240 } },
            { hotbar, { { 93, 16 }, { 240, 224 } } }, { { 23, 0 }, { 320, 16 } } },
        { "of strips narrower than useful, the wider one", { { 0, 0 }, { 426, 240 } }, { { { 70, 0 }, { 250, 240 } } },
            { { 320, 0 }, { 106, 240 } } },
        { "past the useful width the larger area counts again", { { 0, 0 }, { 426, 240 } },
            { hotbar, { { 23, 0 }, { 150, 200 } } }, { { 173, 0 }, { 253, 240 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 320 is the greatest width a chat gets and 120 the width from which a strip counts as
        // useful. Beside the tall panel the strips are 70 and 93 wide, so the band above is taken
        // although 320 x 16 is a much smaller area than 93 x 240.
        const GuiBox chosen = chooseChatArea(c.bounds, c.taken, 320, 120, minSize);
        EXPECT_EQ(chosen, c.chosen);
        // Checked apart from the expected box, so a wrong expectation in the table cannot hide an
        // overlap. An empty result must overlap nothing either.
        for (const GuiBox& box : c.taken)
            EXPECT_FALSE(chosen.overlaps(box)) << ::testing::PrintToString(box);
    }
}

TEST_F(OverlayLayout, ChatLinesWrapAtSpacesKeepingTheirColourAcrossRows)
{
    const glm::vec3 white { 1.0f };
    const glm::vec3 red { 1.0f, 0.0f, 0.0f };
    const std::string redEscape = IGuiPainter::colorstr({ 1.0f, 0.0f, 0.0f, 1.0f });
    struct Case {
        const char* what;
        std::string text;
        int width;
        std::vector<std::string> rows;
        // The colour in force where each row begins. An escape inside a row changes only the rows
        // after it: the row that opens with the red escape still starts white, and the next one
        // starts red.
        std::vector<glm::vec3> colours;
    };
    const Case cases[] = {
        { "a short line is one row", "hello there", 100, { "hello there" }, { white } },
        { "breaks at spaces", "one two three four", widthOf("one two"), { "one two", "three", "four" },
            { white, white, white } },
        { "line feeds stay", "a\nb", 100, { "a", "b" }, { white, white } },
        { "an escape colours the rows after it", "plainly " + redEscape + "red words here", widthOf("red words"),
            { "plainly", redEscape + "red words", "here" }, { white, white, red } },
        { "an escape just before a break still holds", "aaaa" + redEscape + " bbbb", widthOf("aaaa"),
            { "aaaa" + redEscape, "bbbb" }, { white, red } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WrappedChatLine line = wrapChatLine(Font::generic, c.text, white, c.width);
        EXPECT_EQ(line.rows, c.rows);
        EXPECT_EQ(line.startColours, c.colours);
    }
}

TEST_F(OverlayLayout, ALongLineIsWholeAcrossItsRowsAndAPeersHugeLineIsCut)
{
    // 200 characters of words, as a player may send.
    std::string text;
    // Thirty words fill 199 characters, so the loop adds one more and the cut to 200 keeps only
    // the space before it. The text therefore ends in a space, which has to survive wrapping and
    // joining too.
    for (int word = 0; text.size() < 200; ++word)
        text += (text.empty() ? "" : " ") + std::string("word") + std::to_string(word);
    text.resize(200);
    const int width = 316;
    const WrappedChatLine line = wrapChatLine(Font::generic, text, glm::vec3(1.0f), width);
    ASSERT_GT(line.rows.size(), 2u);
    std::string joined;
    // A break at a space drops that space from both rows, so putting one back between rows must
    // give the original text. A lost or doubled character would show in the comparison.
    for (const std::string& row : line.rows) {
        EXPECT_LE(widthOf(row), width) << row;
        joined += (joined.empty() ? "" : " ") + row;
    }
    EXPECT_EQ(joined, text);

    // With no space to break at, the line must still be cut. The test pins only the range of the
    // bytes kept, more than 1000 and at most 2048, not the exact limit.
    const WrappedChatLine huge = wrapChatLine(Font::generic, std::string(100000, 'x'), glm::vec3(1.0f), width);
    size_t bytes = 0;
    for (const std::string& row : huge.rows)
        bytes += row.size();
    EXPECT_GT(bytes, 1000u);
    EXPECT_LE(bytes, 2048u);
}

TEST(ChatRows, TheNewestRowsShowAtTheBottomAndScrollingIsClamped)
{
    struct Case {
        const char* what;
        int total, areaHeight, scroll;
        ChatRowWindow window;
    };
    // The expected values fit the first row shown, the number of rows, the scroll after clamping
    // and the furthest scroll. With rows 8 high, 85 pixels hold 10 whole rows, so 30 rows scrolled
    // back by 5 begin at 30 - 10 - 5 = 15.
    const Case cases[] = {
        { "all rows fit", 5, 80, 0, { 0, 5, 0, 0 } },
        { "the newest ten of thirty", 30, 80, 0, { 20, 10, 0, 20 } },
        { "scrolled back five", 30, 85, 5, { 15, 10, 5, 20 } },
        { "scrolled past the oldest", 30, 80, 100, { 0, 10, 20, 20 } },
        { "scrolled forward past the newest", 30, 80, -3, { 20, 10, 0, 20 } },
        { "nothing to scroll when all fit", 5, 80, 4, { 0, 5, 0, 0 } },
        { "an area lower than a row", 5, 7, 0, { 5, 0, 0, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chatRowWindow(c.total, c.areaHeight, 8, c.scroll), c.window);
    }
}

TEST(ChatFade, ALineCoveredByAnOverlayCountsItsAgeFromTheClose)
{
    struct Alpha {
        int64_t age;
        float alpha;
    };
    // A line stays solid through age 2999 and is gone at 6000, halfway faded at 4500. A negative
    // age, from a start that lies ahead of the current time, counts as fresh.
    for (const Alpha a : { Alpha { -50, 1.0f }, Alpha { 0, 1.0f }, Alpha { 2999, 1.0f }, Alpha { 4500, 0.5f },
             Alpha { 6000, 0.0f }, Alpha { 60000, 0.0f } })
        EXPECT_FLOAT_EQ(chatLineAlpha(a.age), a.alpha) << a.age;

    // Each pair is the start and the end of a cover. The second runs over the 32-bit wrap: 0x10
    // lies 272 ticks after its start, though a plain comparison of the numbers would put it
    // before.
    const std::vector<ChatCover> covers { { 1000, 5000 }, { 0xFFFFFF00u, 0x100 } };
    struct Start {
        const char* what;
        uint32_t received, start;
    };
    // The start of a cover is exclusive: a line received at 1000 was already on show and keeps its
    // own time. Anything received after that and up to the end counts from the end.
    const Start starts[] = {
        { "arrived while covered", 3000, 5000 },
        { "arrived at the cover's last frame", 5000, 5000 },
        { "shown in the frame before the cover", 1000, 1000 },
        { "arrived after the close", 6000, 6000 },
        { "covered across the tick counter's wrap", 0x10, 0x100 },
    };
    for (const Start& s : starts)
        EXPECT_EQ(chatAgeStart(s.received, covers), s.start) << s.what;
}

TEST(DebugTexts, SitSideBySideOrOneBelowTheOtherNeverOverlapping)
{
    const std::vector<int> longThenShort { 300, 300, 300, 120, 120, 120, 120, 120, 120 };
    const std::vector<int> allLong(5, 256);
    struct Case {
        const char* what;
        glm::ivec2 screen;
        std::vector<int> leftLines;
        glm::ivec2 rightSize;
        DebugTextPlaces places;
    };
    // The right text ends one pixel short of the screen's edge: 426 - 120 - 1 = 305. It starts at
    // y = 15, or 4 pixels below the lines in its way: three long lines end at 3 + 30 = 33, giving
    // 37.
    const Case cases[] = {
        { "room for both at the top", { 480, 270 }, { 250, 250, 100 }, { 100, 40 }, { { 50, 3 }, { 379, 15 } } },
        { "the right one beside the left one's short lines", { 426, 240 }, longThenShort, { 120, 40 },
            { { 50, 3 }, { 305, 37 } } },
        { "the right one below the left one's last line", { 426, 240 }, allLong, { 120, 40 },
            { { 50, 3 }, { 305, 57 } } },
        { "too low for that: the left one moves towards the hotbar", { 426, 90 }, allLong, { 120, 40 },
            { { 25, 3 }, { 305, 15 } } },
        { "too narrow and low: the right one below, whatever fits", { 341, 80 }, allLong, { 120, 40 },
            { { 50, 3 }, { 220, 57 } } },
        { "no right text", { 341, 200 }, allLong, { 0, 0 }, { { 50, 3 }, { 340, 15 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines are 10 high, and 25 is the x the left text may fall back to. On the 90 high screen
        // the right text would end at 57 + 40 = 97, so the left one moves to 25 and ends at 281,
        // clear of 305.
        const DebugTextPlaces places = placeDebugTexts(c.screen, c.leftLines, 10, c.rightSize, 25);
        EXPECT_EQ(places.left, c.places.left);
        EXPECT_EQ(places.right, c.places.right);
        // Each line is tested with its own width, since the right text may sit beside short lines
        // while longer ones above reach past its left edge.
        for (size_t line = 0; line < c.leftLines.size(); ++line) {
            const GuiBox box { places.left + glm::ivec2(0, static_cast<int>(line) * 10), { c.leftLines[line], 10 } };
            EXPECT_FALSE(box.overlaps({ places.right, c.rightSize })) << "line " << line;
        }
    }
}

} // namespace quarrytide
