// Tool tips and labels, the tab list and decks, builders and buttons, driven by calls and read
// back through the recording painter.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Deck.h"
#include "ui/Label.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"

namespace quarrytide {

namespace {
using Widgets = WidgetTestBase;
using Kind = RecordingGuiPainter::Kind;

// Drives widgets through direct calls to onResize, onMouseMoved, onMouseDown, onMouseUp and draw,
// then compares sizes, text, focus, sounds and recorded draws with exact pixel values. Expected
// widths come from measuring text with the same font the widgets use, so they follow the glyphs. A
// widget is laid out before it is clicked or drawn, and each pass that is inspected gets its own
// painter, because a painter gathers its draws. Focus, the open popup and the request for a mouse
// update are static members of Widget, shared by all widgets in a test.
int textWidth(const std::string& text) { return IGuiPainter::measureText(Font::generic, text, false).x; }

// Moves the mouse to position and presses and releases the button there.
void click(Widget& widget, glm::ivec2 position, uint8_t button = leftButton)
{
    // The move has to come first: onMouseDown and onMouseUp carry a button but no position, so the
    // widget judges the press by where the mouse was last reported.
    widget.onMouseMoved(position);
    widget.onMouseDown(button);
    widget.onMouseUp(button);
}
} // namespace

TEST_F(Widgets, ToolTipsSplitTheirTextIntoLinesAndDrawABoxAroundThem)
{
    ToolTip split;
    split.addLine(Color::error, "one\ntwo\nthree");
    EXPECT_EQ(split.getLines(), (std::vector<std::string> { "one", "two", "three" }));
    EXPECT_EQ(split.getColoredLines()[2].color, Color::error);
    // A line feed at the end opens one more, empty line, so "end\n" gives two. Without a colour
    // argument the lines are faded.
    ToolTip ending;
    ending.addLine("end\n");
    EXPECT_EQ(ending.getLines(), (std::vector<std::string> { "end", "" }));
    EXPECT_EQ(ending.getColoredLines()[0].color, Color::faded);

    struct Case {
        std::vector<std::string> lines;
        glm::ivec2 box;
    };
    // Lines step as the font's line feeds do, and the box keeps a black row under the last one.
    const int pitch = Font::generic.glyphHeight + 1;
    const Case cases[] = {
        { { "ab", "abcd" }, { textWidth("abcd") + 4, 2 * pitch + 2 } },
        { { "" }, { 4, pitch + 2 } },
    };
    // The draws come in a fixed order: the frame, the black inside it one pixel smaller on each
    // side, then one draw per line. Text starts 2 pixels in from the frame's left side but 1 from
    // its top, so a tip at (20, 30) has its first line at (22, 31). For "ab" and "abcd" the wider
    // line gives 23 + 4 = 27 pixels. An empty line still takes a full pitch of height.
    for (const Case& c : cases) {
        RecordingGuiPainter painter({ 200, 200 });
        ToolTip& tip = painter.createToolTip();
        for (const std::string& line : c.lines)
            tip.addLine(IGuiPainter::opaqueWhite, line);
        painter.drawToolTip(20, 30);
        const auto& draws = painter.getDraws();
        ASSERT_GE(draws.size(), 2u);
        EXPECT_EQ(draws[0].pos, glm::ivec2(20, 30));
        EXPECT_EQ(draws[0].size, c.box);
        EXPECT_EQ(draws[0].colour, Color::faded);
        EXPECT_EQ(draws[1].pos, glm::ivec2(21, 31));
        EXPECT_EQ(draws[1].size, c.box - 2);
        EXPECT_EQ(draws[1].colour, IGuiPainter::opaqueBlack);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            ASSERT_LT(2 + i, draws.size());
            EXPECT_EQ(draws[2 + i].text, c.lines[i]);
            EXPECT_EQ(draws[2 + i].pos, glm::ivec2(22, 31 + pitch * static_cast<int>(i)));
            EXPECT_LE(draws[2 + i].pos.y + Font::generic.glyphHeight, 30 + c.box.y - 2)
                << "every row of the line lies inside the black, above the frame";
        }
    }

    // The last tool tip made in a pass is the one drawn; without one nothing is drawn.
    RecordingGuiPainter painter({ 200, 200 });
    // Drawing before a tip exists must leave the record empty, as the count of 3 below relies on
    // it: a frame, a black box and the single line of the second tip.
    painter.drawToolTip(0, 0);
    EXPECT_TRUE(painter.getDraws().empty());
    painter.createToolTip().addLine("first");
    painter.createToolTip().addLine("second");
    painter.drawToolTip(0, 0);
    ASSERT_EQ(painter.getDraws().size(), 3u);
    EXPECT_EQ(painter.getDraws()[2].text, "second");
}

TEST_F(Widgets, ALabelIsItsTextWithAPixelAround)
{
    Label label("Hello", Color::warning);
    // "Hello" is 29 pixels wide and 7 high, so the label asks for 31 by 9. An empty label keeps
    // the height of one line, and a column holding it does not collapse.
    EXPECT_EQ(label.getMinSize(), glm::ivec2(textWidth("Hello") + 2, 9));
    EXPECT_EQ(Label("", Color::warning).getMinSize(), glm::ivec2(2, 9));
    label.onResize(label.getMinSize());
    RecordingGuiPainter painter({ 100, 100 });
    label.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 1u);
    EXPECT_EQ(painter.getDraws()[0].pos, glm::ivec2(1, 1));
    EXPECT_EQ(painter.getDraws()[0].colour, Color::warning);
}

TEST_F(Widgets, WrapTextBreaksAtSpacesAndLongWordsBetweenCharacters)
{
    // Five characters of 5 pixels with 1 between them take 29 pixels. "ab cd" is five characters
    // with its space and just fits, while "ab cd ef" has to break. The space at a break is
    // replaced by the line feed, so neither line carries it.
    const int five = textWidth("xxxxx");
    struct Case {
        std::string text;
        int width;
        std::string wrapped;
    };
    const Case cases[] = {
        { "one two three", five, "one\ntwo\nthree" },
        { "ab cd ef", five, "ab cd\nef" }, // two words that fit share a line
        { "abcdefghijkl", five, "abcde\nfghij\nkl" }, // a word wider than a line
        { "hi abcdefgh", five, "hi\nabcde\nfgh" }, // a short word before a long one
        { "a\nb c", five, "a\nb c" }, // line feeds stay
        { "fits as it is", 1000, "fits as it is" }, // nothing to wrap
        { "abc", 0, "a\nb\nc" }, // one character a line at the least
        { "", five, "" }, // nothing at all
        { "x \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", five,
            "x\n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9" }, // never inside a code point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string wrapped = wrapText(Font::generic, c.text, c.width);
        EXPECT_EQ(wrapped, c.wrapped);
        // At width 0 the wrapper still puts one character on each line, which is wider than asked,
        // so the limit can be checked only from five characters up. For text with line feeds the
        // measured width is that of its widest line.
        if (c.width >= five) {
            EXPECT_LE(textWidth(wrapped), c.width);
        }
    }
}

TEST_F(Widgets, AWrappingLabelAsksForItsWidestLineAndBreaksAtTheWidthItIsGiven)
{
    const std::string sentence = "Do you want to move the world 'a world with a very long name indeed' to the trash?";
    Label label(sentence, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces, 100);
    // Asking comes before any size is given, so the label wraps at its own limit here. Of the 100
    // pixels 98 are left for text, which hold 16 characters (95 pixels) but not 17 (101). It asks
    // for the full 100 even though its lines may end short of that.
    const glm::ivec2 asked = label.getMinSize();
    EXPECT_EQ(asked.x, 100) << "no wider than its widest line";
    label.onResize(asked);
    EXPECT_LE(textWidth(label.getShownText()) + 2, 100);
    EXPECT_EQ(asked.y, IGuiPainter::measureText(Font::generic, label.getShownText(), false).y + 2);

    // Layout takes two steps: the label is given a width, and the next getMinSize tells the height
    // the text needs at that width. At 60 pixels 58 are left, enough for 9 characters (53 pixels).
    // If the width asked for shrank as well, a label once squeezed could not grow back.
    label.onResize({ 60, asked.y });
    const glm::ivec2 narrower = label.getMinSize();
    EXPECT_EQ(narrower.x, 100) << "what it asks for does not shrink with what it was given";
    EXPECT_GT(narrower.y, asked.y) << "more lines at less width";
    EXPECT_LE(textWidth(label.getShownText()) + 2, 60);
    // Given 100 pixels again, the text wraps anew into fewer lines, so it also fits the height
    // that was worked out for 60.
    label.onResize(narrower);
    RecordingGuiPainter painter({ 400, 200 });
    label.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 1u);
    EXPECT_LE(painter.getDraws()[0].size.x + 2, 100) << "the drawn text fits its rectangle";
    EXPECT_LE(painter.getDraws()[0].size.y + 2, narrower.y);

    Label plain(sentence, IGuiPainter::opaqueWhite);
    EXPECT_EQ(plain.getMinSize().x, textWidth(sentence) + 2) << "a label without wrapping keeps one line";
    // Text shorter than the limit is asked for at its natural size, 11 + 2 pixels wide here, so
    // the limit is a maximum and not a fixed width.
    Label shortText("OK", IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces);
    EXPECT_EQ(shortText.getMinSize(), IGuiPainter::measureText(Font::generic, "OK", false) + glm::ivec2(2, 2));
}

TEST_F(Widgets, CutTextKeepsTheLongestStartThatFitsWithDots)
{
    // Test glyphs are 5 wide with 1 between: n characters take 6n - 1 pixels, "..." 17.
    const std::string red = IGuiPainter::colorstr({ 1.0f, 0.0f, 0.0f, 1.0f });
    const std::string eAcute = "\xc3\xa9";
    struct Case {
        const char* what;
        std::string text;
        int width;
        std::string cut;
    };
    const Case cases[] = {
        { "a text that fits stays whole", "abc", 17, "abc" },
        { "the longest start that fits", "abcdef", 34, "ab..." },
        { "spaces before the dots go", "ab cdefgh", 40, "ab..." },
        { "not even the dots fit", "abcdef", 16, "" },
        { "never inside a character", eAcute + eAcute + eAcute + eAcute + eAcute + eAcute, 29,
            eAcute + eAcute + "..." },
        { "a colour escape is kept whole", "ab" + red + "cdefgh", 29, "ab" + red + "..." },
        { "nothing at all", "", 0, "" },
    };
    // With 34 pixels, "ab..." takes 29 and one more character would take 35, so two letters stay.
    // With 40, six characters fit (35), but the third is the space in "ab cdefgh", which is
    // dropped before the dots. At 16 the dots alone, 17 wide, do not fit and nothing is left. A
    // colour escape adds no width, so the red one after "ab" stays at a width of 29.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = cutText(Font::generic, c.text, c.width);
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(textWidth(cut), c.width);
    }
}

TEST_F(Widgets, ACuttingLabelKeepsItsWidthAndShowsItsWholeTextAsItsToolTip)
{
    const std::string name = "A world whose name runs on and on past any list";
    auto label = std::make_unique<Label>(name, IGuiPainter::opaqueWhite, Label::Wrap::Cut, 100);
    EXPECT_EQ(label->getMinSize(), glm::ivec2(100, 9)) << "no wider than its widest line";
    // The 60 pixels include the one-pixel border on both sides, so the text is cut at 58. The size
    // asked for still comes from the whole name and the limit of 100.
    label->onResize({ 60, 9 });
    EXPECT_EQ(label->getShownText(), cutText(Font::generic, name, 58)) << "cut at the width given";
    EXPECT_EQ(label->getMinSize().x, 100) << "what it asks for does not follow what it was given";

    // The tool tip's lines, joined by line feeds.
    const auto toolTipOf = [](Label& shown, glm::ivec2 mouse) -> std::string {
        // The pointer has to be placed before drawing, since the tool tip is made during draw,
        // from the position the label knows then. A painter of its own for each call keeps an
        // earlier tip from being taken for a new one.
        shown.onMouseMoved(mouse);
        RecordingGuiPainter painter({ 200, 100 });
        shown.draw(painter);
        EXPECT_EQ(painter.getDraws().at(0).text, shown.getShownText());
        std::string lines;
        if (painter.getToolTip())
            for (const std::string& line : painter.getToolTip()->getLines())
                lines += (lines.empty() ? "" : "\n") + line;
        return lines;
    };
    // The tip's box is 4 pixels wider than its text, so on a screen of 200 the lines are wrapped
    // at 196. The second position, x = 70, lies beyond the 60 pixels the label was given, though
    // within the 100 it asked for.
    EXPECT_EQ(toolTipOf(*label, { 5, 5 }), wrapText(Font::generic, name, 196))
        << "the whole text, in lines that keep inside the screen";
    EXPECT_TRUE(toolTipOf(*label, { 70, 5 }).empty()) << "only under the pointer";
    Label whole("Short", IGuiPainter::opaqueWhite, Label::Wrap::Cut);
    whole.onResize(whole.getMinSize());
    EXPECT_TRUE(toolTipOf(whole, { 2, 2 }).empty()) << "a text shown whole needs none";

    // A label of a width of its own asks for that width whatever its text.
    for (const std::string& text : { std::string("x"), name }) {
        // withWidth hands back the label it was called on, so the pointer from new passes through
        // the chain and the unique_ptr below frees it. Both a text of one letter and one too long
        // for the width ask for 150.
        auto* const fixed = (new Label(text, IGuiPainter::opaqueWhite, Label::Wrap::Cut, 150))->withWidth(150);
        EXPECT_EQ(std::unique_ptr<Label>(fixed)->getMinSize().x, 150) << text;
    }
    // A width of 0 lets a label claim no room of its own and take whatever the layout gives it.
    // The minimum does not limit the wrapping: given 80, it breaks its lines at 78.
    auto wrapping
        = std::unique_ptr<Label>((new Label(name, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces))->withWidth(0));
    EXPECT_EQ(wrapping->getMinSize().x, 0);
    wrapping->onResize({ 80, 9 });
    EXPECT_LE(textWidth(wrapping->getShownText()) + 2, 80) << "it wraps at the width given";
}

// Fixture with a list of three pages whose contents shrink from 100 by 60 to 90 by 40 and 80 by
// 20, so the first alone decides the minimum size. The nullptr among the pages is skipped and
// takes no place in the strip: the third tab starts at x = 36, straight after the second.
class TabListTest : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        for (int i = 0; i < 3; ++i) {
            contents[i] = new ProbeWidget({ 100 - 10 * i, 60 - 20 * i });
            contents[i]->tabStop = true;
        }
        tabs = std::make_unique<TabList>(new TabList::Page(testIcon(), "First", contents[0]),
            new TabList::Page(testIcon(), "Second", contents[1]), nullptr,
            new TabList::Page(testIcon(), "Third", contents[2]));
        tabs->onResize({ 120, 90 });
    }
    // Plain pointers to widgets that were handed to the pages of tabs. They serve to look at the
    // pages and must not be deleted here.
    ProbeWidget* contents[3] {};
    std::unique_ptr<TabList> tabs;
};

TEST_F(TabListTest, PressesInTheStripSwitchPagesWithASoundOnlyOnAChange)
{
    // The first page's 100 by 60 gives 104 by 80. Tabs start every 18 pixels, at 0, 18 and 36, and
    // are 16 wide, so x = 16 and 17 fall into a gap.
    EXPECT_EQ(tabs->getMinSize(), glm::ivec2(104, 80));
    click(*tabs, { 36, 5 });
    EXPECT_EQ(tabs->getMinSize(), glm::ivec2(104, 80)) << "the largest page decides, whichever is shown";
    // The content starts at (2, 17), so a pointer at (36, 5) is at (34, -12) for the page.
    // Positions above the page are passed on too, which lets its widgets notice that the pointer
    // has left them.
    EXPECT_EQ(contents[2]->getMousePos(), glm::ivec2(34, -12)) << "the page shown learns where the pointer is";
    click(*tabs, { 5, 5 });
    // The two page changes above have played sounds. Clearing them lets the counts in the table
    // start from zero; each is the total so far, not the sounds of one press.
    platform.soundsPlayed.clear();
    // This page is hidden by now and still has its size from the 120 by 90 of the list: 2 pixels
    // go on each side and below, and 17 above. A page can thus be shown without a new onResize.
    EXPECT_EQ(contents[2]->getCurrentSize(), glm::ivec2(116, 71)) << "every page is laid out";
    struct Case {
        glm::ivec2 at;
        uint8_t button;
        const char* page;
        size_t sounds;
    };
    const Case cases[] = {
        { { 20, 5 }, leftButton, "Second", 1 },
        { { 20, 5 }, leftButton, "Second", 1 }, // the current tab: nothing
        { { 16, 5 }, leftButton, "Second", 1 }, // the gap after the first tab
        { { 17, 15 }, leftButton, "Second", 1 },
        { { 54, 5 }, leftButton, "Second", 1 }, // past the last tab
        { { 2, 5 }, rightButton, "Second", 1 }, // a right press goes to the content
        { { 2, 16 }, leftButton, "Second", 1 }, // under the strip: the content's
        { { 36, 0 }, leftButton, "Third", 2 },
        { { 15, 15 }, leftButton, "First", 3 },
    };
    // The order of the cases matters, because each starts on the page the last one left. With
    // "Second" shown, a gap at x = 16 that counted as part of the first tab would switch to
    // "First" and be noticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.y);
        click(*tabs, c.at, c.button);
        EXPECT_EQ(tabs->getCurrentPage().title, c.page);
        EXPECT_EQ(platform.soundsPlayed.size(), c.sounds);
    }
    for (const Sound* sound : platform.soundsPlayed)
        EXPECT_EQ(sound, &Sound::pageFlip);
    // Two presses reached the second page: the right one at (2, 5), although that lies over the
    // first tab, and then the left one at (2, 16), just under the strip. Presses that hit a tab or
    // a gap are not passed on.
    EXPECT_EQ(contents[1]->callsOf("down"), (std::vector<std::string> { "down 3", "down 1" }));
    tabs->onMouseMoved({ 2, 16 });
    EXPECT_EQ(contents[0]->getMousePos(), glm::ivec2(0, -1)) << "at y = 16 the content sees y = -1";
    EXPECT_FALSE(contents[0]->isMouseInside());

    std::vector<Widget*> order;
    tabs->getInternalTabOrder(order);
    EXPECT_EQ(order, std::vector<Widget*> { contents[0] }) << "the current page's order only";
    // Here the strip is wider than the page: five tabs of 18 pixels need 90, while the content
    // needs 40 + 4. The minimum takes the larger of the two.
    TabList five(new TabList::Page(testIcon(), "1", new ProbeWidget({ 40, 10 })),
        new TabList::Page(testIcon(), "2", new ProbeWidget()), new TabList::Page(testIcon(), "3", new ProbeWidget()),
        new TabList::Page(testIcon(), "4", new ProbeWidget()), new TabList::Page(testIcon(), "5", new ProbeWidget()));
    EXPECT_EQ(five.getMinSize(), glm::ivec2(90, 30));
}

TEST_F(TabListTest, DrawingTheTabsTheirToolTipAndTheCurrentPage)
{
    RecordingGuiPainter painter({ 400, 200 });
    {
        const IGuiPainter::Saved saved = painter.save();
        painter.clip({ 50, 40 }, { 120, 90 });
        // The list has to be told the same origin as the clip, (50, 40): the clip places what is
        // drawn, and the absolute position is what its parts work from on the screen. The scope
        // ends the clip before the record is read.
        tabs->setAbsPos({ 50, 40 });
        tabs->onMouseMoved({ 18, 3 });
        tabs->draw(painter);
    }
    EXPECT_EQ(painter.getToolTip(), nullptr) << "no tool tip over a tab's left edge";
    const glm::ivec2 origin(50, 40);
    // Gives the colour seen at a pixel of the list: several rectangles may cover it, and the one
    // drawn last is on top. If none does, the result is -1 in every channel, which matches no real
    // colour, so a missing rectangle fails the comparison.
    const auto colourAt = [&](glm::ivec2 pixel) {
        const auto found = drawsAt(painter, origin + pixel, Kind::Rect);
        return found.empty() ? glm::vec4(-1) : found.back().colour;
    };
    EXPECT_EQ(colourAt({ 0, 0 }), IGuiPainter::opaqueWhite) << "the current tab's edge";
    EXPECT_EQ(colourAt({ 5, 5 }), Color::innerBackground);
    EXPECT_EQ(colourAt({ 18, 0 }), Color::faded) << "another tab's edge";
    EXPECT_EQ(colourAt({ 20, 5 }), Color::tabBackground);
    EXPECT_EQ(colourAt({ 20, 15 }), IGuiPainter::opaqueWhite) << "the base line under another tab";
    EXPECT_EQ(colourAt({ 5, 15 }), Color::innerBackground) << "the current tab opens into the page";
    EXPECT_EQ(colourAt({ 100, 15 }), IGuiPainter::opaqueWhite) << "the base line after the tabs";
    EXPECT_EQ(colourAt({ 119, 50 }), IGuiPainter::opaqueWhite);
    EXPECT_EQ(colourAt({ 60, 89 }), IGuiPainter::opaqueWhite);
    EXPECT_EQ(colourAt({ 0, 50 }), IGuiPainter::opaqueWhite);
    // The second tab starts at x = 18 and its icon lies 4 pixels in from the tab's left and top,
    // hence (22, 4).
    const auto icons = drawsAt(painter, origin + glm::ivec2(22, 4), Kind::Material);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].pos, origin + glm::ivec2(22, 4));
    // The page: at (2, 17), clipped to (116, 71), knowing its place on the screen.
    EXPECT_EQ(contents[0]->getAbsPos(), origin + glm::ivec2(2, 17));
    const auto page = drawsAt(painter, origin + glm::ivec2(2, 17), Kind::Rect);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back().clipSize, glm::ivec2(116, 71));

    // One pixel to the right of the edge tried above. A new painter is needed, since the first one
    // would keep its draws and its answer about the tool tip.
    tabs->onMouseMoved({ 19, 3 });
    RecordingGuiPainter hovered({ 400, 200 });
    tabs->draw(hovered);
    ASSERT_NE(hovered.getToolTip(), nullptr);
    EXPECT_EQ(hovered.getToolTip()->getColoredLines(),
        std::vector<ToolTip::Line> { ToolTip::Line(IGuiPainter::opaqueWhite, "Second") });
}

TEST_F(TabListTest, APopupOpenedFromAPageOpensBesideIt)
{
    RecordingGuiPainter painter({ 400, 200 });
    tabs->setAbsPos({ 50, 40 });
    {
        const IGuiPainter::Saved saved = painter.save();
        painter.clip({ 50, 40 }, { 120, 90 });
        tabs->draw(painter);
    }
    // The position is relative to the page that opens the popup. The page lies at (50 + 2, 40 +
    // 17) = (52, 57) on the screen, and (3, 4) is added to that. A page that did not know its
    // place would open the popup near the screen's corner.
    contents[0]->openPopup({ 3, 4 }, new ProbeWidget({ 5, 5 }));
    EXPECT_EQ(Widget::popup->getPosition(), glm::ivec2(55, 61));
}

TEST_F(Widgets, TheShownLeavesAreWhatATreeDrewWithoutItsSpacers)
{
    auto* const label = new Label("ab", Color::faded);
    Row row(makeSpacer({ 3, 0 }), new Panel({ 4, 4 }, Color::faded), new Center(label));
    row.onResize({ 40, 20 });
    RecordingGuiPainter painter({ 100, 100 });
    {
        // The row is told no position; it learns (10, 5) from the clip it is drawn under. The
        // leaves therefore have to be collected after the draw, or they would not be where the
        // user sees them. The panel follows the 3 pixels of the spacer, at x = 13.
        const IGuiPainter::Saved saved = painter.save();
        painter.clip({ 10, 5 }, { 40, 20 });
        row.draw(painter);
    }
    std::vector<ShownRectangle> leaves;
    appendShownLeaves(row, leaves);
    ASSERT_EQ(leaves.size(), 2u) << "the invisible spacer is left out";
    EXPECT_EQ(leaves[0].pos, glm::ivec2(13, 5)) << "where the panel was drawn, past the spacer";
    EXPECT_EQ(leaves[1].pos, label->getAbsPos());
    EXPECT_EQ(leaves[1].size, label->getCurrentSize());

    // Rectangles count their left and top pixels but not the ones at position plus size: this one
    // covers 0 and 1, so one starting at 2 lies beside it.
    const ShownRectangle square { { 0, 0 }, { 2, 2 } };
    EXPECT_TRUE(square.overlaps({ { 1, 1 }, { 2, 2 } }));
    EXPECT_FALSE(square.overlaps({ { 2, 0 }, { 2, 2 } })) << "touching edges do not overlap";
    EXPECT_FALSE(square.overlaps({ { 0, 2 }, { 2, 2 } }));
}

TEST_F(Widgets, DecksWrapEachWidgetAndKeepTheMarkersInPlace)
{
    auto* panel = new Panel({ 10, 4 }, Color::action);
    // Each widget is put into a Center of its own, while the proportion marker is passed on to the
    // Row unwrapped. It applies to the next cell only, so the panel takes the spare width and the
    // probe after it is back at 0.
    Deck<Row, Center> deck(
        new Label("ab", Color::faded), Layout::WithProportion<1>(), panel, new ProbeWidget({ 6, 8 }));
    deck.onResize({ 100, 20 });
    const Layout& row = static_cast<const Layout&>(*deck.getChildren()[0].widget);
    ASSERT_EQ(row.getChildren().size(), 3u);
    EXPECT_EQ(row.getChildren()[0].proportion, 0);
    EXPECT_EQ(row.getChildren()[1].proportion, 1);
    EXPECT_EQ(row.getChildren()[2].proportion, 0);
    const int labelWidth = textWidth("ab") + 2;
    // The label takes 11 + 2 = 13 pixels and the probe 6, which leaves 81 for the panel's cell.
    // The Center fills that cell and puts the panel, 10 by 4, at (81 - 10) / 2 = 35 and (20 - 4) /
    // 2 = 8.
    const int spare = 100 - labelWidth - 6;
    const auto& panelCell = row.getChildren()[1];
    EXPECT_EQ(panelCell.offset.x, labelWidth);
    EXPECT_EQ(panelCell.widget->getCurrentSize(), glm::ivec2(spare, 20));
    EXPECT_EQ(static_cast<const Layout&>(*panelCell.widget).getChildren()[0].offset, glm::ivec2((spare - 10) / 2, 8));

    Deck<Column, Margin<0, 0, 2, 0>> column(new ProbeWidget({ 5, 5 }));
    EXPECT_EQ(column.getMinSize(), glm::ivec2(5, 7));
}

TEST_F(Widgets, ABuilderMakesOneChildWhileItsValueHolds)
{
    int value = 1;
    int made = 0;
    // The builder watches the variable itself, not a copy of it, and compares when one of its
    // operations runs. The child's size repeats the value, so the minimum tells which value the
    // child was made for.
    Builder<int> builder(value, [&](const int& v) {
        ++made;
        return new ProbeWidget({ v, v });
    });
    EXPECT_EQ(made, 0) << "nothing is made before the first operation";
    builder.onResize({ 10, 10 });
    builder.onMouseMoved({ 1, 1 });
    EXPECT_EQ(builder.getMinSize(), glm::ivec2(1, 1));
    EXPECT_EQ(made, 1);
    // Cleared by hand because the flag is static and making the first child may have set it. After
    // that, it can be true only if something asks for an update again.
    Widget::isRequestingMousePosUpdate = false;
    value = 2;
    value = 1;
    builder.onResize({ 10, 10 });
    EXPECT_EQ(made, 1) << "only the values the operations see count";
    EXPECT_FALSE(Widget::isRequestingMousePosUpdate);
    value = 5;
    // Asking for the minimum is enough to replace the child. The new one has not been told where
    // the mouse is, so the builder asks for the position to be sent again.
    EXPECT_EQ(builder.getMinSize(), glm::ivec2(5, 5)) << "the minimum of a child of the current value";
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(Widget::isRequestingMousePosUpdate);
}

TEST_F(Widgets, AClickThatChangesABuildersValueIsHandledByTheOldChild)
{
    int value = 0;
    std::vector<Button*> buttons;
    Builder<int> builder(value, [&](const int& v) {
        auto* button = new Button("Go " + std::to_string(v), [&value] { ++value; });
        buttons.push_back(button);
        return button;
    });
    builder.onResize({ 40, 14 });
    // The action changes the value in the middle of the release. The builder must not swap the
    // child at that moment, since the button whose code is still running would be deleted under
    // it; the change is picked up by the next operation.
    click(builder, { 5, 5 });
    EXPECT_EQ(value, 1);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::buttonClick });
    EXPECT_EQ(Widget::focused, buttons[0]) << "the old child handled the whole click";
    // This operation sees 1 instead of 0 and replaces the button. From here on buttons[0] points
    // to a deleted widget, so only the number of buttons is looked at. Focus has to be cleared for
    // the same reason.
    builder.onResize({ 40, 14 });
    EXPECT_EQ(buttons.size(), 2u);
    EXPECT_EQ(Widget::focused, nullptr) << "the deleted child's focus went with it";
    EXPECT_TRUE(Widget::isRequestingMousePosUpdate);
}

TEST_F(Widgets, ABuilderComparesWithTheCallersRule)
{
    struct Session {
        std::string address;
        int id = 0;
    };
    struct SameAddress {
        bool operator()(const Session& a, const Session& b) const { return a.address == b.address; }
    };
    Session session { "here", 1 };
    int made = 0;
    // The value may also come from a function, called whenever the builder checks. With this rule
    // a new id under the same address keeps the child, and whatever state it holds; a new address
    // replaces it.
    Builder<Session, SameAddress> builder([&] { return session; },
        [&](const Session&) {
            ++made;
            return new ProbeWidget();
        });
    builder.getChild();
    session.id = 2;
    builder.getChild();
    EXPECT_EQ(made, 1);
    session.address = "there";
    builder.getChild();
    EXPECT_EQ(made, 2);

    std::optional<std::string> text;
    int madeOptional = 0;
    Builder<std::optional<std::string>> optional(text, [&](const std::optional<std::string>&) {
        ++madeOptional;
        return new ProbeWidget();
    });
    // The first child is made for no value at all. Setting an empty text makes the second, and
    // setting it again changes nothing, so the count stops at 2.
    optional.getChild();
    text = "";
    optional.getChild();
    text = "";
    optional.getChild();
    EXPECT_EQ(madeOptional, 2) << "an empty value and an empty text differ";
}

TEST_F(Widgets, ButtonsRunTheirActionOnALeftReleaseInside)
{
    int runs = 0;
    Button button("", [&] { ++runs; });
    EXPECT_EQ(button.getMinSize(), glm::ivec2(6, 14));
    // An icon adds 10 pixels to the 6 around the label: 11 + 16 = 27. withIcon returns a pointer
    // to the temporary button, which lives until the end of this statement, so the pointer must
    // not be kept.
    EXPECT_EQ(Button("ab", [] {}).withIcon(testIcon())->getMinSize(), glm::ivec2(textWidth("ab") + 16, 14));
    button.onResize({ 20, 14 });

    // Press, move out, release.
    button.onMouseMoved({ 5, 5 });
    button.onMouseDown(leftButton);
    EXPECT_TRUE(button.isPressed());
    // Leaving the button while holding it takes back the click: the release still ends the pressed
    // state, but at x = 30, outside the 20 pixels of width, it runs nothing and plays no sound.
    button.onMouseMoved({ 30, 5 });
    button.onMouseUp(leftButton);
    EXPECT_FALSE(button.isPressed());
    click(button, { 5, 5 }, rightButton);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(platform.soundsPlayed.empty());
    click(button, { 5, 5 });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::buttonClick });

    bool enabled = false;
    // The condition is kept as a function and asked again later, so changing the variable is
    // enough to enable the button. It refers to the local variable, which has to outlive the
    // button's use.
    button.enabledIf([&] { return enabled; });
    click(button, { 5, 5 });
    EXPECT_EQ(runs, 1);
    enabled = true;
    click(button, { 5, 5 });
    EXPECT_EQ(runs, 2);
}

TEST_F(Widgets, AButtonDrawsARimAndDropsWhileHeldUnlessDisabled)
{
    bool enabled = true;
    Button button("ab", [] {});
    button.withToolTip("")->enabledIf([&] { return enabled; })->withFaceColor(Color::danger);
    button.onResize({ 30, 14 });
    button.onMouseMoved({ 5, 5 });
    button.onMouseDown(leftButton);
    // Whole numbers round down: (30 - 11) / 2 gives 9 and (14 - 7) / 2 gives 3. While held, the
    // face starts 2 pixels lower and is 2 shorter, so its bottom stays in place, and the label
    // lies at y = 4 with its shadow at 5.
    const int labelX = (30 - textWidth("ab")) / 2;
    const int labelY = (14 - 7) / 2;
    struct Expected {
        glm::ivec2 pos;
        glm::ivec2 size;
        glm::vec4 colour;
    };
    {
        RecordingGuiPainter painter({ 100, 100 });
        button.draw(painter);
        const auto& draws = painter.getDraws();
        const Expected expected[] = {
            { { 0, 2 }, { 30, 12 }, Color::shadow },
            { { 0, 2 }, { 30, 12 }, Color::focused },
            { { 1, 3 }, { 28, 10 }, Color::danger },
            { { labelX, labelY + 2 }, { textWidth("ab"), 7 }, Color::shadow },
            { { labelX, labelY + 1 }, { textWidth("ab"), 7 }, IGuiPainter::opaqueWhite },
        };
        ASSERT_EQ(draws.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(draws[i].pos, expected[i].pos);
            EXPECT_EQ(draws[i].size, expected[i].size);
            EXPECT_EQ(draws[i].colour, expected[i].colour);
        }
        ASSERT_NE(painter.getToolTip(), nullptr);
        // An empty tool tip text still makes a tip with one empty line, which differs from a
        // button that was given none, as the plain one below shows.
        EXPECT_EQ(painter.getToolTip()->getLines(), std::vector<std::string> { "" });
    }
    // The button is still held and focused from the press above. Being disabled overrides both: it
    // is drawn raised, without the focus rim and without a shadow under its label, which leaves
    // three draws instead of five.
    enabled = false;
    {
        RecordingGuiPainter painter({ 100, 100 });
        button.draw(painter);
        const auto& draws = painter.getDraws();
        const Expected expected[] = {
            { { 0, 0 }, { 30, 14 }, Color::shadow },
            { { 1, 1 }, { 28, 10 }, Color::disabled },
            { { labelX, labelY - 1 }, { textWidth("ab"), 7 }, Color::faded },
        };
        ASSERT_EQ(draws.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(draws[i].pos, expected[i].pos);
            EXPECT_EQ(draws[i].colour, expected[i].colour);
        }
    }
    Button plain("ab", [] {});
    plain.onResize({ 30, 14 });
    plain.onMouseMoved({ 5, 5 });
    RecordingGuiPainter painter({ 100, 100 });
    plain.draw(painter);
    EXPECT_EQ(painter.getToolTip(), nullptr);

    // With an icon the content is 10 wider: the icon at x + 1, the label at x + 10.
    Button icon("ab", [] {});
    icon.withIcon(testIcon());
    icon.onResize({ 40, 14 });
    RecordingGuiPainter iconPainter({ 100, 100 });
    icon.draw(iconPainter);
    // (40 - 11 - 10) / 2 gives 9, so the icon is at (10, 1) and the label at (19, 2). The label is
    // drawn last, which is why the last draw is compared.
    const int x = (40 - textWidth("ab") - 10) / 2;
    const auto iconDraws = drawsAt(iconPainter, { x + 1, labelY - 2 }, Kind::Material);
    ASSERT_EQ(iconDraws.size(), 1u);
    EXPECT_EQ(iconDraws[0].pos, glm::ivec2(x + 1, labelY - 2));
    EXPECT_EQ(iconPainter.getDraws().back().pos, glm::ivec2(x + 10, labelY - 1));
}

TEST_F(Widgets, AMenuButtonRunsItsActionThenClosesThePopup)
{
    std::vector<std::string> order;
    ProbeWidget host;
    // The action notes whether the popup is open while it runs. This pins the order: the action
    // comes first and can still use the popup, and the closing follows.
    auto* entry
        = new MenuButton("Entry", [&] { order.push_back(Widget::popup ? "action, popup open" : "action, no popup"); });
    host.openPopup({ 10, 10 }, entry);
    PopupContainer* const container = Widget::popup;
    container->onResize({ 200, 100 });
    EXPECT_EQ(entry->getMinSize(), glm::ivec2(textWidth("Entry") + 4, 11));
    // The entry sits in the popup at (10, 10), so (12, 12) is inside it. Events go to the
    // container, which passes them on. After the release the popup is closed, so neither container
    // nor entry is used again.
    container->onMouseMoved({ 12, 12 });
    container->onMouseDown(leftButton);
    EXPECT_EQ(Widget::focused, container) << "a menu button never takes focus";
    container->onMouseUp(leftButton);
    EXPECT_EQ(order, std::vector<std::string> { "action, popup open" });
    EXPECT_EQ(Widget::popup, nullptr);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::select });

    // Outside a popup it still closes whatever popup is open; a right release does nothing.
    int runs = 0;
    // A menu button may hold any widget instead of a text. It keeps one pixel around it, so the
    // probe of 5 by 5 fits into 7 by 7 and is drawn at (1, 1).
    MenuButton loose(new ProbeWidget({ 5, 5 }), [&] { ++runs; });
    loose.onResize({ 7, 7 });
    ProbeWidget other;
    // The popup belongs to another widget, which shows that the button closes the one popup shared
    // by all widgets and does not look for its own.
    other.openPopup({ 0, 0 }, new ProbeWidget());
    click(loose, { 1, 1 }, rightButton);
    EXPECT_EQ(runs, 0);
    EXPECT_NE(Widget::popup, nullptr);
    click(loose, { 1, 1 });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Widget::popup, nullptr);

    RecordingGuiPainter painter({ 100, 100 });
    // The pointer is still at (1, 1) from the last click, so the selection colour is drawn first
    // and the content over it.
    loose.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 2u);
    EXPECT_EQ(painter.getDraws()[0].colour, Color::selection);
    EXPECT_EQ(painter.getDraws()[1].pos, glm::ivec2(1, 1));
}

} // namespace quarrytide
