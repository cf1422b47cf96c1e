// The widget base: the mouse's edges, focus and drag capture, popups opened, closed and deleted,
// the popup container's drawing and its closing release, and the colour palette.
#include <cstring>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Layout.h"
#include "ui/PopupContainer.h"
#include "ui/Widget.h"

namespace quarrytide {

namespace {
using WidgetBase = WidgetTestBase;
using Kind = RecordingGuiPainter::Kind;

// A host that opens a popup of content and keeps the calls it received.
ProbeWidget* sized(ProbeWidget* widget, glm::ivec2 size)
{
    // Hands the pointer back so that creating and sizing fit in one expression; ownership stays
    // with the caller.
    widget->onResize(size);
    return widget;
}
} // namespace

TEST_F(WidgetBase, TheMouseIsInsideFromZeroUpToButNotIncludingTheSize)
{
    struct Case {
        glm::ivec2 size;
        glm::ivec2 mouse;
        bool inside;
    };
    // For a size of 10 by 5 the last inside position is (9, 4). The negative sizes check that the
    // test is not a mere "between the edges": (-5, 0) lies between 0 and -10, yet an inside
    // position must be at least 0 and below the size.
    const Case cases[] = {
        { { 10, 5 }, { 0, 0 }, true },
        { { 10, 5 }, { 9, 4 }, true },
        { { 10, 5 }, { 10, 0 }, false },
        { { 10, 5 }, { 0, 5 }, false },
        { { 10, 5 }, { -1, 0 }, false },
        { { 0, 0 }, { 0, 0 }, false },
        { { -10, 5 }, { -5, 0 }, false },
        { { 5, -3 }, { 0, -1 }, false },
    };
    for (const Case& c : cases) {
        // A new widget for each case, so no position or size carries over from the one before.
        ProbeWidget widget;
        widget.onResize(c.size);
        widget.onMouseMoved(c.mouse);
        EXPECT_EQ(widget.isMouseInside(), c.inside)
            << c.size.x << "x" << c.size.y << " at " << c.mouse.x << "," << c.mouse.y;
    }
    ProbeWidget fresh({ 1, 1 });
    // The position starts at (-1, -1), not (0, 0), so a widget that has seen no motion is not
    // hovered at its top left corner once it gets a size.
    EXPECT_EQ(fresh.getMousePos(), glm::ivec2(-1, -1));
    fresh.onResize({ 10, 10 });
    EXPECT_FALSE(fresh.isMouseInside());
}

TEST_F(WidgetBase, PressesFocusAndTheLeftButtonAloneTakesTheDrag)
{
    ProbeWidget widget;
    widget.onResize({ 10, 10 });
    widget.onMouseMoved({ 5, 5 });
    // Focus follows a press of the right button too, but the drag stays free; only the left press
    // below takes it.
    widget.onMouseDown(rightButton);
    EXPECT_EQ(Widget::focused, &widget);
    EXPECT_EQ(Widget::dragged, nullptr);
    widget.onMouseDown(leftButton);
    EXPECT_EQ(Widget::dragged, &widget);
    widget.onMouseUp(leftButton);
    EXPECT_EQ(Widget::dragged, nullptr);

    // Outside: the focus stays where it was.
    ProbeWidget other;
    other.onResize({ 10, 10 });
    other.onMouseMoved({ 20, 5 });
    // x = 20 is past the width of 10, so this press neither moves the focus to the other widget
    // nor clears it.
    other.onMouseDown(leftButton);
    EXPECT_EQ(Widget::focused, &widget);
}

TEST_F(WidgetBase, TheDestructorClearsFocusDragAndThePopupItHosts)
{
    // Created with new because the test deletes it while its popup is still open.
    auto* host = sized(new ProbeWidget(), { 10, 10 });
    host->onMouseMoved({ 1, 1 });
    // The press is never released, so the host is both focused and dragged when it is deleted. The
    // destructor has to clear both pointers or they would dangle.
    host->onMouseDown(leftButton);
    host->openPopup({ 0, 0 }, new ProbeWidget({ 5, 5 }));
    // Noted now because Widget::popup is null after the host is gone, and the queue is compared
    // with this pointer.
    PopupContainer* const container = Widget::popup;
    ASSERT_NE(container, nullptr);
    delete host;
    EXPECT_EQ(Widget::focused, nullptr);
    EXPECT_EQ(Widget::dragged, nullptr);
    EXPECT_EQ(Widget::popupHost, nullptr);
    EXPECT_EQ(Widget::popup, nullptr);
    // The host's destructor closes the popup the usual way: the container is queued, not deleted
    // on the spot, and the cleanup call below frees it.
    ASSERT_EQ(Widget::cleanupQueue.size(), 1u);
    EXPECT_EQ(Widget::cleanupQueue[0], container);
    Widget::doPostUpdateCleanup();
    EXPECT_TRUE(Widget::cleanupQueue.empty());
}

TEST_F(WidgetBase, OpeningAPopupFirstClosesTheOldOneAndTellsItsHost)
{
    ProbeWidget first;
    ProbeWidget second;
    first.setAbsPos({ 10, 20 });
    bool oldContentDeleted = false;
    auto* oldContent = new ProbeWidget({ 5, 5 });
    // The probe sets this flag when it is destroyed, which lets the test see the deletion without
    // touching freed memory.
    oldContent->deleted = &oldContentDeleted;
    first.openPopup({ 1, 2 }, oldContent);
    ASSERT_NE(Widget::popup, nullptr);
    // The offset passed to openPopup is relative to the host: (10, 20) plus (1, 2).
    EXPECT_EQ(Widget::popup->getPosition(), glm::ivec2(11, 22));
    EXPECT_TRUE(first.isHostingPopup());
    PopupContainer* const old = Widget::popup;

    // There is a single popup for all widgets, so opening one here closes the first host's popup
    // before the new one takes its place. The first host hears popupClosed and its container goes
    // into the queue.
    second.openPopup({ 0, 0 }, new ProbeWidget({ 5, 5 }));
    EXPECT_EQ(first.calls, std::vector<std::string> { "popupClosed" });
    EXPECT_TRUE(second.isHostingPopup());
    ASSERT_EQ(Widget::cleanupQueue, std::vector<PopupContainer*> { old });
    EXPECT_FALSE(oldContentDeleted) << "a closed popup lives until the cleanup";
    Widget::doPostUpdateCleanup();
    EXPECT_TRUE(oldContentDeleted);
    // The cleanup deletes what is queued and nothing else, so the second host's open popup
    // survives it.
    EXPECT_NE(Widget::popup, nullptr);
}

TEST_F(WidgetBase, ClosingWithoutAPopupStillTellsARecordedHost)
{
    ProbeWidget host;
    // Set by hand to get a host without a popup. Closing must still notify the host and clear the
    // pointer, and must not queue a null container.
    Widget::popupHost = &host;
    Widget::closePopup();
    EXPECT_EQ(host.calls, std::vector<std::string> { "popupClosed" });
    EXPECT_EQ(Widget::popupHost, nullptr);
    EXPECT_TRUE(Widget::cleanupQueue.empty());
}

TEST_F(WidgetBase, ALeftReleaseOutsideTheContentClosesThePopupAndARightOneDoesNot)
{
    ProbeWidget host;
    auto* content = new ProbeWidget({ 30, 20 });
    host.openPopup({ 100, 50 }, content);
    PopupContainer* const container = Widget::popup;
    // The container is sized like the whole screen while the content keeps its own place, which is
    // how it gets to see presses outside the content.
    container->onResize({ 400, 200 });
    container->onMouseMoved({ 10, 10 });
    container->onMouseDown(rightButton);
    container->onMouseUp(rightButton);
    EXPECT_EQ(Widget::popup, container);
    // The right release at (10, 10) lies outside the content, yet the container passes it on and
    // the popup stays open.
    EXPECT_EQ(content->callsOf("up"), std::vector<std::string> { "up 3" });

    // Inside the content the release is the content's.
    container->onMouseMoved({ 110, 60 });
    // The container hands the press to its content, so the drag belongs to the content and not to
    // the container.
    container->onMouseDown(leftButton);
    EXPECT_EQ(Widget::dragged, content);
    // The content gets its release directly first, which ends its drag, and then a second time
    // through the container. Together with the right release that makes three recorded so far.
    content->onMouseUp(leftButton);
    container->onMouseUp(leftButton);
    EXPECT_EQ(Widget::popup, container);

    container->onMouseMoved({ 10, 10 });
    // Nothing in the content takes a press at (10, 10), so the container itself becomes the
    // dragged widget, and its release there closes the popup.
    container->onMouseDown(leftButton);
    EXPECT_EQ(Widget::dragged, container);
    container->onMouseUp(leftButton);
    EXPECT_EQ(Widget::popup, nullptr);
    EXPECT_EQ(host.calls, std::vector<std::string> { "popupClosed" });
    // Still the three releases from before. Reading content here is possible only because the
    // closed container, which owns it, waits in the queue.
    EXPECT_EQ(content->callsOf("up").size(), 3u) << "the content is not told of the closing release";
    EXPECT_EQ(Widget::cleanupQueue, std::vector<PopupContainer*> { container });
}

TEST_F(WidgetBase, APopupDrawsItsContentInsideAWhiteBorder)
{
    ProbeWidget host;
    host.openPopup({ 100, 50 }, new ProbeWidget({ 30, 20 }, { 1, 0, 0, 1 }));
    PopupContainer& container = *Widget::popup;
    // One pixel of border on each side: 30 + 2 by 20 + 2.
    EXPECT_EQ(container.getMinSize(), glm::ivec2(32, 22));
    // Resizing to the screen must not stretch the picture; the box drawn below is still 32 by 22.
    container.onResize({ 400, 200 });
    RecordingGuiPainter painter({ 400, 200 });
    container.draw(painter);
    const auto& draws = painter.getDraws();
    // The order matters because later draws cover earlier ones: a white rectangle of the full box,
    // the background one pixel further in, then the content. What remains visible of the white is
    // the border.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].pos, glm::ivec2(100, 50));
    // The last pixel covered, hence the minus one: 100 + 32 - 1 = 131 and 50 + 22 - 1 = 71.
    EXPECT_EQ(draws[0].pos + draws[0].size - 1, glm::ivec2(131, 71));
    EXPECT_EQ(draws[0].colour, IGuiPainter::opaqueWhite);
    EXPECT_EQ(draws[1].pos, glm::ivec2(101, 51));
    EXPECT_EQ(draws[1].size, glm::ivec2(30, 20));
    EXPECT_EQ(draws[1].colour, Color::popupBackground);
    EXPECT_EQ(draws[2].pos, glm::ivec2(101, 51));
    EXPECT_EQ(draws[2].size, glm::ivec2(30, 20));
    EXPECT_EQ(draws[2].colour, glm::vec4(1, 0, 0, 1));
}

TEST_F(WidgetBase, TheCleanupDeletesContainersThatItsOwnDeletionsQueue)
{
    // A widget inside a closed popup's content opened another popup; deleting the content
    // closes that popup too, while the cleanup runs.
    ProbeWidget outerHost;
    // Owned by the outer popup once it is opened, so deleting that container deletes this widget
    // as well.
    auto* innerHost = new ProbeWidget({ 5, 5 });
    outerHost.openPopup({ 0, 0 }, innerHost);
    PopupContainer* const outer = Widget::popup;
    // Imitates a close of the outer popup without its notification. Both pointers must be null
    // before innerHost opens its own popup; otherwise openPopup would close the outer one again
    // and queue it twice, and it would be deleted twice.
    Widget::popup = nullptr;
    Widget::popupHost = nullptr;
    Widget::cleanupQueue.push_back(outer);
    // Many entries ahead of it make a reallocation of the queue likely when it grows.
    Widget::cleanupQueue.insert(Widget::cleanupQueue.end(), 40, nullptr);
    bool innerContentDeleted = false;
    auto* innerContent = new ProbeWidget({ 3, 3 });
    innerContent->deleted = &innerContentDeleted;
    // Opened while the outer container is already queued, so the inner one is open and not in the
    // queue when the cleanup starts.
    innerHost->openPopup({ 0, 0 }, innerContent);
    // The queue begins with 41 entries. Deleting the first destroys innerHost, whose destructor
    // closes the inner popup and appends its container at index 41. The cleanup must therefore
    // check the size again as it goes and hold no iterator or reference into the queue across a
    // deletion.
    Widget::doPostUpdateCleanup();
    EXPECT_TRUE(innerContentDeleted);
    EXPECT_EQ(Widget::popup, nullptr);
    EXPECT_TRUE(Widget::cleanupQueue.empty());
}

TEST_F(WidgetBase, TheSetCursorCallOfAFrameWins)
{
    Widget::setCursor(Material::white, { 3, 4 });
    // The cursor is kept as the material's address, so a material passed to setCursor has to
    // outlive its use as the cursor.
    EXPECT_EQ(Widget::currentCursor, &Material::white);
    EXPECT_EQ(Widget::currentHotPoint, glm::ivec2(3, 4));
}

TEST(Palette, TheNamedColours)
{
    // The name serves only to label a failure; nothing is looked up by it.
    struct Case {
        const char* name;
        glm::vec4 colour;
        glm::vec4 expected;
    };
    // Some entries share a value, such as shadow and tabBackground, so a change to one colour must
    // not be assumed to reach its twin.
    const Case cases[] = {
        { "menuBackground", Color::menuBackground, { 0.03f, 0.0063f, 0.03f, 1 } },
        { "action", Color::action, { 0.0154f, 0.452f, 0.0154f, 1 } },
        { "faded", Color::faded, { 0.2176f, 0.2176f, 0.2176f, 1 } },
        { "warning", Color::warning, { 0.8f, 0.8f, 0.03f, 1 } },
        { "danger", Color::danger, { 0.452f, 0.0154f, 0.0154f, 1 } },
        { "shadow", Color::shadow, { 0, 0, 0, 0.7f } },
        { "focused", Color::focused, { 1, 1, 1, 1 } },
        { "disabled", Color::disabled, { 0.4f, 0.4f, 0.4f, 1 } },
        { "selection", Color::selection, { 0, 0.2176f, 0.2176f, 1 } },
        { "availableItem", Color::availableItem, { 0.05f, 1, 0.05f, 1 } },
        { "unavailableItem", Color::unavailableItem, { 1, 0.05f, 0.05f, 1 } },
        { "rechargeHighlight", Color::rechargeHighlight, { 1, 0.2176f, 0, 1 } },
        { "inputHighlight", Color::inputHighlight, { 1, 1, 0, 1 } },
        { "upgradeHighlight", Color::upgradeHighlight, { 0, 1, 1, 1 } },
        { "reactorHighlight", Color::reactorHighlight, { 1, 0.2176f, 0.1f, 1 } },
        { "negativeStat", Color::negativeStat, { 1, 0, 0, 1 } },
        { "positiveStat", Color::positiveStat, { 0, 1, 0, 1 } },
        { "fuelHighlight", Color::fuelHighlight, { 1, 0.2176f, 0.029f, 1 } },
        { "progressBackground", Color::progressBackground, { 0.0063f, 0.0063f, 0.0063f, 1 } },
        { "progressBar", Color::progressBar, { 0.0707f, 1, 0.0707f, 1 } },
        { "toolUsesLeftHigh", Color::toolUsesLeftHigh, { 0.0707f, 1, 0.0707f, 1 } },
        { "toolUsesLeftMedium", Color::toolUsesLeftMedium, { 0.4563f, 0.4563f, 0, 1 } },
        { "toolUsesLeftLow", Color::toolUsesLeftLow, { 1, 0.0707f, 0.0707f, 1 } },
        { "batteryTipCharged", Color::batteryTipCharged, { 0.2176f, 1, 0.2176f, 1 } },
        { "batteryTip", Color::batteryTip, { 0.531f, 0.531f, 0.531f, 1 } },
        { "batteryCharge", Color::batteryCharge, { 0.6121f, 1, 0.6121f, 1 } },
        { "batterySubglow", Color::batterySubglow, { 0.0154f, 1, 0.0154f, 1 } },
        { "widgetBackground", Color::widgetBackground, { 0.1f, 0.0063f, 0.1f, 1 } },
        { "tabBackground", Color::tabBackground, { 0, 0, 0, 0.7f } },
        { "innerBackground", Color::innerBackground, { 0, 0, 0, 0.5f } },
        { "textInput", Color::textInput, { 0.4563f, 0.4563f, 0.4563f, 1 } },
        { "temperature", Color::temperature, { 1, 0.0063f, 0.0063f, 1 } },
        { "frameBackground", Color::frameBackground, { 0.1f, 0.1f, 0.15f, 0.7f } },
        { "error", Color::error, { 0.8f, 0, 0, 1 } },
        { "success", Color::success, { 0, 0.8f, 0, 1 } },
        { "sectionBackground", Color::sectionBackground, { 0, 0, 0, 0.4f } },
        { "scrollPanelBackground", Color::scrollPanelBackground, { 0, 0.1f, 0.1f, 0.4f } },
        { "tableRowEven", Color::tableRowEven, { 0.3f, 0.3f, 0.3f, 0.1f } },
        { "tableRowOdd", Color::tableRowOdd, { 0.7f, 0.7f, 0.7f, 0.1f } },
        { "popupBackground", Color::popupBackground, { 0, 0.05f, 0, 1 } },
        { "hoverColor", Color::hoverColor, { 1, 1, 1, 0.05f } },
        { "toolPower", Color::toolPower, { 1, 0.4f, 0, 1 } },
        { "back", Color::back, { 0.7f, 0.35f, 0, 1 } },
        { "progressTodo", Color::progressTodo, { 0.1f, 0, 0.1f, 1 } },
        { "progressDone", Color::progressDone, { 0.8f, 0.8f, 0.1f, 1 } },
        { "navLink", Color::navLink, { 0, 0.7f, 0.8f, 1 } },
        { "itemEmphasis", Color::itemEmphasis, { 1, 0.7f, 0, 1 } },
        { "menuEmphasis", Color::menuEmphasis, { 0, 0.5f, 0.8f, 1 } },
        { "actionEmphasis", Color::actionEmphasis, { 0.1f, 0.5f, 0, 1 } },
        { "reset", Color::reset, { 0.05f, 0.05f, 0.9f, 1 } },
        { "cmdEcho", Color::cmdEcho, { 1, 1, 0.5f, 1 } },
        { "help", Color::help, { 0, 0.2f, 0.8f, 1 } },
        { "mapChunkLoading", Color::mapChunkLoading, { 0.5f, 0.5f, 0.5f, 1 } },
        { "equipmentHighlight", Color::equipmentHighlight, { 0, 0.2f, 0, 1 } },
        { "gadgetBackground", Color::gadgetBackground, { 0, 0, 0, 0.5f } },
    };
    // Catches a row lost by accident. A new colour needs both a row above and a higher number
    // here.
    EXPECT_EQ(std::size(cases), 55u);
    // The comparison is exact, without a tolerance, so the table must hold the same literals as
    // the palette. EXPECT carries on after a mismatch, so one run reports all wrong colours.
    for (const Case& c : cases)
        EXPECT_EQ(c.colour, c.expected) << c.name;
}

} // namespace quarrytide
