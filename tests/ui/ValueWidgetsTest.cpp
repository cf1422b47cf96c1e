// Toggles, the slider, the spin box, the progress indicator and the enum selector, driven by
// calls and read back through the recording painter.
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "render/RecordingGuiPainter.h"
#include "support/ChildCrash.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/EnumSelector.h"
#include "ui/Layout.h"
#include "ui/PopupContainer.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

namespace {
using ValueWidgets = WidgetTestBase;
using Kind = RecordingGuiPainter::Kind;

// Gives the widget exactly its own minimum size, so the pixel positions used in the tests follow
// from getMinSize. It has to come before any mouse call, because a widget of size zero counts no
// position as inside.
void sized(Widget& widget) { widget.onResize(widget.getMinSize()); }

// Positions are relative to the widget itself. The motion must come first: the press and the
// release carry only a button and act on the last position the widget was told.
void clickOn(Widget& widget, glm::ivec2 position, uint8_t button = leftButton)
{
    widget.onMouseMoved(position);
    widget.onMouseDown(button);
    widget.onMouseUp(button);
}

// The first recorded draw of a kind, whose existence the caller asserts.
std::vector<RecordingGuiPainter::Draw> drawsOf(const RecordingGuiPainter& painter, Kind kind)
{
    // Keeps every matching draw in painting order, so an index counts draws of that kind alone:
    // rects[2] is the third rectangle, whatever text lies between. The result is empty when
    // nothing matches, so an index needs a size check first or at().
    std::vector<RecordingGuiPainter::Draw> found;
    for (const auto& draw : painter.getDraws())
        if (draw.kind == kind)
            found.push_back(draw);
    return found;
}
} // namespace

TEST_F(ValueWidgets, IconTogglesStoreTheirOptionWithASoundEvenWhenAlreadySelected)
{
    // Starts at 0, which is neither toggle's option, so the first click really changes it.
    int chosen = 0;
    int selections = 0;
    // Both toggles refer to the same variable, and that is all that links them: selecting one
    // deselects the other because each compares chosen with its own option.
    IconToggle<int> one(chosen, 1, testIcon());
    IconToggle<int> two(chosen, 2, testIcon());
    one.onSelect = [&] { ++selections; };
    EXPECT_EQ(one.getMinSize(), glm::ivec2(12, 12));
    sized(one);
    sized(two);

    clickOn(one, { 3, 3 });
    EXPECT_EQ(chosen, 1);
    // The second click stores 1 over 1, yet onSelect and the sound run again, so a handler must
    // cope with repeated selections.
    clickOn(one, { 3, 3 });
    EXPECT_EQ(selections, 2);
    EXPECT_EQ(platform.soundsPlayed, (std::vector<const Sound*> { &Sound::select, &Sound::select }));
    EXPECT_EQ(Widget::dragged, nullptr);

    // Press inside, release outside: nothing stored, no sound.
    two.onMouseMoved({ 3, 3 });
    two.onMouseDown(leftButton);
    two.onMouseMoved({ 30, 3 });
    // The position at the release decides: x = 30 is past the width of 12, so the earlier press
    // inside comes to nothing.
    two.onMouseUp(leftButton);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(platform.soundsPlayed.size(), 2u);

    // The look follows the variable; the hover outline comes with a tool tip only when one is set.
    chosen = 2;
    RecordingGuiPainter painter({ 100, 100 });
    one.onMouseMoved({ 3, 3 });
    one.draw(painter);
    // The toggle for 1 is hovered but chosen is now 2, so hovering alone must not give it the
    // selection colour.
    EXPECT_EQ(painter.getDraws()[0].colour, Color::widgetBackground);
    EXPECT_EQ(painter.getDraws()[1].pos, glm::ivec2(2, 2));
    EXPECT_EQ(painter.getDraws().size(), 6u);
    EXPECT_EQ(painter.getToolTip(), nullptr);
    two.toolTip = "Two";
    two.onMouseMoved({ 3, 3 });
    two.draw(painter);
    // The painter still holds the six draws of the first toggle, so index 6 is the first draw of
    // the second one, its background.
    EXPECT_EQ(painter.getDraws()[6].colour, Color::selection);
    ASSERT_NE(painter.getToolTip(), nullptr);
    EXPECT_EQ(painter.getToolTip()->getLines(), std::vector<std::string> { "Two" });
}

TEST_F(ValueWidgets, SwitchesFlipByClickWithASoundAndByKeysSilently)
{
    bool on = false;
    std::vector<bool> changes;
    // The switch writes through the reference to on and then hands the new value to the callback,
    // so changes lists the states reached and not the number of clicks.
    Switch toggle(on, [&](bool value) { changes.push_back(value); });
    EXPECT_EQ(toggle.getMinSize(), glm::ivec2(27, 8));
    sized(toggle);
    std::vector<Widget*> order;
    toggle.getInternalTabOrder(order);
    EXPECT_EQ(order, std::vector<Widget*> { &toggle });

    clickOn(toggle, { 5, 5 });
    EXPECT_TRUE(on);
    EXPECT_TRUE(toggle.isFocused());
    // 32 is Space and 13 is Return. The click made it true, Space makes it false and Return true
    // again; the letter and the right button add no entry.
    toggle.onKeyDown(32);
    toggle.onKeyDown(13);
    toggle.onKeyDown('a');
    clickOn(toggle, { 5, 5 }, rightButton);
    EXPECT_EQ(changes, (std::vector<bool> { true, false, true }));
    // Three flips but one sound: only the click played it.
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::switchFlip });

    struct Case {
        bool focused;
        bool on;
        glm::ivec2 source;
    };
    // The texture holds four pictures of 27 by 8: focus moves the source right by 27 and the on
    // state moves it down by 8, so focused and on reads from (27, 8).
    for (const Case c : { Case { false, false, { 0, 0 } }, Case { true, false, { 27, 0 } },
             Case { false, true, { 0, 8 } }, Case { true, true, { 27, 8 } } }) {
        on = c.on;
        // Focus is set directly, without a press, since a click would also flip the switch and
        // spoil the case.
        Widget::focused = c.focused ? &toggle : nullptr;
        RecordingGuiPainter painter({ 100, 100 });
        toggle.draw(painter);
        ASSERT_EQ(painter.getDraws().size(), 1u);
        EXPECT_EQ(painter.getDraws()[0].material, &Material::switchUI);
        EXPECT_EQ(painter.getDraws()[0].sourcePos, c.source);
        EXPECT_EQ(painter.getDraws()[0].sourceSize, glm::ivec2(27, 8));
    }
}

TEST_F(ValueWidgets, SlidersFollowTheMouseWhileDraggedAndClampAtTheEnds)
{
    int value = 0;
    int changes = 0;
    Slider<int> slider(value, 0, 60, "$+ s", [&] { ++changes; });
    EXPECT_EQ(slider.getMinSize(), glm::ivec2(100, 12));
    sized(slider);

    struct Case {
        int pressX;
        int dragX;
        int pressed;
        int dragged;
    };
    // The expected values match x * 60 / 100 cut to a whole number: 50 gives 30 and 99 gives 59
    // (from 59.4). Dragging to 150 or -20 leaves the frame and clamps to 60 or 0.
    for (const Case c : { Case { 50, 150, 30, 60 }, Case { 99, -20, 59, 0 } }) {
        slider.onMouseMoved({ c.pressX, 5 });
        slider.onMouseDown(leftButton);
        EXPECT_EQ(value, c.pressed);
        slider.onMouseMoved({ c.dragX, 5 });
        EXPECT_EQ(value, c.dragged);
        slider.onMouseUp(leftButton); // released outside: the drag still ends
        EXPECT_FALSE(slider.isDragging());
        // Motion inside the frame after the release must not set anything; only a running drag
        // moves the value.
        slider.onMouseMoved({ 10, 5 });
        EXPECT_EQ(value, c.dragged);
    }
    // The value goes 0, 30, 60, 59, 0: two presses and two drags, each a real change.
    EXPECT_EQ(changes, 4);
    // Only a setting that changes the value runs onChange: a press or a motion that leaves it as
    // it was (the same pixel, or past the end it is already at) runs nothing.
    slider.onMouseMoved({ 10, 5 });
    slider.onMouseDown(leftButton);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(changes, 5);
    // At 11 the value is 6.6, cut to 6, so nothing changes; -5 clamps to 0 and runs onChange once,
    // and -40 stays at 0.
    for (const int x : { 10, 11, -5, -40 })
        slider.onMouseMoved({ x, 5 });
    EXPECT_EQ(value, 0);
    EXPECT_EQ(changes, 6) << "6 once, then 0 once";
    slider.onMouseUp(leftButton);
    slider.onMouseMoved({ 200, 5 });
    // x = 200 is outside, so the press is ignored; clamping it would have given 60 and a seventh
    // change.
    slider.onMouseDown(leftButton);
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(Widget::focused, nullptr);

    value = 60;
    RecordingGuiPainter painter({ 200, 100 });
    slider.draw(painter);
    const auto rects = drawsOf(painter, Kind::Rect);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[2].pos, glm::ivec2(95, 1));
    EXPECT_EQ(rects[2].colour, Color::action);
    EXPECT_EQ(drawsOf(painter, Kind::Text)[0].text, "60 s");
}

// The machines' sliders hold unsigned numbers, which their owners may set past either end: the
// knob stays inside the frame at the end passed, and the label shows the number.
TEST_F(ValueWidgets, ASliderHoldingANumberItDoesNotSpanKeepsItsKnobInsideAndShowsTheNumber)
{
    // Returns the knob's x and the label text. It uses at() because gtest's ASSERT macros need a
    // function returning void; a missing draw then throws instead of reading past the end.
    const auto knobAndLabel = [](Widget& slider) {
        sized(slider);
        RecordingGuiPainter painter({ 200, 100 });
        slider.draw(painter);
        const auto rects = drawsOf(painter, Kind::Rect);
        return std::make_pair(rects.at(2).pos.x, drawsOf(painter, Kind::Text).at(0).text);
    };
    // Subtracting the minimum from a smaller unsigned number wraps: 3 - 10 becomes huge and would
    // throw the knob to the right end, so the comparison with min has to come first.
    unsigned int pumped = 3;
    Slider<unsigned int> pump(pumped, 10, 60, "$+ mB", [] {});
    EXPECT_EQ(knobAndLabel(pump), std::make_pair(1, std::string("3 mB"))) << "below min: the left end";
    // Too large for a signed 32-bit int, so the label shows whether the number keeps its unsigned
    // type on the way to text.
    pumped = 4000000000u;
    EXPECT_EQ(knobAndLabel(pump), std::make_pair(95, std::string("4000000000 mB"))) << "above max: the right end";
    unsigned long period = 900;
    Slider<unsigned long> clock(period, 0, 60, "Every $+ ticks", [] {});
    EXPECT_EQ(knobAndLabel(clock), std::make_pair(95, std::string("Every 900 ticks")));
    int energy = -5;
    Slider<int> substation(energy, 0, 2000000, "$+ J", [] {});
    EXPECT_EQ(knobAndLabel(substation), std::make_pair(1, std::string("-5 J")));
    // The knob travels from 1 to 95, so half of the range lands at 1 + 94 / 2 = 48.
    energy = 1000000;
    EXPECT_EQ(knobAndLabel(substation).first, 48) << "inside: in proportion";
}

TEST_F(ValueWidgets, SpinBoxesStepOnlyInsideTheirRange)
{
    unsigned int value = 0;
    int changes = 0;
    SpinBox<unsigned int> box(value, 0, 2, [&] { ++changes; });
    EXPECT_EQ(box.getMinSize(), glm::ivec2(40, 8));
    sized(box);

    clickOn(box, { 2, 2 }); // at the minimum: an unsigned 0 stays 0
    EXPECT_EQ(value, 0u);
    // Three presses take the value 0, 1, 2 and then leave it at 2, so onChange has run twice in
    // all; the press at the minimum did not count either.
    clickOn(box, { 35, 2 });
    clickOn(box, { 35, 2 });
    clickOn(box, { 35, 2 }); // at the maximum
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(changes, 2);
    clickOn(box, { 20, 2 }, rightButton);
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(box.isFocused());

    // Narrower than 16: one press in both squares steps down, then up.
    value = 1;
    box.onResize({ 12, 8 });
    // The right square starts at 12 - 8 = 4 and the left one ends at 7, so x = 6 lies in both. The
    // value goes 1, 0, 1 and onChange runs twice although the result is unchanged.
    clickOn(box, { 6, 2 });
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(changes, 4);

    // The hovered square is drawn at half brightness.
    box.onResize({ 40, 8 });
    box.onMouseMoved({ 36, 2 });
    RecordingGuiPainter painter({ 100, 100 });
    box.draw(painter);
    const auto rects = drawsOf(painter, Kind::Rect);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].colour, Color::negativeStat);
    EXPECT_EQ(rects[2].pos, glm::ivec2(32, 0));
    // Halving touches the colour channels only: positiveStat (0, 1, 0, 1) keeps its alpha of 1.
    EXPECT_EQ(rects[2].colour, glm::vec4(0, 0.5f, 0, 1));
}

TEST_F(ValueWidgets, ProgressIndicatorsFillTenthsAndShowTheNumbers)
{
    int value = 0;
    int max = 100;
    ProgressIndicator<int> bar(value, max);
    EXPECT_EQ(bar.getMinSize(), glm::ivec2(10, 8));
    sized(bar);
    struct Case {
        int value;
        int max;
        int columns;
    };
    // Columns are value * 10 / max cut down and held to 0 through 10: 37 of 200 is 1.85 and gives
    // 1, 300 of 100 gives 10, and -40 gives 0.
    for (const Case c : { Case { 5, 100, 0 }, Case { 10, 100, 1 }, Case { 100, 100, 10 }, Case { 300, 100, 10 },
             Case { -40, 100, 0 }, Case { 37, 200, 1 } }) {
        value = c.value;
        max = c.max;
        RecordingGuiPainter painter({ 100, 100 });
        bar.draw(painter);
        const auto draws = drawsOf(painter, Kind::Material);
        // With no column to fill, the second draw is left out altogether instead of being made
        // with zero width.
        ASSERT_EQ(draws.size(), c.columns ? 2u : 1u) << c.value;
        EXPECT_EQ(draws[0].sourceSize, glm::ivec2(10, 8));
        if (c.columns) {
            EXPECT_EQ(draws[1].sourcePos, glm::ivec2(0, 8));
            EXPECT_EQ(draws[1].size, glm::ivec2(c.columns, 8));
        }
    }
    // The bar still refers to the values of the last case, which is why the tip reads 37/200;
    // reordering the cases changes the text expected here.
    bar.onMouseMoved({ 3, 3 });
    RecordingGuiPainter painter({ 100, 100 });
    bar.draw(painter);
    ASSERT_NE(painter.getToolTip(), nullptr);
    EXPECT_EQ(painter.getToolTip()->getLines(), std::vector<std::string> { "37/200" });
}

TEST_F(ValueWidgets, EnumSelectorsOpenAPopupOfTheirOptionsAndKeepTheirLabels)
{
    int value = 2;
    int changes = 0;
    std::vector<EnumSelector<int>::Option> options;
    // Builds the pairs 1, 2 and 2, so "Option 2" and "Option 3" share the value 2, which is also
    // the starting value.
    for (int i = 1; i <= 3; ++i)
        options.push_back({ i == 3 ? 2 : i, std::string("Option ") + std::to_string(i) });
    EnumSelector<int> selector(value, options, [&] { ++changes; });
    options.clear(); // the selector keeps its own copies
    EXPECT_EQ(selector.getMinSize(), glm::ivec2(70, 13));
    sized(selector);

    // A duplicate value shows the later label, at (2, (h - 7) / 2); the arrow sits at w - 13.
    Material::dropdown.setSize(13, 13);
    RecordingGuiPainter painter({ 200, 100 });
    selector.draw(painter);
    const auto texts = drawsOf(painter, Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Option 3");
    EXPECT_EQ(texts[0].pos, glm::ivec2(2, 3));
    EXPECT_EQ(painter.getDraws()[0].colour, IGuiPainter::opaqueBlack);
    const auto arrow = drawsOf(painter, Kind::Material);
    ASSERT_EQ(arrow.size(), 1u);
    EXPECT_EQ(arrow[0].material, &Material::dropdown);
    // The selector is 70 wide and the arrow 13, hence 57.
    EXPECT_EQ(arrow[0].pos, glm::ivec2(57, 0));

    // Any button opens it without focusing; the popup lists every option below the selector.
    selector.onMouseMoved({ 5, 5 });
    selector.onMouseDown(middleButton);
    ASSERT_NE(Widget::popup, nullptr);
    EXPECT_TRUE(selector.isHostingPopup());
    EXPECT_EQ(Widget::focused, nullptr);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::select });
    // The cast is unchecked and relies on the popup's content being a Column.
    auto& column = static_cast<Column&>(Widget::popup->getContent());
    // One child more than there are options, so the last option sits at index 3 and not 2.
    ASSERT_EQ(column.getChildren().size(), 4u);
    // The selector's width of 70 less the popup's one-pixel border on both sides.
    EXPECT_GE(column.getMinSize().x, 68);

    // Choosing the current option still stores it and runs onChange.
    Widget::popup->onResize(Widget::popup->getMinSize());
    MenuButton& first = static_cast<MenuButton&>(*column.getChildren()[3].widget);
    first.onResize(first.getMinSize());
    // The release closes the popup that owns this very button. That works because a closed popup
    // is only queued and lives until doPostUpdateCleanup, so first and column must not be used
    // after that call.
    clickOn(first, { 1, 1 });
    EXPECT_EQ(value, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Widget::popup, nullptr);

    // Space or Return while focused opens it again; other keys do nothing.
    std::vector<Widget*> order;
    selector.getInternalTabOrder(order);
    EXPECT_EQ(order, std::vector<Widget*> { &selector });
    selector.onKeyDown('a');
    EXPECT_EQ(Widget::popup, nullptr);
    selector.onKeyDown(13);
    EXPECT_NE(Widget::popup, nullptr);
}

TEST_F(ValueWidgets, AnEnumSelectorWithoutOptionsStopsTheProgram)
{
    // The constructor ends the whole process, so it runs in a child and the test reads back how
    // the child ended and what it logged.
    const ChildCrash result = runInChildExpectingCrash([] {
        int value = 0;
        EnumSelector<int> selector(value, {});
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("EnumSelector constructed without options."), std::string::npos);
}

} // namespace quarrytide
