// Rows and columns sharing their length by proportion, how children are added, input offered to
// every child, and the one-child containers and separators, by table.
#include <list>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Containers.h"
#include "ui/Layout.h"

namespace quarrytide {

namespace {
using Layouts = WidgetTestBase;
using Containers = WidgetTestBase;
using Kind = RecordingGuiPainter::Kind;

// One child's place along the axis under test. The defaulted comparison lets a whole vector of
// places be checked against the table in one EXPECT_EQ.
struct Placed {
    int offset;
    int length;
    bool operator==(const Placed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Placed. Without it a failed case would print raw bytes instead of offsets and lengths.
std::ostream& operator<<(std::ostream& out, const Placed& placed)
{
    return out << "{" << placed.offset << ", " << placed.length << "}";
}
} // namespace

// Fixed children keep their minimum and the rest is divided by proportion. Of 101 pixels the fixed
// child takes 30, the 71 left give 35 to each share, and the odd pixel goes to the first, which
// gets 36. A fixed child wider than the row leaves a negative rest, 20 - 30 = -10, and the share
// is given that length as it is.
TEST_F(Layouts, RowsAndColumnsShareTheFreeLengthByProportion)
{
    struct Case {
        const char* what;
        std::vector<int> minLengths;
        // One entry for each minimum length; 0 marks a fixed child.
        std::vector<int> proportions;
        int length;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        { "fixed 30 and two shares", { 30, 0, 0 }, { 0, 1, 1 }, 100, { { 0, 30 }, { 30, 35 }, { 65, 35 } } },
        { "the remainder goes first", { 30, 0, 0 }, { 0, 1, 1 }, 101, { { 0, 30 }, { 30, 36 }, { 66, 35 } } },
        { "71 over 1 and 2", { 0, 0 }, { 1, 2 }, 71, { { 0, 24 }, { 24, 47 } } },
        { "all fixed", { 10, 20 }, { 0, 0 }, 100, { { 0, 10 }, { 10, 20 } } },
        { "too narrow", { 30, 5 }, { 0, 1 }, 20, { { 0, 30 }, { 30, -10 } } },
        { "a share's minimum is not kept", { 0, 50 }, { 1, 1 }, 40, { { 0, 20 }, { 20, 20 } } },
    };
    for (const Case& c : cases) {
        // The axis doubles as the index into the glm vectors: 0 is x for the row, 1 is y for the
        // column, and 1 - axis is the direction across.
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(std::string(c.what) + (axis == 0 ? " (row)" : " (column)"));
            std::vector<ProbeWidget*> probes;
            // Row and Column pointers have no common type for the conditional operator, so one
            // side is cast to the base class and the other converts to it.
            std::unique_ptr<Layout> layout(axis == 0 ? static_cast<Layout*>(new Row()) : new Column());
            for (size_t i = 0; i < c.minLengths.size(); ++i) {
                // The minimum across is 7, less than the 13 the layout gets below, so a child that
                // kept its minimum instead of being stretched would fail the check.
                glm::ivec2 minSize(7);
                minSize[axis] = c.minLengths[i];
                probes.push_back(new ProbeWidget(minSize));
                // The proportion is a template argument, so the table's run-time number is matched
                // to a constant here. A case with a proportion other than 0, 1 or 2 needs its own
                // branch, or its child is added as a fixed one.
                if (c.proportions[i] == 1)
                    layout->addChildren(Layout::WithProportion<1>(), probes.back());
                else if (c.proportions[i] == 2)
                    layout->addChildren(Layout::WithProportion<2>(), probes.back());
                else
                    layout->addChildren(probes.back());
            }
            glm::ivec2 size(13);
            size[axis] = c.length;
            layout->onResize(size);
            std::vector<Placed> placed;
            for (size_t i = 0; i < probes.size(); ++i) {
                const Layout::Child& child = layout->getChildren()[i];
                placed.push_back({ child.offset[axis], probes[i]->getCurrentSize()[axis] });
                EXPECT_EQ(child.offset[1 - axis], 0);
                EXPECT_EQ(probes[i]->getCurrentSize()[1 - axis], 13) << "every child spans the other axis";
            }
            EXPECT_EQ(placed, c.placed);
        }
    }
}

// A child with a proportion still counts with its own minimum: the row needs 10 + 5 = 15 along and
// max(3, 8) = 8 across, and the column max(10, 5) = 10 across and 3 + 8 = 11 along.
TEST_F(Layouts, MinimumSizesSumAlongTheAxisAndTakeTheLargestAcross)
{
    Row row(new ProbeWidget({ 10, 3 }), Layout::WithProportion<1>(), new ProbeWidget({ 5, 8 }));
    EXPECT_EQ(row.getMinSize(), glm::ivec2(15, 8));
    Column column(new ProbeWidget({ 10, 3 }), new ProbeWidget({ 5, 8 }));
    EXPECT_EQ(column.getMinSize(), glm::ivec2(10, 11));
    // A row without children must give zero rather than an undefined maximum.
    EXPECT_EQ(Row().getMinSize(), glm::ivec2(0, 0));
}

// A marker holds for the one argument after it, be it a widget or a container of widgets, and then
// the proportion falls back to 0.
TEST_F(Layouts, MarkersGiveTheirProportionToTheNextWidgetOrToAWholeContainer)
{
    auto proportions = [](const Layout& layout) {
        std::vector<int> found;
        for (const Layout::Child& child : layout.getChildren())
            found.push_back(child.proportion);
        return found;
    };
    Row marked;
    marked.addChildren(new ProbeWidget(), Layout::WithProportion<1>(), new ProbeWidget(), new ProbeWidget());
    EXPECT_EQ(proportions(marked), (std::vector<int> { 0, 1, 0 }));

    // The marker covers all three widgets of the list but not the widget that follows the list.
    Row listed(Layout::WithProportion<1>(),
        std::list<Widget*> { new ProbeWidget(), new ProbeWidget(), new ProbeWidget() }, new ProbeWidget());
    EXPECT_EQ(proportions(listed), (std::vector<int> { 1, 1, 1, 0 }));

    Row fixed(
        std::list<Widget*> { new ProbeWidget(), new ProbeWidget() }, new ProbeWidget(), new Center(new ProbeWidget()));
    EXPECT_EQ(proportions(fixed), (std::vector<int> { 0, 0, 0, 0 }));

    // An empty container uses up the marker too, so the probe after it is fixed and does not
    // inherit the 1.
    Column empty(Layout::WithProportion<1>(), std::vector<Widget*> {}, new ProbeWidget());
    EXPECT_EQ(proportions(empty), (std::vector<int> { 0 }));
}

TEST_F(Layouts, InputReachesEveryChildAndTheLaterOfOverlappingChildrenWins)
{
    // Two children over the same pixels: a column of (10, 10) and a second child placed at (0, 0)
    // by a layout that lays them on top of each other.
    class Stack : public Layout {
    public:
        using Layout::Layout;
        glm::ivec2 getMinSize() override { return { 10, 10 }; }
        // Gives the children the full size and leaves their offsets alone, so both lie under the
        // same pixels.
        void layout() override
        {
            for (Child& child : children)
                child.widget->onResize(size);
        }
    };
    auto* first = new ProbeWidget({ 10, 10 });
    auto* second = new ProbeWidget({ 10, 10 });
    first->tabStop = true;
    second->tabStop = true;
    Stack stack(first, second);
    stack.onResize({ 10, 10 });
    // The press and the wheel carry no position of their own, so the pointer has to be moved over
    // the children first.
    stack.onMouseMoved({ 4, 4 });
    stack.onMouseDown(leftButton);
    // Both children take the press in turn and each claims the focus and the drag; the second
    // comes later and overwrites the first one's claim. The recorded "down 1" shows that the first
    // was asked as well.
    EXPECT_EQ(Widget::focused, second);
    EXPECT_EQ(Widget::dragged, second);
    EXPECT_EQ(first->callsOf("down"), std::vector<std::string> { "down 1" });
    stack.onScroll(-2);
    EXPECT_EQ(first->callsOf("scroll"), std::vector<std::string> { "scroll -2" });
    std::vector<Widget*> order;
    stack.getInternalTabOrder(order);
    EXPECT_EQ(order, (std::vector<Widget*> { first, second }));
    EXPECT_FALSE(stack.isTextInput());
    second->textInput = true;
    EXPECT_FALSE(stack.isTextInput()) << "a layout does not forward the question";

    // Positions reach children relative to their offsets; the tab order is depth first.
    auto* left = new ProbeWidget({ 30, 5 });
    auto* right = new ProbeWidget({ 0, 5 });
    auto* inner = new ProbeWidget({ 5, 5 });
    left->tabStop = right->tabStop = inner->tabStop = true;
    // Of the 100 pixels, left takes 0 to 29 and the column 30 to 34, so right starts at 35 and
    // gets the remaining 65.
    Row row(left, new Column(inner), Layout::WithProportion<1>(), right);
    row.onResize({ 100, 5 });
    row.onMouseMoved({ 40, 2 });
    // The pointer at x 40 is 40 - 35 = 5 for right and 40 - 30 = 10 for inner. Inner is just 5
    // wide, so a position beyond a child's edge is still passed on.
    EXPECT_EQ(right->getMousePos(), glm::ivec2(5, 2));
    EXPECT_EQ(inner->getMousePos(), glm::ivec2(10, 2));
    // The vector still holds the two widgets of the stack above.
    order.clear();
    row.getInternalTabOrder(order);
    EXPECT_EQ(order, (std::vector<Widget*> { left, inner, right }));
}

// The fixed child needs 30 of the row's 20 pixels, which leaves -10 for the other. That one must
// neither draw nor take the mouse.
TEST_F(Layouts, ChildrenDrawClippedAtTheirPlaceAndWithoutAreaNotAtAll)
{
    auto* fixed = new ProbeWidget({ 30, 5 }, { 1, 0, 0, 1 });
    auto* squeezed = new ProbeWidget({ 0, 5 }, { 0, 1, 0, 1 });
    Row row(fixed, Layout::WithProportion<1>(), squeezed);
    row.onResize({ 20, 5 });
    EXPECT_EQ(squeezed->getCurrentSize(), glm::ivec2(-10, 5));
    // The x of -5 lies between the negative width and 0, where a check that mixed up the two ends
    // would report a hit.
    squeezed->onMouseMoved({ -5, 2 });
    EXPECT_FALSE(squeezed->isMouseInside());
    RecordingGuiPainter painter({ 100, 100 });
    {
        const IGuiPainter::Saved saved = painter.save();
        // The clip also moves the origin: the row draws at its own (0, 0) and the recorded
        // position is (10, 20).
        painter.clip({ 10, 20 }, { 20, 5 });
        row.draw(painter);
    }
    ASSERT_EQ(painter.getDraws().size(), 1u);
    const RecordingGuiPainter::Draw& drawn = painter.getDraws()[0];
    EXPECT_EQ(drawn.pos, glm::ivec2(10, 20));
    EXPECT_EQ(drawn.clipSize, glm::ivec2(20, 5)) << "clipped to the row as well as to itself";
    // Nothing but the draw has told the child where it is on the screen, so the absolute position
    // comes from drawing.
    EXPECT_EQ(fixed->getAbsPos(), glm::ivec2(10, 20));
}

TEST_F(Containers, OneChildContainersPlaceTheirChildByTable)
{
    struct Case {
        const char* what;
        // Builds the container around the given probe. Each row has its own lambda because the
        // containers differ in type and constructor arguments.
        std::function<Layout*(Widget*)> make;
        glm::ivec2 childMin;
        glm::ivec2 size;
        // The child's minimum plus what the container adds: a frame adds 4 on each side, so 10 x 6
        // becomes 18 x 14. The scroll panel adds 4 to the width for its bar and takes its height
        // of 40 from its constructor, whatever the child needs.
        glm::ivec2 minSize;
        // Centring halves the spare length and truncates toward zero: (10 - 3) / 2 is 3, and for
        // the wider child (10 - 13) / 2 is -1, not -2.
        glm::ivec2 childOffset;
        // Center leaves the child at its minimum while a frame stretches it, 30 - 8 = 22 by 20 - 8
        // = 12. An overflowing scroll panel keeps the child's height of 100 and takes 4 from the
        // width for the bar, 60 - 4 = 56.
        glm::ivec2 childSize;
    };
    const Case cases[] = {
        { "centre", [](Widget* w) { return new Center(w); }, { 3, 3 }, { 10, 10 }, { 3, 3 }, { 3, 3 }, { 3, 3 } },
        { "centre, wider child", [](Widget* w) { return new Center(w); }, { 13, 3 }, { 10, 10 }, { 13, 3 }, { -1, 3 },
            { 13, 3 } },
        { "frame", [](Widget* w) { return new Frame(w); }, { 10, 6 }, { 30, 20 }, { 18, 14 }, { 4, 4 }, { 22, 12 } },
        { "frame with margin 1", [](Widget* w) { return (new Frame(Color::danger, w))->withMargin(1); }, { 10, 6 },
            { 30, 20 }, { 12, 8 }, { 1, 1 }, { 28, 18 } },
        { "margin", [](Widget* w) { return new Margin<0, 0, 5, 40>(w); }, { 10, 10 }, { 60, 30 }, { 50, 15 }, { 40, 0 },
            { 20, 25 } },
        { "compound", [](Widget* w) { return new CompoundWidget(w); }, { 10, 10 }, { 60, 30 }, { 10, 10 }, { 0, 0 },
            { 60, 30 } },
        { "scroll panel that fits", [](Widget* w) { return new ScrollPanel(40, w); }, { 10, 30 }, { 60, 40 },
            { 14, 40 }, { 0, 0 }, { 60, 40 } },
        { "scroll panel that overflows", [](Widget* w) { return new ScrollPanel(40, w); }, { 10, 100 }, { 60, 40 },
            { 14, 40 }, { 0, 0 }, { 56, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* child = new ProbeWidget(c.childMin);
        std::unique_ptr<Layout> container(c.make(child));
        EXPECT_EQ(container->getMinSize(), c.minSize);
        container->onResize(c.size);
        EXPECT_EQ(container->getChildren()[0].offset, c.childOffset);
        EXPECT_EQ(child->getCurrentSize(), c.childSize);
    }
}

TEST_F(Containers, FramesAndPanelsFillTheirRectangleInTheirColour)
{
    // The panel's minimum of 2 x 2 is deliberately far below the room inside the frame, so the 22
    // x 12 checked below can only come from stretching.
    Frame frame(new Panel({ 2, 2 }, Color::action));
    frame.onResize({ 30, 20 });
    RecordingGuiPainter painter({ 100, 100 });
    frame.draw(painter);
    // Order matters here: the frame's background has to come first, or it would cover the panel.
    ASSERT_EQ(painter.getDraws().size(), 2u);
    EXPECT_EQ(painter.getDraws()[0].size, glm::ivec2(30, 20));
    EXPECT_EQ(painter.getDraws()[0].colour, Color::frameBackground);
    EXPECT_EQ(painter.getDraws()[1].kind, Kind::Material);
    EXPECT_EQ(painter.getDraws()[1].pos, glm::ivec2(4, 4));
    EXPECT_EQ(painter.getDraws()[1].size, glm::ivec2(22, 12));
    EXPECT_EQ(painter.getDraws()[1].colour, Color::action);
}

// Of the 5 pixels across, the line takes the middle one, at 2, with two left free on either side.
// It is the second of the three draws.
TEST_F(Containers, SeparatorsAreThinFadedLinesWithSpaceAround)
{
    HorizontalSeparator horizontal;
    VerticalSeparator vertical;
    EXPECT_EQ(horizontal.getMinSize(), glm::ivec2(1, 5));
    EXPECT_EQ(vertical.getMinSize(), glm::ivec2(5, 1));
    horizontal.onResize({ 40, 5 });
    RecordingGuiPainter painter({ 100, 100 });
    horizontal.draw(painter);
    ASSERT_EQ(painter.getDraws().size(), 3u);
    EXPECT_EQ(painter.getDraws()[1].pos, glm::ivec2(0, 2));
    EXPECT_EQ(painter.getDraws()[1].size, glm::ivec2(40, 1));
    EXPECT_EQ(painter.getDraws()[1].colour, Color::faded);
}

// With 100 pixels of content in a height of 40 the offset runs from 0 to 60. A wheel step is 12
// pixels and negative steps go down: -3 gives 36, and another -3 would give 72 but stops at 60.
TEST_F(Containers, AScrollPanelScrollsByWheelAndBarAndDrawsItsThumb)
{
    auto* content = new ProbeWidget({ 10, 100 });
    ScrollPanel panel(40, content);
    panel.onResize({ 60, 40 });
    panel.onMouseMoved({ 5, 5 });
    const auto offsetAfter = [&](int steps) {
        panel.onScroll(steps);
        return panel.getScrollOffset();
    };
    EXPECT_EQ(offsetAfter(1), 0);
    EXPECT_EQ(offsetAfter(-3), 36);
    // The pointer's y of 5 plus the offset of 36.
    EXPECT_EQ(content->getMousePos(), glm::ivec2(5, 41)) << "the child sees the mouse under the content";
    EXPECT_EQ(offsetAfter(-3), 60);
    EXPECT_TRUE(content->callsOf("scroll").empty()) << "the wheel is not passed on";

    RecordingGuiPainter painter({ 200, 200 });
    {
        // As its parent draws it: clipped to its own rectangle.
        const IGuiPainter::Saved saved = painter.save();
        painter.clip({ 0, 0 }, { 60, 40 });
        panel.draw(painter);
    }
    const auto& draws = painter.getDraws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].colour, Color::scrollPanelBackground);
    EXPECT_EQ(draws[1].pos, glm::ivec2(0, -60)) << "the content moves up by the offset";
    EXPECT_EQ(draws[1].clipPos, glm::ivec2(0, 0));
    EXPECT_EQ(draws[1].clipSize, glm::ivec2(56, 40));
    // The track is 2 wide in the middle of the 4 pixel bar, which starts at x 56.
    EXPECT_EQ(draws[2].pos, glm::ivec2(57, 0));
    EXPECT_EQ(draws[2].size, glm::ivec2(2, 40));
    // The thumb shows the visible part to scale: 40 * 40 / 100 = 16 high, and at 60 * 40 / 100 =
    // 24, so at the largest offset it ends exactly at the panel's bottom.
    EXPECT_EQ(draws[3].pos, glm::ivec2(56, 24));
    EXPECT_EQ(draws[3].size, glm::ivec2(4, 16));
    EXPECT_EQ(draws[3].colour, Color::action);

    // A drag of the bar: 100 / 40 content pixels per pixel, clamped at the ends.
    panel.onMouseMoved({ 57, 30 });
    panel.onMouseDown(leftButton);
    EXPECT_TRUE(panel.isDragging());
    EXPECT_EQ(Widget::focused, nullptr) << "a press on the bar neither focuses nor captures";
    panel.onMouseMoved({ 57, 22 });
    // Eight pixels up are 8 * 2.5 = 20 content pixels, so the offset goes from 60 to 40.
    EXPECT_EQ(panel.getScrollOffset(), 40);
    panel.onMouseMoved({ 57, -200 });
    EXPECT_EQ(panel.getScrollOffset(), 0);
    panel.onMouseUp(leftButton);
    EXPECT_FALSE(panel.isDragging());

    // A right press on the bar goes to the child; outside the panel the child sees (-1, -1).
    panel.onMouseMoved({ 57, 30 });
    panel.onMouseDown(rightButton);
    // The list holds this one press, so the earlier left press on the bar never reached the child.
    EXPECT_EQ(content->callsOf("down"), std::vector<std::string> { "down 3" });
    panel.onMouseMoved({ 70, 30 });
    EXPECT_EQ(content->getMousePos(), glm::ivec2(-1, -1));
}

// The drag turns pointer pixels into content pixels by content height over panel height, which has
// no value at height 0. The offset of 10 * 100 / 40 = 25 must survive a move made in that state.
TEST_F(Containers, AScrollPanelSqueezedToNoHeightDuringADragKeepsItsOffset)
{
    ScrollPanel panel(40, new ProbeWidget({ 10, 100 }));
    panel.onResize({ 60, 40 });
    panel.onMouseMoved({ 57, 10 });
    panel.onMouseDown(leftButton);
    ASSERT_TRUE(panel.isDragging());
    panel.onMouseMoved({ 57, 20 });
    EXPECT_EQ(panel.getScrollOffset(), 25);
    panel.onResize({ 60, 0 });
    panel.onMouseMoved({ 57, 30 });
    EXPECT_EQ(panel.getScrollOffset(), 25);
}

TEST_F(Containers, AScrollPanelWhoseContentFitsIgnoresTheWheel)
{
    auto* content = new ProbeWidget({ 10, 30 });
    ScrollPanel panel(40, content);
    panel.onResize({ 60, 40 });
    panel.onMouseMoved({ 5, 5 });
    panel.onScroll(-3);
    EXPECT_EQ(panel.getScrollOffset(), 0);
    RecordingGuiPainter painter({ 200, 200 });
    panel.draw(painter);
    // The background and the content; the track and the thumb would make it four.
    EXPECT_EQ(painter.getDraws().size(), 2u) << "no bar";
}

// The captured widget sits inside a column in the panel, so the position has to pass through both.
// One wheel step scrolls by 12, and a pointer at y -7 is then -7 + 12 = 5 for the content.
TEST_F(Containers, ADragBegunInAScrollPanelFollowsThePointerPastItsEdge)
{
    auto* grabbed = new ProbeWidget({ 10, 100 });
    ScrollPanel panel(40, new Column(grabbed));
    panel.onResize({ 60, 40 });
    panel.onMouseMoved({ 5, 5 });
    panel.onScroll(-1);
    panel.onMouseDown(leftButton);
    ASSERT_EQ(Widget::dragged, grabbed);
    panel.onMouseMoved({ 90, -7 });
    EXPECT_EQ(grabbed->getMousePos(), glm::ivec2(90, 5)) << "the content's own coordinates, scrolled by 12";

    // Released on the widget itself, which ends the capture; the same move as before then counts
    // as outside the panel.
    grabbed->onMouseUp(leftButton);
    panel.onMouseMoved({ 90, -7 });
    EXPECT_EQ(grabbed->getMousePos(), glm::ivec2(-1, -1)) << "after the release the pointer is hidden again";
}

} // namespace quarrytide
