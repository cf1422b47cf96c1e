// List boxes with their selectable rows, striped list views and explorers, driven by calls and
// read back through the recording painter.
#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Explorer.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/ListView.h"
#include "ui/PopupContainer.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
using Kind = RecordingGuiPainter::Kind;

// A clock that stands still until a test advances it, so the time between two presses is exact and
// does not depend on the machine's speed.
class ClockPlatform : public TestWidgetPlatform {
public:
    uint32_t ticks = 5000;
    uint32_t getTicks() override { return ticks; }
};

class ListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installTestFont();
        IWidgetPlatform::install(&platform);
    }
    // The popup, the focus and the drag are static and outlive a test, while the widgets of the
    // test body are already gone here. Clearing them keeps one test's pointers out of the next,
    // and the platform is taken out last because it is a member of this fixture.
    void TearDown() override
    {
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        Widget::focused = nullptr;
        Widget::dragged = nullptr;
        IWidgetPlatform::install(nullptr);
    }
    ClockPlatform platform;
};

// Rows 20 high in a list 200 x 110: row i's panel spans y 20 i to 20 i + 19.
Widget* makeRow(const int& item) { return new ProbeWidget({ 30, 18 }, { item / 10.0f, 0, 0, 1 }); }

// A whole click. The move comes first because the press and the release carry no position and act
// where the pointer was last.
void pressAt(Widget& widget, glm::ivec2 position, uint8_t button = leftButton)
{
    widget.onMouseMoved(position);
    widget.onMouseDown(button);
    widget.onMouseUp(button);
}

// The row panels' fill colours, top to bottom.
std::vector<glm::vec4> rowColours(Widget& list)
{
    // Takes the pointer off the list, so no row is drawn as the one under the mouse.
    list.onMouseMoved({ -5, -5 });
    RecordingGuiPainter painter({ 400, 400 });
    list.draw(painter);
    std::vector<glm::vec4> colours;
    // Rows are told from other draws by their exact size: 196 is the list's 200 less the 4 of the
    // scroll bar. A list of another width would give no colours here.
    for (const auto& draw : painter.getDraws())
        if (draw.size == glm::ivec2(196, 20))
            colours.push_back(draw.colour);
    return colours;
}
} // namespace

// A second press activates a row when it hits the row pressed last, at most 999 ms later. The
// sound goes with a change of the selection, so four presses with two changes play it twice.
TEST_F(ListsTest, ListBoxRowsSelectOnPressAndActivateOnAQuickSecondPress)
{
    std::vector<int> items;
    int selected = -1;
    std::vector<int> activated;
    ListBox<int> list(items, selected, makeRow, [&](const int& item) { activated.push_back(item); });
    EXPECT_EQ(list.getMinSize(), glm::ivec2(124, 110));

    // The list refers to the caller's vector and selection: it was built empty, and the resize
    // after this line makes the rows.
    items = { 1, 2, 3, 4, 5, 6 };
    list.onResize({ 200, 110 });
    pressAt(list, { 10, 25 });
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(platform.soundsPlayed, std::vector<const Sound*> { &Sound::select });
    // Another row within 999 ms: selects, never activates.
    platform.ticks += 10;
    pressAt(list, { 10, 45 });
    EXPECT_EQ(selected, 3);
    EXPECT_TRUE(activated.empty());
    platform.ticks += 999;
    pressAt(list, { 10, 45 });
    EXPECT_EQ(activated, std::vector<int> { 3 });
    // One millisecond more than the gap that activated, and the press no longer counts as the
    // second of a pair.
    platform.ticks += 1000;
    pressAt(list, { 10, 45 });
    EXPECT_EQ(activated.size(), 1u);
    EXPECT_EQ(platform.soundsPlayed.size(), 2u);

    // Stripes by index, the selection colour on the selected row.
    const std::vector<glm::vec4> colours = rowColours(list);
    ASSERT_GE(colours.size(), 4u);
    EXPECT_EQ(colours[0], Color::tableRowEven);
    EXPECT_EQ(colours[1], Color::tableRowOdd);
    // The third row would have the even stripe by its index; the selection colour replaces it.
    EXPECT_EQ(colours[2], Color::selection);
    EXPECT_EQ(colours[3], Color::tableRowOdd);
}

// Being selected is not enough to activate: a row selected from outside has no earlier press to
// pair with. The first press changes nothing and so plays no sound, but it starts the pair that
// the second completes.
TEST_F(ListsTest, TheFirstPressOnAPreselectedRowDoesNotActivate)
{
    std::vector<int> items { 1, 2 };
    int selected = 1;
    int activations = 0;
    ListBox<int> list(items, selected, makeRow, [&](const int&) { ++activations; });
    list.onResize({ 200, 110 });
    pressAt(list, { 10, 5 });
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(platform.soundsPlayed.empty());
    platform.ticks += 1;
    pressAt(list, { 10, 5 });
    EXPECT_EQ(activations, 1);
}

TEST_F(ListsTest, ARightReleaseSelectsSilentlyAndOpensTheRowMenuAtTheMouse)
{
    std::vector<int> items { 1, 2 };
    int selected = 1;
    ListBox<int> list(items, selected, makeRow, [](const int&) {});
    list.onResize({ 200, 110 });
    pressAt(list, { 10, 25 }, rightButton);
    EXPECT_EQ(selected, 2);
    // No menu maker is set yet, so the right click selects and nothing opens.
    EXPECT_EQ(Widget::popup, nullptr);

    std::vector<int> menus;
    list.makeContextMenu = [&](const int& item) -> Widget* {
        menus.push_back(item);
        return new ProbeWidget({ 10, 10 });
    };
    RecordingGuiPainter painter({ 400, 400 });
    list.draw(painter); // sets the rows' screen positions
    pressAt(list, { 12, 7 }, rightButton);
    EXPECT_EQ(selected, 1);
    // The maker gets the item under the pointer, which the same click has just selected, not the
    // one selected before.
    EXPECT_EQ(menus, std::vector<int> { 1 });
    ASSERT_NE(Widget::popup, nullptr);
    EXPECT_TRUE(platform.soundsPlayed.empty());
}

// Each resize compares the items with those the rows were made from. An unequal item remakes its
// own row, while a new count remakes them all, which is why "a" and "c" appear a second time.
TEST_F(ListsTest, RowsAreRebuiltOnACountChangeAndKeptForAnEqualItem)
{
    struct Item {
        int key;
        std::string note;
        // Compares the key alone, so a changed note leaves the old row standing. Whatever a row
        // shows has to take part in its item's comparison if a change is to be seen.
        bool operator==(const Item& other) const { return key == other.key; }
    };
    std::vector<Item> items { { 1, "a" }, { 2, "b" } };
    Item selected { 0, "" };
    std::vector<std::string> made;
    ListBox<Item> list(
        items, selected,
        [&](const Item& item) {
            made.push_back(item.note);
            return new ProbeWidget({ 30, 18 });
        },
        [](const Item&) {});
    list.onResize({ 200, 110 });
    EXPECT_EQ(made, (std::vector<std::string> { "a", "b" }));
    items[1] = { 2, "changed" }; // equal: the old row stays
    list.onResize({ 200, 110 });
    EXPECT_EQ(made.size(), 2u);
    items[1] = { 3, "c" };
    list.onResize({ 200, 110 });
    EXPECT_EQ(made.back(), "c");
    EXPECT_EQ(made.size(), 3u);
    items.push_back({ 4, "d" });
    list.onResize({ 200, 110 });
    EXPECT_EQ(made, (std::vector<std::string> { "a", "b", "c", "a", "c", "d" }));
}

// A null row takes no space but still counts for the stripes: the third entry has index 2 and is
// even, though it is drawn second. It starts 13 below the first, the probe's 5 plus a margin of 4
// above and below.
TEST_F(ListsTest, ListViewsStripeByPositionAndSkipNullRows)
{
    ListView view({ new ProbeWidget({ 10, 5 }), nullptr, new ProbeWidget({ 10, 5 }) });
    view.onResize(view.getMinSize());
    auto& column = static_cast<Column&>(*view.getChildren()[0].widget);
    ASSERT_EQ(column.getChildren().size(), 2u);
    RecordingGuiPainter painter({ 100, 100 });
    view.draw(painter);
    const auto frames = drawsAt(painter, { 1, 1 }, Kind::Rect);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].colour, Color::tableRowEven);
    EXPECT_EQ(drawsAt(painter, { 1, 14 }, Kind::Rect)[0].colour, Color::tableRowEven);

    std::unique_ptr<Widget> listed(ListView::makeColumn(new ProbeWidget, new ProbeWidget, nullptr));
    EXPECT_EQ(static_cast<Column&>(*listed).getChildren().size(), 2u);
    listed->onResize(listed->getMinSize());
    painter.clearDraws();
    listed->draw(painter);
    EXPECT_EQ(drawsAt(painter, { 1, 1 }, Kind::Rect)[0].colour, Color::tableRowEven);
    // Without a null between them the two rows are neighbours, so the second gets the odd stripe.
    EXPECT_EQ(drawsAt(painter, { 1, 9 }, Kind::Rect)[0].colour, Color::tableRowOdd);
}

// The search runs while drawing, when the field's text differs from the last query searched. The
// second draw with "o" therefore searches nothing, but going back to the empty text searches
// again, as earlier results are not kept.
TEST_F(ListsTest, ExplorersSearchEachNewQueryOnce)
{
    std::vector<std::string> searches;
    std::vector<std::string> results;
    Explorer<std::string> explorer(
        8,
        [&](const std::string& query) {
            searches.push_back(query);
            return results;
        },
        [](const std::string& result) { return new Label(result, IGuiPainter::opaqueWhite); });
    RecordingGuiPainter painter({ 200, 200 });
    explorer.onResize({ 100, 150 });
    explorer.draw(painter);
    EXPECT_EQ(searches, std::vector<std::string> { "" });
    // No results: an empty panel 100 high below the field and the separator.
    EXPECT_EQ(explorer.getMinSize().y, 13 + 5 + 100);
    const auto texts = drawsAt(painter, { 3, 5 }, Kind::Text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().text, "Search...");

    // The search function returns this vector by name, so it has to be filled before the next draw
    // asks for it.
    results = { "one", "two" };
    auto& field = static_cast<TextField&>(*explorer.getChildren()[0].widget);
    field.onTextInput("o");
    explorer.draw(painter);
    explorer.draw(painter);
    field.onKeyDown(SDLK_BACKSPACE);
    explorer.draw(painter);
    EXPECT_EQ(searches, (std::vector<std::string> { "", "o", "" }));
    painter.clearDraws();
    // The result rows made during the last draw get their places in this resize, before their
    // stripes are read.
    explorer.onResize({ 100, 150 });
    explorer.draw(painter);
    EXPECT_EQ(drawsAt(painter, { 1, 20 }, Kind::Rect).back().colour, Color::tableRowEven);
    EXPECT_EQ(drawsAt(painter, { 1, 40 }, Kind::Rect).back().colour, Color::tableRowOdd);
}

} // namespace quarrytide
