// The widget display without a window: SDL events routed to the widget tree, focus cycling, and
// the frame's drawing order read back through the recording painter.
#include <SDL2/SDL.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/RecordingGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/WidgetDisplay.h"
#include "support/UiFixtures.h"
#include "ui/Layout.h"
#include "ui/PopupContainer.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
using Kind = RecordingGuiPainter::Kind;

// A display that counts its quit requests and lets a test hide the cursor, so both can be checked
// without a window or a real exit.
class TestWidgetDisplay : public WidgetDisplay {
public:
    int quits = 0;
    void onQuit() override { ++quits; }
    void setShowCursor(bool show) { showCursor = show; }
};

// A root that stacks its children over the whole screen.
class Stack : public Layout {
public:
    using Layout::Layout;
    // A minimum of nothing keeps the children's own sizes out of the choice of scale, so a display
    // with this root stays at scale 4 whatever the probes ask for.
    glm::ivec2 getMinSize() override { return { 0, 0 }; }
    void layout() override
    {
        // Each child gets the whole area, so the children overlap completely. Which of them takes
        // a press is then decided by their order alone, not by where the pointer is.
        for (Child& child : children)
            child.widget->onResize(size);
    }
};

// A probe that makes the frame's tool tip while it draws.
class ToolTipProbe : public ProbeWidget {
public:
    using ProbeWidget::ProbeWidget;
    void draw(IGuiPainter& painter) override
    {
        // The tip is created anew in each draw, so it belongs to that frame alone and a frame that
        // does not draw this probe gets no tip from it.
        ProbeWidget::draw(painter);
        painter.createToolTip().addLine("tip");
    }
};

// Three overlapping probes under one root, already laid out on a 400 x 200 GUI screen, which is
// 1600 x 800 window pixels at scale 4. Window positions in the tests below are therefore divided
// by 4, rounding down, to give GUI pixels.
class WidgetDisplayTest : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        // The red fill lets a test recognise this probe's record among the drawn ones.
        first = new ProbeWidget({ 0, 0 }, { 1, 0, 0, 1 });
        second = new ProbeWidget();
        first->tabStop = true;
        second->tabStop = true;
        // The probe in the middle has no tab stop. It stands for a widget that can hold the focus
        // without being part of the tab order.
        display.setWidget(new Stack(first, new ProbeWidget(), second));
        RecordingGuiPainter painter({ 400, 200 });
        // One frame before the test body lays the tree out, so the first event already meets
        // widgets with a size. The painter can go afterwards, as the tests that look at drawings
        // bring their own.
        display.drawPartial(painter);
    }
    void send(SDL_Event event) { display.onEvent(event); }

    TestWidgetDisplay display;
    // Both probes belong to the display's tree. A test that gives the display another root deletes
    // them, and must not use these pointers after that.
    ProbeWidget* first = nullptr;
    ProbeWidget* second = nullptr;
};
} // namespace

TEST_F(WidgetDisplayTest, KeysAndTextGoToTheFocusedWidgetAndTabCyclesTheFocus)
{
    send(keyEvent(SDL_KEYDOWN, SDLK_a));
    EXPECT_TRUE(first->callsOf("key").empty()) << "without focus a key is dropped";
    // One Tab press and the widget that must hold the focus after it. The rows build on each
    // other, each starting from the focus the row before it left.
    struct Step {
        uint16_t modifiers;
        ProbeWidget* focused;
    };
    // From no focus Tab takes first, then second, then wraps to first. Shift+Tab wraps backwards
    // to second, and with the right Shift key steps back to first, which the key checks below need
    // focused.
    const Step steps[] = {
        { 0, first },
        { 0, second },
        { 0, first },
        { KMOD_LSHIFT, second },
        { KMOD_RSHIFT, first },
    };
    for (const Step& step : steps) {
        send(keyEvent(SDL_KEYDOWN, SDLK_TAB, step.modifiers));
        EXPECT_EQ(Widget::focused, step.focused);
    }
    // The probe notes keys by their SDL code: 97 is the letter a and 27 is Escape.
    send(keyEvent(SDL_KEYDOWN, SDLK_a));
    send(keyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    send(keyEvent(SDL_KEYUP, SDLK_a));
    SDL_Event text;
    std::memset(&text, 0, sizeof(text));
    text.type = SDL_TEXTINPUT;
    // The two bytes are one UTF-8 letter, followed by a t. They must arrive together as one text
    // call. The t also ends the hex escape; a letter from a to f there would be read as part of
    // it.
    std::strcpy(text.text.text, "\xc3\xa9t");
    send(text);
    // Asking for "key" returns the "keyup" entries too, so this one comparison covers presses,
    // releases and their order.
    EXPECT_EQ(first->callsOf("key"), (std::vector<std::string> { "key 97", "key 27", "keyup 97" }));
    EXPECT_EQ(first->callsOf("text"), std::vector<std::string> { "text \xc3\xa9t" });
    EXPECT_EQ(display.quits, 0) << "Escape is an ordinary key with a tree";
    EXPECT_TRUE(second->callsOf("key").empty()) << "Tab never reaches a widget";

    // A focused widget outside the order: Tab starts at the first, Shift+Tab at the last.
    auto* outside = static_cast<ProbeWidget*>(static_cast<Layout*>(display.getWidget())->getChildren()[1].widget);
    // This is the middle probe, found by its index in the stack. Changing the order of the
    // children in SetUp changes which widget is tested here.
    outside->focus();
    send(keyEvent(SDL_KEYDOWN, SDLK_TAB, KMOD_LSHIFT));
    EXPECT_EQ(Widget::focused, second);

    // Losing the window's focus must also clear the widget focus. Second held it until now, so the
    // b sent afterwards would show up in its calls if the focus had stayed.
    SDL_Event focusLost;
    std::memset(&focusLost, 0, sizeof(focusLost));
    focusLost.type = SDL_WINDOWEVENT;
    focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    send(focusLost);
    EXPECT_EQ(Widget::focused, nullptr);
    send(keyEvent(SDL_KEYDOWN, SDLK_b));
    EXPECT_TRUE(second->callsOf("key").empty());

    first->tabStop = second->tabStop = false;
    send(keyEvent(SDL_KEYDOWN, SDLK_TAB));
    EXPECT_EQ(Widget::focused, nullptr) << "an empty order changes nothing";
}

TEST_F(WidgetDisplayTest, TheMouseReachesTheTreeAndAReleaseOnlyTheDraggedWidget)
{
    // 1602 / 4 and 803 / 4 round down to 400 and 200, one GUI pixel past the last column and row.
    // The position is kept as it is and not clamped to the screen.
    send(mouseMotion(1602, 803));
    EXPECT_EQ(display.getMousePos(), glm::ivec2(400, 200));
    send(mouseMotion(41, 42));
    EXPECT_EQ(first->getMousePos(), glm::ivec2(10, 10));
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    EXPECT_EQ(Widget::dragged, second) << "the later of overlapping children";
    first->calls.clear();
    second->calls.clear();
    // The pointer leaves for GUI pixel (1000, 10), far outside the screen. The release must still
    // reach second, because it took the press, and must end the drag.
    send(mouseMotion(4000, 42));
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    EXPECT_EQ(second->callsOf("up"), std::vector<std::string> { "up 1" });
    EXPECT_TRUE(first->callsOf("up").empty());
    EXPECT_EQ(Widget::dragged, nullptr);
    // The left release has cleared the dragged widget and a right press sets none, so this release
    // goes through the root. Button 3 is SDL's right button.
    send(mouseButton(SDL_MOUSEBUTTONDOWN, rightButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, rightButton));
    EXPECT_EQ(first->callsOf("up"), std::vector<std::string> { "up 3" }) << "no capture: the root's";
    send(wheel(-2));
    EXPECT_EQ(first->callsOf("scroll"), std::vector<std::string> { "scroll -2" });
}

TEST_F(WidgetDisplayTest, WithAPopupOpenMotionReachesBothAndPressesAndTheWheelThePopupOnly)
{
    auto* content = new ProbeWidget({ 20, 20 });
    // The popup's place is relative to its opener, and a border one pixel wide surrounds the
    // content. With first at the origin, the content starts at (11, 11).
    first->openPopup({ 10, 10 }, content);
    RecordingGuiPainter painter({ 400, 200 });
    display.drawPartial(painter);
    // Window pixel 60 is GUI pixel 15. The tree sees (15, 15), while the content sees 15 - 11 = 4
    // on both axes.
    send(mouseMotion(60, 60));
    EXPECT_EQ(first->getMousePos(), glm::ivec2(15, 15));
    EXPECT_EQ(content->getMousePos(), glm::ivec2(4, 4));
    // Forgets the motion above, so that the empty list expected below proves that neither button
    // event nor the wheel got through to the tree.
    first->calls.clear();
    send(mouseButton(SDL_MOUSEBUTTONDOWN, rightButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, rightButton));
    send(wheel(1));
    EXPECT_EQ(first->calls, std::vector<std::string> {});
    EXPECT_EQ(content->callsOf("down"), std::vector<std::string> { "down 3" });
    EXPECT_EQ(content->callsOf("up"), std::vector<std::string> { "up 3" });
    EXPECT_EQ(content->callsOf("scroll"), std::vector<std::string> { "scroll 1" });

    // A left press and release outside the content close the popup; the next fastUpdate deletes it.
    bool deleted = false;
    // The probe reports its own destruction through this pointer, which is how the test can tell a
    // closed popup from a deleted one.
    content->deleted = &deleted;
    // GUI pixel (1, 1) is outside the popup's box, which starts at (10, 10).
    send(mouseMotion(4, 4));
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    EXPECT_EQ(Widget::popup, nullptr);
    // The opener sees the motion and then learns that its popup closed. The press and release that
    // closed it are used up and do not click anything in the tree.
    EXPECT_EQ(first->calls, (std::vector<std::string> { "move 1,1", "popupClosed" }));
    EXPECT_FALSE(deleted);
    // Deletion waits for this call, so the content still exists while the event that closed it is
    // being handled.
    display.fastUpdate();
    EXPECT_TRUE(deleted);
}

TEST_F(WidgetDisplayTest, AFrameDrawsTheTreeThePopupTheCursorAndTheToolTipInThatOrder)
{
    auto* tipper = new ToolTipProbe({ 20, 20 }, { 0, 1, 0, 1 });
    first->openPopup({ 100, 50 }, tipper);
    // Window position (440, 240) is GUI pixel (110, 60), inside the popup. The platform is given
    // the same position, so the event and a direct query agree.
    send(mouseMotion(440, 240));
    platform.mouseWindowPosition = { 440, 240 };
    Material::cursor.setSize(8, 8);
    Widget::setCursor(testIcon(), { 3, 3 }); // reset by the frame
    // The window is 2 pixels wider and 3 taller than a whole number of GUI pixels at scale 4. The
    // remainder is dropped, which gives 400 x 200.
    RecordingGuiPainter painter(IGuiPainter::virtualSizeOf({ 1602, 803 }));
    display.drawPartial(painter);
    EXPECT_EQ(display.getScreenSize(), glm::ivec2(400, 200));
    const auto& draws = painter.getDraws();
    // Stops the test before the fixed indices below could read past the end of a shorter list.
    ASSERT_GE(draws.size(), 9u);
    EXPECT_EQ(draws[0].colour, glm::vec4(1, 0, 0, 1)) << "the tree first";
    EXPECT_EQ(draws[0].size, glm::ivec2(400, 200));
    // The expected order by index: the tree takes records 0 to 2, the popup 3 to 5 with its
    // content last, the cursor 6, and the tool tip starts at 7. Another record drawn by the tree
    // or the popup shifts all that follow.
    const size_t popupBorder = 3;
    EXPECT_EQ(draws[popupBorder].pos, glm::ivec2(100, 50));
    EXPECT_EQ(draws[popupBorder + 2].colour, glm::vec4(0, 1, 0, 1));
    const RecordingGuiPainter::Draw& cursor = draws[popupBorder + 3];
    EXPECT_EQ(cursor.material, &Material::cursor);
    EXPECT_EQ(cursor.pos, glm::ivec2(110, 60));
    EXPECT_EQ(draws[popupBorder + 4].pos, glm::ivec2(118, 70)) << "the tool tip at the mouse + (8, 10)";
    EXPECT_EQ(draws.back().text, "tip");

    // Without the cursor the tool tip is still drawn.
    display.setShowCursor(false);
    painter.clearDraws();
    display.drawPartial(painter);
    for (const auto& draw : painter.getDraws())
        EXPECT_NE(draw.material, &Material::cursor);
}

// A tool tip the tree makes shows beside an open popup (a menu) but not over it; the popup's own
// tool tips show over it.
TEST_F(WidgetTestBase, TheTreesToolTipIsLeftOutWhereItWouldCoverAnOpenPopup)
{
    // Uses a display of its own instead of the three-probe fixture, so the tool tip probe is the
    // whole tree and no other widget lies over it.
    TestWidgetDisplay display;
    auto* const tipper = new ToolTipProbe({ 0, 0 });
    display.setWidget(new Stack(tipper));
    platform.mouseWindowPosition = { 440, 240 };
    SDL_Event motion = mouseMotion(440, 240);
    display.onEvent(motion);
    RecordingGuiPainter painter(IGuiPainter::virtualSizeOf({ 1602, 803 }));
    // Draws a fresh frame and asks whether the painter was left with a tool tip. The answer
    // reflects the popup open at the moment of the call.
    const auto toolTipShown = [&] {
        painter.clearDraws();
        display.drawPartial(painter);
        return painter.getToolTip() != nullptr;
    };
    ASSERT_TRUE(toolTipShown()) << "the tree's tool tip at (118, 70)";
    const struct {
        const char* where;
        glm::ivec2 popupAt;
        bool shown;
    } cases[] = {
        { "a popup below and right of it", { 200, 150 }, true },
        { "a popup left of it", { 10, 60 }, true },
        { "a popup over its box", { 120, 72 }, false },
        { "a popup under the pointer", { 100, 50 }, false },
    };
    // A 20 x 20 content with its border covers 22 x 22 pixels. At (100, 50) that reaches to (121,
    // 71), so it overlaps the tip's box at (118, 70) by a small corner, which is enough to leave
    // the tip out. At (10, 60) it ends at x = 31, well clear of the box.
    for (const auto& c : cases) {
        tipper->openPopup(c.popupAt, new ProbeWidget({ 20, 20 }));
        EXPECT_EQ(toolTipShown(), c.shown) << c.where;
        Widget::closePopup();
        // No fastUpdate runs in this loop, so the cleanup is called by hand before the next case
        // opens its popup.
        Widget::doPostUpdateCleanup();
    }
    // The same place that hid the tree's tip a moment ago. The popup's own tip is exempt from the
    // overlap rule, though it appears over the popup as well.
    tipper->openPopup({ 100, 50 }, new ToolTipProbe({ 20, 20 }));
    EXPECT_TRUE(toolTipShown()) << "the popup's own";
}

TEST(GuiScale, FourWhereTheScreenFitsElseTheLargestSmallerScaleAtWhichItDoes)
{
    // A window in real pixels, the smallest GUI size the screen can live with, and the scale that
    // must come out.
    struct Case {
        glm::ivec2 window;
        glm::ivec2 minimum;
        int scale;
    };
    const Case cases[] = {
        { { 1600, 800 }, { 400, 200 }, 4 }, // exactly the window at 4
        { { 1600, 800 }, { 228, 201 }, 3 }, // one pixel too tall at 4
        { { 1280, 720 }, { 228, 230 }, 3 }, // a machine panel in 426 x 240
        { { 1280, 720 }, { 426, 240 }, 3 },
        { { 1280, 720 }, { 427, 100 }, 2 }, // too wide at 3
        { { 1024, 600 }, { 400, 250 }, 2 },
        { { 320, 200 }, { 120, 40 }, 2 },
        { { 320, 200 }, { 300, 190 }, 1 },
        { { 320, 200 }, { 900, 900 }, 1 }, // no smaller GUI pixel exists
        { { 1283, 723 }, { 320, 180 }, 4 }, // window pixels past a whole GUI pixel do not count
        { { 0, 0 }, { 0, 0 }, 4 },
        { { 0, 0 }, { 1, 1 }, 1 },
    };
    // For a 320 x 200 window and a 120 x 40 minimum, scale 4 gives 80 x 50 and scale 3 gives 106 x
    // 66, both too narrow; scale 2 gives 160 x 100 and is taken. Scale 1 is the floor, even when
    // the screen does not fit there either.
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.window.x << "x" << c.window.y << " for " << c.minimum.x << "x" << c.minimum.y);
        EXPECT_EQ(IGuiPainter::scaleToFit(c.window, c.minimum), c.scale);
    }
}

TEST_F(WidgetTestBase, AScreenLargerThanTheWindowAtFourIsDrawnAndPointedAtInSmallerPixels)
{
    TestWidgetDisplay display;
    // The root is the probe itself, without a stack around it, so its minimum size decides the
    // scale. Changing minSize later imitates a tree that grows or shrinks.
    auto* const panel = new ProbeWidget({ 228, 230 });
    display.setWidget(panel);
    Material::cursor.setSize(8, 8);
    platform.mouseWindowPosition = { 301, 301 };
    SDL_Event motion = mouseMotion(301, 301);
    display.onEvent(motion);
    EXPECT_EQ(display.getMousePos(), glm::ivec2(75, 75)) << "at 4 before the first layout";

    // The painter starts at scale 4, where 1280 x 720 gives 320 x 180, too low for a height of
    // 230. The frame has to lower the painter's scale as well as the display's, since drawing and
    // pointing must use the same pixels.
    RecordingGuiPainter painter({ 1280, 720 }, 4);
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 3);
    EXPECT_EQ(painter.getScale(), 3);
    EXPECT_EQ(display.getScreenSize(), glm::ivec2(426, 240));
    EXPECT_EQ(panel->getCurrentSize(), glm::ivec2(426, 240)) << "the whole panel is inside the window";
    // The same window position 301 now divides by 3, giving 100 where it gave 75 before, without a
    // new motion event.
    EXPECT_EQ(display.getMousePos(), glm::ivec2(100, 100)) << "the mouse follows the new scale at once";
    EXPECT_EQ(panel->getMousePos(), glm::ivec2(100, 100));
    // 426 GUI pixels times 3 are 1278 window pixels, so two columns of the 1280 stay outside the
    // viewport. The height of 240 times 3 fills all 720 rows.
    EXPECT_EQ(
        painter.currentViewport().applied(painter.getScale()), (AppliedViewport { 0, 0, 1278, 720, 0, 0, 1278, 720 }));
    display.onEvent(motion = mouseMotion(30, 61));
    EXPECT_EQ(panel->getMousePos(), glm::ivec2(10, 20));
    const auto cursors = drawsAt(painter, { 100, 100 }, Kind::Material);
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back().material, &Material::cursor) << "the cursor is drawn at the mouse in the same pixels";

    // While the screen is shown in this window its scale follows what the tree needs between two
    // layouts at that scale: a tree grown past the window at 3 goes down to 2, one that shrank
    // (a long row gone) chooses again, and one that keeps its size keeps the scale.
    display.drawPartial(painter);
    // 500 x 300 exceeds the 426 x 240 of scale 3 but fits the 640 x 360 of scale 2.
    panel->minSize = { 500, 300 };
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 2) << "a tree that no longer fits gets smaller pixels";
    display.drawPartial(painter);
    panel->minSize = { 228, 230 };
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 3) << "a tree that shrank chooses again";
    display.drawPartial(painter);
    panel->minSize = { 100, 100 };
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 4);
    // Bigger than the 100 x 100 before, yet within the 320 x 180 of scale 4, so there is no reason
    // to change the scale.
    panel->minSize = { 228, 170 };
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 4) << "a tree grown, still fitting, keeps its scale";
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 4);
    panel->minSize = { 500, 300 };
    display.drawPartial(painter);
    ASSERT_EQ(display.getScale(), 2);
    // This time no second frame at scale 2 comes before the shrink. The new choice has to come
    // from the exposure.
    panel->minSize = { 228, 230 };
    platform.mouseWindowPosition = { 30, 61 };
    display.onExposed();
    display.drawPartial(painter);
    EXPECT_EQ(display.getScale(), 3) << "shown again, the screen chooses again";
    // A new window size chooses again.
    RecordingGuiPainter wider({ 1600, 1000 }, 4);
    // 1600 x 1000 gives 400 x 250 at scale 4, which holds the 228 x 230 panel that needed scale 3
    // in the lower window.
    display.drawPartial(wider);
    EXPECT_EQ(display.getScale(), 4);

    // A screen that fits at 4 goes back to 4 at the next layout.
    display.setWidget(new ProbeWidget({ 300, 170 }));
    RecordingGuiPainter next({ 1280, 720 }, 4);
    display.drawPartial(next);
    EXPECT_EQ(display.getScale(), 4);
    EXPECT_EQ(display.getScreenSize(), glm::ivec2(320, 180));
    // The last window position (30, 61) divided by 4, rounded down.
    EXPECT_EQ(display.getMousePos(), glm::ivec2(7, 15));
}

TEST(ToolTipPlacement, ABoxThatWouldLeaveTheScreenMovesLeftAndUpButNotPastTheCorner)
{
    // Where the tip was asked for, the size of its box, and the top-left corner it must get on a
    // 320 x 180 screen.
    struct Case {
        glm::ivec2 wanted;
        glm::ivec2 box;
        glm::ivec2 placed;
    };
    const glm::ivec2 screen { 320, 180 };
    const Case cases[] = {
        { { 100, 50 }, { 40, 10 }, { 100, 50 } }, // inside: where it was asked for
        { { 300, 50 }, { 40, 10 }, { 280, 50 } }, // right edge
        { { 100, 175 }, { 40, 10 }, { 100, 170 } }, // bottom edge
        { { 318, 178 }, { 40, 10 }, { 280, 170 } }, // the corner
        { { 280, 170 }, { 40, 10 }, { 280, 170 } }, // exactly touching both edges
        { { 10, 10 }, { 400, 200 }, { 0, 0 } }, // wider than the screen: from its left edge
    };
    // Each axis is handled alone. A box 40 wide asked for at x = 300 would end at 340, so it moves
    // to 320 - 40 = 280. A box 400 wide would have to start at -80 and is held at 0, so its
    // beginning stays readable.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted.x << ", " << c.wanted.y);
        EXPECT_EQ(keepInside(c.wanted, c.box, screen), c.placed);
    }
}

TEST_F(WidgetDisplayTest, AToolTipNearTheScreensEdgeIsDrawnWhole)
{
    // The new root replaces the fixture's tree, so first and second are gone from here on.
    display.setWidget(new Stack(new ToolTipProbe({ 0, 0 })));
    // GUI pixel (399, 199) is the last one on the screen. The usual offset of (8, 10) would put
    // the tip at (407, 209), entirely outside.
    send(mouseMotion(1596, 796));
    platform.mouseWindowPosition = { 1596, 796 };
    RecordingGuiPainter painter({ 400, 200 });
    display.drawPartial(painter);
    const auto& draws = painter.getDraws();
    ASSERT_EQ(draws.back().text, "tip");
    // A tip with one line ends the frame with three records: border, inside and text. The border
    // is the outermost, so its size is that of the whole box.
    const RecordingGuiPainter::Draw& border = draws[draws.size() - 3];
    EXPECT_EQ(border.size, toolTipBoxSize(*painter.getToolTip()));
    EXPECT_EQ(border.pos + border.size, glm::ivec2(400, 200)) << "moved left and up to end at the corner";
    EXPECT_LE(draws.back().pos.x + draws.back().size.x, 400) << "no letter of the tip is cut";
}

TEST_F(WidgetTestBase, AChordReadsTheModifiersItsEventCarriesNotTheKeyboardAtHandling)
{
    TestWidgetDisplay display;
    std::string text = "hello";
    auto* const field = new TextField(text);
    display.setWidget(field);
    field->focus();
    // Leaves an empty selection, so a full one found later can come from the chord alone.
    field->onKeyDown(SDLK_LEFT);
    ASSERT_EQ(field->getSelectionStart(), field->getSelectionEnd());
    // A quick Ctrl+A: all four events are queued before the frame handles them, when the
    // keyboard holds nothing any more.
    for (SDL_Event event : { keyEvent(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), keyEvent(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL),
             keyEvent(SDL_KEYUP, SDLK_a, KMOD_LCTRL), keyEvent(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE) })
        display.onEvent(event);
    // Both ends of the selection, 0 and 5, span the five letters of "hello".
    EXPECT_EQ(field->getSelectionStart(), 0u);
    EXPECT_EQ(field->getSelectionEnd(), 5u) << "Ctrl+A selected all";
    EXPECT_EQ(Widget::modifiers, KMOD_NONE) << "Ctrl's release is seen too";

    // Collapses the selection again; otherwise the check after the plain A could not tell an
    // ignored key from a second select-all.
    field->onKeyDown(SDLK_RIGHT);
    platform.heldKeys = { SDL_SCANCODE_LCTRL }; // held now, but not when the key was pressed
    SDL_Event plainA = keyEvent(SDL_KEYDOWN, SDLK_a);
    display.onEvent(plainA);
    EXPECT_EQ(field->getSelectionStart(), field->getSelectionEnd()) << "a plain A selects nothing";

    // Puts a modifier into the shared state first, so that the focus loss has something to clear.
    display.onEvent(plainA = keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_RSHIFT));
    SDL_Event focusLost {};
    focusLost.type = SDL_WINDOWEVENT;
    focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    display.onEvent(focusLost);
    EXPECT_EQ(Widget::modifiers, KMOD_NONE) << "keys released in another window are not held here";
}

TEST_F(WidgetDisplayTest, APopupOpenedFromTheKeyboardLearnsWhereTheMouseRestsAndAClickThereReachesIt)
{
    send(mouseMotion(60, 60)); // the mouse rests at (15, 15) and does not move again
    auto* const entry = new ProbeWidget({ 20, 20 });
    first->openPopup({ 10, 10 }, entry); // as a key handler opens it
    RecordingGuiPainter painter({ 400, 200 });
    // The frame itself passes the resting position on to the new popup. Without that, the entry
    // would not know the pointer is over it until the mouse moved. The numbers are 15 - 10 - 1 for
    // the border = 4.
    display.drawPartial(painter);
    EXPECT_EQ(entry->getMousePos(), glm::ivec2(4, 4)) << "the popup got the position without any motion";
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    EXPECT_EQ(entry->callsOf("down"), std::vector<std::string> { "down 1" });
    EXPECT_NE(Widget::popup, nullptr) << "a click on an entry is not a click outside";
}

TEST_F(WidgetDisplayTest, TextInputIsSwitchedOnlyOnAChange)
{
    RecordingGuiPainter painter({ 400, 200 });
    // Taken after the frame in SetUp, so whatever switches that frame made are not counted against
    // the ones below.
    const std::vector<bool> before = platform.textInputSwitches;
    display.drawPartial(painter);
    EXPECT_EQ(platform.textInputSwitches, before) << "the root is not text input, as last time";
    // Reads its answer through a pointer, so the test can change it from outside after the display
    // has taken the widget.
    struct TextRoot : ProbeWidget {
        bool* wanted;
        explicit TextRoot(bool* wanted)
            : wanted(wanted)
        {
        }
        bool isTextInput() override { return *wanted; }
    };
    bool wanted = true;
    display.setWidget(new TextRoot(&wanted));
    // Two frames for each state: the first must switch text input, the second must add nothing.
    // Four frames therefore leave exactly one true and one false.
    display.drawPartial(painter);
    display.drawPartial(painter);
    wanted = false;
    display.drawPartial(painter);
    display.drawPartial(painter);
    std::vector<bool> expected = before;
    expected.insert(expected.end(), { true, false });
    EXPECT_EQ(platform.textInputSwitches, expected);
}

TEST_F(WidgetDisplayTest, EveryLayoutAndExposureSendThePositionAgain)
{
    send(mouseMotion(40, 40));
    first->calls.clear();
    RecordingGuiPainter painter({ 400, 200 });
    // A widget's request for the position is answered by the next frame, which also clears the
    // flag.
    Widget::isRequestingMousePosUpdate = true;
    display.drawPartial(painter);
    EXPECT_EQ(first->callsOf("move"), std::vector<std::string> { "move 10,10" });
    EXPECT_FALSE(Widget::isRequestingMousePosUpdate);
    display.drawPartial(painter);
    // The calls were not cleared in between, so the list holds one move from each of the two
    // frames.
    EXPECT_EQ(first->callsOf("move"), (std::vector<std::string> { "move 10,10", "move 10,10" }))
        << "without a request too: a layout may have moved another widget under the pointer";

    // No motion event is sent here: the exposure has to fetch the position from the platform. 81 /
    // 4 and 7 / 4 round down to (20, 1).
    platform.mouseWindowPosition = { 81, 7 };
    display.onExposed();
    EXPECT_EQ(display.getMousePos(), glm::ivec2(20, 1));
    EXPECT_EQ(first->getMousePos(), glm::ivec2(20, 1));
}

TEST_F(WidgetTestBase, WithoutARootNothingIsDrawnAndEveryEventGoesToTheScreen)
{
    TestWidgetDisplay display;
    RecordingGuiPainter painter({ 400, 200 });
    display.drawPartial(painter);
    EXPECT_TRUE(painter.getDraws().empty());
    SDL_Event quit;
    std::memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    display.onEvent(quit);
    SDL_Event escape = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
    display.onEvent(escape);
    SDL_Event click = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
    display.onEvent(click);
    // The quit event and Escape count once each, and the click adds nothing. With a root in place
    // Escape would have gone to the focused widget as a key.
    EXPECT_EQ(display.quits, 2);

    // Replacing the root closes the open popup; the old tree is deleted at once.
    bool deleted = false;
    auto* old = new ProbeWidget();
    old->deleted = &deleted;
    display.setWidget(old);
    old->openPopup({ 0, 0 }, new ProbeWidget());
    display.setWidget(new ProbeWidget());
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Widget::popup, nullptr);
    // The one frame drawn so far had no root to lay out, and a new root alone does not set a size.
    EXPECT_EQ(display.getScreenSize(), glm::ivec2(0, 0));
}

// SDL's own event queue and text input on its dummy video driver, through the platform the
// client uses.
TEST(WidgetDisplaySdl, EventsFromSdlsQueueAndItsTextInputSwitch)
{
    // This test has no fixture, so it has to install the font itself.
    installTestFont();
    // SDL reads the driver's name while it starts the video subsystem, so the variable must be set
    // before SDL_Init.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        struct TextProbe : ProbeWidget {
            bool wanted = true;
            bool isTextInput() override { return wanted; }
        };
        // The display lives in an inner block, so it and its tree are destroyed before the video
        // subsystem is shut down.
        WidgetDisplay display;
        auto* probe = new TextProbe();
        probe->tabStop = true;
        display.setWidget(probe);
        // Starts with text input off, so that finding it active after the first frame is the
        // display's doing.
        SDL_StopTextInput();
        RecordingGuiPainter painter({ 400, 200 });
        display.drawPartial(painter);
        EXPECT_TRUE(SDL_IsTextInputActive());
        probe->wanted = false;
        display.drawPartial(painter);
        EXPECT_FALSE(SDL_IsTextInputActive());

        // Drops what SDL queued while starting, so the loop below handles just the three events
        // pushed here.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The order matters: Tab gives the probe the focus, and without it the x, code 120, would
        // be dropped. The wheel needs no focus.
        SDL_Event events[] = { keyEvent(SDL_KEYDOWN, SDLK_TAB), keyEvent(SDL_KEYDOWN, SDLK_x), wheel(2) };
        for (SDL_Event& event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            display.onEvent(event);
        EXPECT_EQ(Widget::focused, probe);
        EXPECT_EQ(probe->callsOf("key"), std::vector<std::string> { "key 120" });
        EXPECT_EQ(probe->callsOf("scroll"), std::vector<std::string> { "scroll 2" });
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(WidgetTestBase, ABackButtonClicksThenLeavesTheScreen)
{
    // Stands for the screen underneath and counts how often it is shown again.
    struct Below : WidgetDisplay {
        int exposures = 0;
        void onExposed() override { ++exposures; }
    };
    Display::navPush<Below>();
    auto below = std::static_pointer_cast<Below>(Display::getCurrent());
    Display::navPush<WidgetDisplay>();
    // The click takes this screen off the stack while its own onEvent is still running. The
    // pointer held here keeps it alive until the test lets go.
    auto screen = std::static_pointer_cast<WidgetDisplay>(Display::getCurrent());
    auto* back = new BackButton("Back");
    screen->setWidget(back);
    RecordingGuiPainter painter({ 400, 200 });
    // The button needs a layout before it can be clicked; the window position (8, 8) then falls on
    // its GUI pixel (2, 2).
    screen->drawPartial(painter);
    ASSERT_GE(painter.getDraws().size(), 2u);
    EXPECT_EQ(painter.getDraws()[1].colour, Color::back);
    // The label's width plus 16 pixels, at a fixed height of 14.
    EXPECT_EQ(back->getMinSize(), glm::ivec2(IGuiPainter::measureText(Font::generic, "Back", false).x + 16, 14));
    for (SDL_Event event :
        { mouseMotion(8, 8), mouseButton(SDL_MOUSEBUTTONDOWN, leftButton), mouseButton(SDL_MOUSEBUTTONUP, leftButton) })
        screen->onEvent(event);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::buttonClick });
    EXPECT_EQ(Display::getCurrent(), below);
    // One exposure, from the return. Being pushed, and later covered by the other screen, did not
    // count as one.
    EXPECT_EQ(below->exposures, 1);
    screen.reset();
    // The stack is static and outlives the test, so the remaining screen is taken off before the
    // next test starts.
    Display::navStack.pop();
}

} // namespace quarrytide
