// The game's widgets: item slots over a single-player inventory panel, the pickers, the machine
// gauges and the data channel tables, driven by calls and read back through the recording
// painter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "controllers/MachineControllers.h"
#include "controllers/PanelFixture.h"
#include "controllers/RemoteDataComponent.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "items/Jetpack.h"
#include "render/RecordingGuiPainter.h"
#include "support/KindsOnce.h"
#include "support/UiFixtures.h"
#include "ui/Builder.h"
#include "ui/DataChannelTables.h"
#include "ui/EquipmentOverlays.h"
#include "ui/ItemPickers.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

using namespace panelTest;
using Kind = RecordingGuiPainter::Kind;
using Draw = RecordingGuiPainter::Draw;

namespace {
// One 8 by 8 icon, created on first use, is shared by the test's basic items. Its size is what the
// slot test's icon position depends on, because the icon is centred in a 12-pixel square.
Material& iconMaterial()
{
    static Material icon;
    icon.setSize(8, 8);
    return icon;
}

// Each call builds a new BasicItem with the same id and gives it away, so tests must use the
// returned reference, not an instance of their own. The kind outlives the test that first asked
// for it.
Item& stackable()
{
    return kindsOnce::registerItemOnce(std::make_unique<BasicItem>("main:widgetPebble", "Pebble", iconMaterial()));
}
// The stack limit is set on the returned item, not on the one passed in, so it holds whether or
// not this call did the registering.
Item& unstackable()
{
    Item& item = kindsOnce::registerItemOnce(std::make_unique<BasicItem>("main:widgetCrown", "Crown", iconMaterial()));
    item.setMaxStackSize(1);
    return item;
}
Item& jetpack() { return kindsOnce::registerItemOnce(std::make_unique<Jetpack>("main:jetpack")); }

// What one draw of a widget recorded.
struct Drawn {
    // Held by pointer so that the painter keeps its address when a Drawn is moved. A tool tip
    // pointer read from it is good only as long as the Drawn lives.
    std::unique_ptr<RecordingGuiPainter> painter;
    // Lets a temporary Drawn go straight into ofKind or toolTipOf. Both return copies, so their
    // results outlast the painter.
    operator const RecordingGuiPainter&() const { return *painter; }
    const RecordingGuiPainter* operator->() const { return painter.get(); }
};

// Lays the widget out at its minimum size (or the given one), puts the mouse at pos and draws it.
Drawn drawn(Widget& widget, glm::ivec2 mouse = { -1, -1 }, glm::ivec2 size = { 0, 0 })
{
    auto painter = std::make_unique<RecordingGuiPainter>(glm::ivec2(400, 400));
    // A size of zero stands for the widget's own minimum. Layout comes before the mouse move and
    // the draw, because hovering is judged against the widget's bounds.
    widget.onResize(size == glm::ivec2(0) ? widget.getMinSize() : size);
    widget.onMouseMoved(mouse);
    widget.draw(*painter);
    return Drawn { std::move(painter) };
}

// Keeps the order of drawing, which the tests rely on: for an item slot, rects[0] is the outer
// square and rects[1] the background painted over it.
std::vector<Draw> ofKind(const RecordingGuiPainter& painter, Kind kind)
{
    std::vector<Draw> found;
    for (const Draw& draw : painter.getDraws())
        if (draw.kind == kind)
            found.push_back(draw);
    return found;
}

// No tool tip gives an empty list, so a missing tip shows up as a failed comparison instead of a
// null dereference.
std::vector<ToolTip::Line> toolTipOf(const RecordingGuiPainter& painter)
{
    return painter.getToolTip() ? painter.getToolTip()->getColoredLines() : std::vector<ToolTip::Line> {};
}

// A single-player player whose inventory panel is open; machine slots highlight in one colour.
class HighlightingPanel : public InventoryController {
public:
    using InventoryController::InventoryController;
    // The answer is the same for every slot, so a slot that shows another colour must have got it
    // from somewhere other than the controller.
    glm::vec4 getSlotHighlight(int, ItemStack&) override { return Color::fuelHighlight; }
    void getExtraToolTipLines(int slot, ItemStack&, ToolTip& tip) override
    {
        // The slot number in the line proves which index the widget passed to the controller.
        tip.addLine(formatString("slot $+", slot));
    }
    // Replaces the stacks bound to the panel. They are addressed from slot 100 on, after the
    // player's own slots, so the first stack is slot 100 and the second slot 101.
    void mirror(std::vector<ItemStack> stacks) { boundStacks = std::move(stacks); }
};

// Gives each test a new player with an open HighlightingPanel. The player, its inventory and the
// panel are rebuilt per test, while the registered controllers and item kinds stay for the whole
// run.
class GameWidgets : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        world.self = player.get();
        // SetUp runs before each test but the registry is global, so a static initialiser does the
        // registering once per process.
        static const bool registered = [] {
            controllerRegistry.registerController(
                "main:HighlightingPanel", [](Player& owner) { return std::make_unique<HighlightingPanel>(owner); });
            return true;
        }();
        (void)registered;
        player->connectController("main:HighlightingPanel");
        panel = dynamic_cast<HighlightingPanel*>(player->getController());
        // A fatal failure in SetUp makes the test body be skipped, so the tests can use panel
        // without checking it.
        ASSERT_NE(panel, nullptr);
    }

    // The world must be declared before the player, whose initialiser calls it. Members are
    // destroyed in reverse, so this reference to the player is also dropped before the world goes.
    LoopbackWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
    // Not owned: it points at the controller the player holds, so it is good only while that
    // controller stays connected.
    HighlightingPanel* panel = nullptr;
};
} // namespace

TEST_F(GameWidgets, ASlotDrawsItsSquaresTheStackAndTheCountCentredOverIt)
{
    StaticItemSlot slot([] { return ItemStack(stackable(), 64); });
    EXPECT_EQ(slot.getMinSize(), glm::ivec2(20, 21));
    const Drawn painter = drawn(slot);
    const auto rects = ofKind(painter, Kind::Rect);
    ASSERT_EQ(rects.size(), 2u);
    // The 14-pixel square leaves 3 pixels free on each side of the 20-pixel width. Down the height
    // of 21 it leaves 6 above, where the count is drawn, and 1 below.
    EXPECT_EQ(rects[0].pos, glm::ivec2(3, 6));
    EXPECT_EQ(rects[0].size, glm::ivec2(14, 14));
    // With no highlight the outer square is still recorded, but fully transparent, so the
    // background keeps its place as the second rectangle.
    EXPECT_EQ(rects[0].colour.a, 0.0f);
    EXPECT_EQ(rects[1].pos, glm::ivec2(4, 7));
    EXPECT_EQ(rects[1].size, glm::ivec2(12, 12));
    EXPECT_EQ(rects[1].colour, Color::widgetBackground);
    const auto icons = ofKind(painter, Kind::Material);
    ASSERT_EQ(icons.size(), 1u);
    // The 8-pixel icon is centred in the 12-pixel background: 4 + (12 - 8) / 2 = 6 across and 7 +
    // 2 = 9 down.
    EXPECT_EQ(icons[0].pos, glm::ivec2(6, 9));
    const auto texts = ofKind(painter, Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "64");
    EXPECT_EQ(texts[0].pos, glm::ivec2((20 - texts[0].size.x) / 2, 0));
    EXPECT_EQ(texts[0].colour, IGuiPainter::opaqueWhite);
    EXPECT_EQ(painter->getToolTip(), nullptr);

    // Only a single item of a kind that does not stack hides its count.
    struct Case {
        Item* item;
        int count;
        bool counted;
    };
    // The last case holds two of a kind whose limit is one: the count is shown, so the limit alone
    // does not hide it.
    const Case cases[] = { { &unstackable(), 1, false }, { &stackable(), 1, true }, { &unstackable(), 2, true } };
    for (const Case& c : cases) {
        StaticItemSlot one([c] { return ItemStack(*c.item, c.count); });
        EXPECT_EQ(ofKind(drawn(one), Kind::Text).size(), c.counted ? 1u : 0u) << c.item->getId() << c.count;
    }
}

TEST_F(GameWidgets, HoveringASlotSelectsItsBackgroundAndShowsItsToolTip)
{
    player->setStackInSlot(12, ItemStack(stackable(), 3));
    ItemSlot full(panel, 12);
    // The point (5, 10) lies inside the background square, which covers 4 to 15 across and 7 to 18
    // down. Other tests use the same point to hover a slot.
    const Drawn painter = drawn(full, { 5, 10 });
    EXPECT_EQ(ofKind(painter, Kind::Rect)[1].colour, Color::selection);
    // The item's name comes first and the controller's extra lines follow it.
    EXPECT_EQ(toolTipOf(painter),
        (std::vector<ToolTip::Line> { { IGuiPainter::opaqueWhite, "Pebble" }, { Color::faded, "slot 12" } }));

    // An empty slot has no tip of its own. The text given through withEmptyToolTip is shown,
    // faded, only while the stack is empty.
    StaticItemSlot bare([] { return ItemStack(); });
    EXPECT_EQ(drawn(bare, { 5, 10 })->getToolTip(), nullptr);
    bare.withEmptyToolTip("Fuel");
    EXPECT_EQ(toolTipOf(drawn(bare, { 5, 10 })), (std::vector<ToolTip::Line> { { Color::faded, "Fuel" } }));
}

TEST_F(GameWidgets, EquipmentIsHighlightedButMachineSlotsShowOnlyTheControllersHighlight)
{
    player->setStackInSlot(3, ItemStack(jetpack(), 1));
    player->setStackInSlot(4, ItemStack(stackable(), 1));
    // Slot 100 gets a jetpack too, to show that the item alone does not earn the equipment colour:
    // in a machine slot the controller's highlight wins.
    panel->mirror({ ItemStack(jetpack(), 1), ItemStack() });
    // Slots 50, 53 and 99 are highlighted although the test puts nothing there, so for them the
    // index decides. In slots 3 and 4 the item decides: the jetpack is highlighted and the pebble
    // falls back to the controller's colour.
    const std::pair<int, glm::vec4> cases[] = { { 50, Color::equipmentHighlight }, { 53, Color::equipmentHighlight },
        { 99, Color::equipmentHighlight }, { 3, Color::equipmentHighlight }, { 4, Color::fuelHighlight },
        { 100, Color::fuelHighlight }, { 101, Color::fuelHighlight } };
    for (const auto& [index, colour] : cases) {
        ItemSlot slot(panel, index);
        EXPECT_EQ(slot.getHighlight(), colour) << index;
    }
    ItemSlot equipment(panel, 50);
    const auto rects = ofKind(drawn(equipment), Kind::Rect);
    ASSERT_FALSE(rects.empty());
    // The highlight fills the same outer square that is transparent on a plain slot, so it shows
    // as a one-pixel border around the background.
    EXPECT_EQ(rects[0].pos, glm::ivec2(3, 6));
    EXPECT_EQ(rects[0].size, glm::ivec2(14, 14));
    EXPECT_EQ(rects[0].colour, Color::equipmentHighlight);
}

// A press acts, with the click sound; the release adds nothing and the slot never takes the
// focus or the drag capture.
TEST_F(GameWidgets, ASlotClickActsOnThePressThroughTheController)
{
    player->setStackInSlot(5, ItemStack(stackable(), 7));
    ItemSlot slot(panel, 5);
    slot.onResize(slot.getMinSize());
    // At x = 30 the mouse is beyond the slot's width of 20, so the press must neither move items
    // nor play a sound.
    slot.onMouseMoved({ 30, 5 });
    slot.onMouseDown(leftButton);
    EXPECT_TRUE(player->heldStack.isEmpty());
    EXPECT_TRUE(platform.soundsPlayed.empty());

    // At y = 5 the mouse is above the drawn squares, which start at 6, yet the press below counts:
    // the whole 20 by 21 widget is the target.
    slot.onMouseMoved({ 5, 5 });
    slot.onMouseDown(rightButton);
    // A right press on a slot of 7 with an empty hand takes the larger half, 4, and leaves 3.
    EXPECT_EQ(player->heldStack.count, 4);
    EXPECT_EQ(player->getStackInSlot(5).count, 3);
    slot.onMouseUp(rightButton);
    // With 4 in hand a left press puts the whole stack back: 3 + 4 = 7. Had the release before it
    // acted as well, these counts would be off.
    slot.onMouseDown(leftButton);
    EXPECT_TRUE(player->heldStack.isEmpty());
    EXPECT_EQ(player->getStackInSlot(5).count, 7);
    slot.onMouseDown(middleButton);
    // Two sounds for the two presses that acted. The press outside, the release and the middle
    // button add none.
    EXPECT_EQ(platform.soundsPlayed, (std::vector<const Sound*> { &Sound::itemClick, &Sound::itemClick }));
    EXPECT_EQ(Widget::focused, nullptr);
    EXPECT_EQ(Widget::dragged, nullptr);
}

TEST_F(GameWidgets, ReactorCellsAreTintedByTheirTemperature)
{
    NuclearReactorController reactor(*player);
    // Cell temperatures are indexed from machine slot 100, so slot 101 reads entry 1 of the list.
    TemperatureItemSlot cell(&reactor, 101);
    // Before the first reactor state every cell reads 300 K: a clear tint and that temperature.
    const Drawn before = drawn(cell, { 5, 10 });
    EXPECT_EQ(toolTipOf(before), (std::vector<ToolTip::Line> { { Color::temperature, formatTemperature(300) } }));

    struct Case {
        int kelvin;
        glm::vec4 tint;
    };
    // The tint is clear at 300 K. Below, blue grows with the distance to 0 K: (300 - 150) / 300 =
    // 0.5. Above, red grows up to 5000 K: (2650 - 300) / 4700 = 0.5. Hotter values stay at full
    // red.
    const Case cases[] = { { 300, { 0, 0, 1, 0 } }, { 0, { 0, 0, 1, 1 } }, { 150, { 0, 0, 1, 0.5f } },
        { 2650, { 1, 0, 0, 0.5f } }, { 5000, { 1, 0, 0, 1 } }, { 90000, { 1, 0, 0, 1 } } };
    for (const Case& c : cases)
        EXPECT_EQ(TemperatureItemSlot::getTint(c.kelvin), c.tint) << c.kelvin;

    reactor.cellTemperatures = { 300, 2650 };
    const Drawn hot = drawn(cell, { 5, 10 });
    const auto rects = ofKind(hot, Kind::Rect);
    // The tint covers the whole widget and is drawn first, so the slot's two usual squares lie on
    // top of it.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].size, glm::ivec2(20, 21));
    EXPECT_EQ(rects[0].colour, glm::vec4(1, 0, 0, 0.5f));
    EXPECT_EQ(toolTipOf(hot), (std::vector<ToolTip::Line> { { Color::temperature, formatTemperature(2650) } }));
    // Past the list nothing is read.
    TemperatureItemSlot outside(&reactor, 102);
    // Slot 102 asks for entry 2 of a list of two. It gets no temperature line, unlike a cell read
    // while the list is still empty, which falls back to 300 K.
    EXPECT_EQ(drawn(outside, { 5, 10 })->getToolTip(), nullptr);
}

TEST_F(GameWidgets, RecipeInputsSayWhetherTheInventoryHoldsEnough)
{
    // The view is made once, before the inventory is filled, so both passes also show that it
    // counts the player's items anew instead of remembering them.
    RecipeInputView input(*player, ItemStack(stackable(), 4));
    for (int held : { 3, 4 }) {
        // The second pass overwrites the same slot, so the player holds 3 and then 4 pebbles, not
        // 7. Exactly the required number already counts as enough.
        player->setStackInSlot(20, ItemStack(stackable(), held));
        const Drawn painter = drawn(input, { 5, 10 });
        const bool enough = held == 4;
        EXPECT_EQ(input.getHighlight(), enough ? Color::availableItem : Color::unavailableItem);
        const auto lines = toolTipOf(painter);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1],
            (ToolTip::Line {
                enough ? Color::availableItem : Color::unavailableItem, enough ? "YOU HAVE ENOUGH" : "YOU HAVE 3/4" }));
    }
}

TEST_F(GameWidgets, ASlotButtonActsSilentlyOnALeftReleaseAndStaysDragged)
{
    int clicks = 0;
    ItemSlotButton button(ItemStack(stackable(), 1), [&] { ++clicks; });
    button.onResize(button.getMinSize());
    button.onMouseMoved({ 5, 5 });
    button.onMouseDown(leftButton);
    button.onMouseUp(leftButton);
    EXPECT_EQ(clicks, 1);
    // The left release runs the action but keeps the capture. The right release below then clears
    // it while the local button still exists, so Widget::dragged does not point at a dead widget.
    EXPECT_EQ(Widget::dragged, &button);
    EXPECT_TRUE(platform.soundsPlayed.empty());
    // Any other release reaches the base, which ends the capture.
    button.onMouseUp(rightButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Widget::dragged, nullptr);
}

TEST_F(GameWidgets, AHotbarCellMarksTheSelectedSlotWithoutAToolTip)
{
    player->setStackInSlot(0, ItemStack(stackable(), 2));
    ItemView selected(player.get(), 0);
    ItemView other(player.get(), 1);
    const Drawn painter = drawn(selected, { 5, 10 });
    // Unlike an inventory slot, the cell's background is its first rectangle. The player's
    // selected slot is left at its starting value, which this test takes to be 0.
    EXPECT_EQ(ofKind(painter, Kind::Rect)[0].colour, Color::selection);
    EXPECT_EQ(ofKind(painter, Kind::Text).size(), 1u);
    EXPECT_EQ(painter->getToolTip(), nullptr);
    // This cell is drawn with the mouse outside and an empty slot, so it shows the plain
    // background of a slot that is not selected.
    EXPECT_EQ(ofKind(drawn(other), Kind::Rect)[0].colour, Color::widgetBackground);
}

namespace {
// Each stack must have an item, which is dereferenced directly. The loop works on copies, so the
// caller's stacks are left alone.
std::vector<std::string> namesOf(const std::vector<ItemStack>& stacks)
{
    std::vector<std::string> names;
    for (ItemStack stack : stacks)
        names.push_back(stack.item->getDisplayName(stack));
    return names;
}

// The display names of the buttons in a picker's grid, row by row.
std::vector<std::vector<std::string>> gridOf(ItemPicker& picker, const std::string& query)
{
    // makeGrid hands over a new widget tree, which the unique_ptr frees on return. Only strings
    // leave this function, so nothing refers to the tree afterwards.
    std::unique_ptr<Widget> grid(picker.makeGrid(query));
    auto* const scroll = dynamic_cast<ScrollPanel*>(grid.get());
    auto* const column = dynamic_cast<Column*>(scroll->getChildren()[0].widget);
    std::vector<std::vector<std::string>> rows;
    // The casts fix the expected nesting: a scroll panel around a column of rows of buttons. A
    // change to that structure in the picker has to be followed here.
    for (const auto& row : column->getChildren()) {
        rows.emplace_back();
        for (const auto& cell : dynamic_cast<Row*>(row.widget)->getChildren()) {
            // A button's name is read by hovering it and taking the first line of its tool tip. A
            // button without a tip makes at() throw, which fails the test.
            const Drawn painter = drawn(*cell.widget, { 5, 10 });
            rows.back().push_back(toolTipOf(painter).at(0).text);
        }
    }
    return rows;
}
} // namespace

TEST_F(GameWidgets, ThePickerListsVisibleKindsByNameInRowsOfSix)
{
    // All eight names contain "q ", so that query finds these kinds and leaves out the pebble and
    // crown that other tests may have registered. The name in angle brackets matches as well but
    // must not be listed.
    for (const char* name :
        { "Zq Seven", "aq One", "Bq Two", "<q Hidden>", "bq Three", "cq Four", "dq Five", "eq Six" })
        kindsOnce::registerItemOnce(
            std::make_unique<BasicItem>(std::string("main:picker") + name, name, iconMaterial()));
    std::vector<ItemStack> picked;
    ItemPicker picker([&](ItemStack stack) { picked.push_back(stack); });
    const std::vector<std::string> names = namesOf(picker.getStacks());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // The order is by character code, capitals first, so "Zq Seven" comes before "aq One". Seven
    // matches fill one row of six and start a second. The search itself ignores case, as the query
    // "Q " shows.
    const std::vector<std::vector<std::string>> expected {
        { "Bq Two", "Zq Seven", "aq One", "bq Three", "cq Four", "dq Five" }, { "eq Six" }
    };
    EXPECT_EQ(gridOf(picker, "q "), expected);
    EXPECT_EQ(gridOf(picker, "Q "), expected);
    EXPECT_TRUE(gridOf(picker, "no such kind").empty());

    std::unique_ptr<Widget> grid(picker.makeGrid("aq one"));
    auto* const cell = dynamic_cast<Row*>(
        dynamic_cast<Column*>(dynamic_cast<ScrollPanel*>(grid.get())->getChildren()[0].widget)->getChildren()[0].widget)
                           ->getChildren()[0]
                           .widget;
    // The grid was never laid out, so the button needs a size before a mouse position can fall
    // inside it.
    cell->onResize({ 20, 21 });
    cell->onMouseMoved({ 5, 5 });
    // A release is enough to pick, with no press before it, since these buttons act on the
    // release.
    cell->onMouseUp(leftButton);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(namesOf(picked), std::vector<std::string> { "aq One" });
}

TEST_F(GameWidgets, AListSelectorGrowsByRowsOfTwelveAndEditsItsList)
{
    std::vector<ItemStack> items;
    std::vector<int> removed;
    ItemListSelector selector(
        items, [](ItemStack) {}, [&](int index) { removed.push_back(index); });
    // Twelve cells of 14 pixels make 168, and the height does not go below nine rows: 9 * 14 =
    // 126.
    EXPECT_EQ(selector.getMinSize(), glm::ivec2(168, 126));
    // The selector works on the caller's list and counts one more cell for adding. 107 items and
    // that cell fill 9 * 12 = 108 places; the next item needs a tenth row, 140 pixels.
    items.assign(107, ItemStack(stackable(), 1));
    EXPECT_EQ(selector.getMinSize(), glm::ivec2(168, 126));
    items.push_back(ItemStack(unstackable(), 1));
    EXPECT_EQ(selector.getMinSize(), glm::ivec2(168, 140));

    items.assign({ ItemStack(stackable(), 1), ItemStack(stackable(), 2), ItemStack(unstackable(), 1),
        ItemStack(stackable(), 4) });
    selector.onResize(selector.getMinSize());
    // The cell follows from the position: x = 33 lies in the third 14-pixel cell, index 2, which
    // holds the crown.
    selector.onMouseMoved({ 2 * 14 + 5, 5 });
    selector.onMouseUp(rightButton);
    EXPECT_EQ(items.size(), 4u);
    selector.onMouseUp(leftButton);
    // The callback gets the index the item had before removal. The stack of 4 behind it then moves
    // from index 3 to 2, and the add cell from 4 to 3.
    EXPECT_EQ(removed, std::vector<int> { 2 });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].count, 4);

    // The add cell, now cell 3, opens the picker just under its frame, and it stays open.
    selector.onMouseMoved({ 3 * 14 + 5, 5 });
    selector.onMouseUp(leftButton);
    ASSERT_NE(Widget::popup, nullptr);
    EXPECT_TRUE(selector.isHostingPopup());
    // The cell starts at x = 42 and its frame one pixel further in, at 43. The frame is 12 pixels
    // high from y = 1, so the popup begins at 13.
    EXPECT_EQ(Widget::popup->getPosition(), glm::ivec2(14 * 3 + 1, 13));
    EXPECT_NE(dynamic_cast<ItemPicker*>(&Widget::popup->getContent()), nullptr);
}

TEST_F(GameWidgets, AFilterDropdownShowsAnyItemAndClosesOneDrawAfterAChoice)
{
    ItemStack filter(stackable(), 1);
    int changes = 0;
    ItemFilterDropdown dropdown(filter, [&] { ++changes; });
    EXPECT_EQ(dropdown.getMinSize(), glm::ivec2(12, 12));
    EXPECT_EQ(
        toolTipOf(drawn(dropdown, { 3, 3 })), (std::vector<ToolTip::Line> { { IGuiPainter::opaqueWhite, "Pebble" } }));

    // This relies on the draw above, which sized the dropdown and left the mouse at (3, 3) inside
    // it. Without that the release would not hit it.
    dropdown.onMouseUp(leftButton);
    ASSERT_NE(Widget::popup, nullptr);
    // Popup positions are relative to the dropdown, so y = 12 puts it directly below the 12-pixel
    // cell.
    EXPECT_EQ(Widget::popup->getPosition(), glm::ivec2(0, 12));
    auto& column = dynamic_cast<Column&>(Widget::popup->getContent());
    // The first entry of the popup clears the filter. It is sized by hand here because the popup
    // has not been drawn yet.
    Widget& anyItem = *column.getChildren()[0].widget;
    anyItem.onResize(anyItem.getMinSize());
    anyItem.onMouseMoved({ 1, 1 });
    anyItem.onMouseDown(leftButton);
    anyItem.onMouseUp(leftButton);
    // The choice is written straight into the caller's filter and reported once, while the popup
    // stays up until the dropdown is drawn again.
    EXPECT_TRUE(filter.isEmpty());
    EXPECT_EQ(changes, 1);
    EXPECT_NE(Widget::popup, nullptr);

    const Drawn painter = drawn(dropdown, { 3, 3 });
    // Closing may leave the popup waiting in the cleanup queue or already gone; either counts as
    // closed after this one draw.
    EXPECT_TRUE(Widget::cleanupQueue.size() == 1 || Widget::popup == nullptr);
    const auto texts = ofKind(painter, Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "*");
    EXPECT_EQ(texts[0].pos, glm::ivec2(3, 2));
    EXPECT_EQ(toolTipOf(painter), (std::vector<ToolTip::Line> { { Color::faded, "(Any item)" } }));
}

TEST_F(GameWidgets, TheFluidPickerOffersAnyFluidFirst)
{
    kindsOnce::registerFluidsOnce();
    const auto options = FluidPicker::makeOptions();
    // At least one real fluid must follow the "(Any)" entry, so the fluids have to be registered
    // before the options are made.
    ASSERT_GE(options.size(), 2u);
    EXPECT_EQ(options[0].value, std::nullopt);
    EXPECT_EQ(options[0].label, "(Any)");
    // An empty optional means any fluid, so the picker starts on the first option's label.
    std::optional<std::string> fluid;
    FluidPicker picker(fluid, [] {});
    const auto texts = ofKind(drawn(picker), Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "(Any)");
}

namespace {
// The black marks of a tank, as (y, width), below its frame and inside.
std::vector<std::pair<int, int>> marksOf(const RecordingGuiPainter& painter)
{
    std::vector<std::pair<int, int>> marks;
    // A mark is told from the other rectangles by being one pixel high and opaque black; the frame
    // is taller and falls out.
    for (const Draw& draw : ofKind(painter, Kind::Rect))
        if (draw.size.y == 1 && draw.colour == IGuiPainter::opaqueBlack)
            marks.emplace_back(draw.pos.y, draw.size.x);
    return marks;
}
} // namespace

TEST_F(GameWidgets, ATankIsOnePixelPer1000MlWithMarksEvery5000)
{
    std::string none;
    int amount = 1200;
    FluidLevelIndicator tank(none, amount, 16000);
    // 16000 ml give 16 pixels, plus one: 17.
    EXPECT_EQ(tank.getMinSize(), glm::ivec2(10, 17));
    const Drawn painter = drawn(tank, { 3, 3 });
    // Marks count up from the bottom row, y = 16: 5000 ml is at 16 - 5 = 11, 10000 at 6 and 15000
    // at 1. The one at 10000 is twice as wide.
    EXPECT_EQ(marksOf(painter), (std::vector<std::pair<int, int>> { { 11, 2 }, { 6, 4 }, { 1, 2 } }));
    EXPECT_EQ(toolTipOf(painter), (std::vector<ToolTip::Line> { { Color::faded, "1200/16000 ml" } }));
    EXPECT_EQ(ofKind(painter, Kind::Material).size(), 0u);

    std::string unknown = "main:noSuchFluid";
    FluidLevelIndicator full(unknown, amount, 20000);
    // This tank is 21 pixels high, so its marks start from y = 20. The one for 20000 ml falls on
    // the top row and is 9 wide.
    EXPECT_EQ(marksOf(drawn(full)), (std::vector<std::pair<int, int>> { { 15, 2 }, { 10, 4 }, { 5, 2 }, { 0, 9 } }));
    // An id without a matching fluid still gives the amount line, with no name line added.
    EXPECT_EQ(toolTipOf(drawn(full, { 3, 3 })).size(), 1u);
}

TEST_F(GameWidgets, ABatteryShowsItsTerminalCaseChargeAndGlow)
{
    struct Case {
        int energy;
        glm::vec4 terminal;
        std::optional<std::pair<int, int>> charge; // y, height
        std::optional<std::pair<int, int>> glow;
    };
    // 40 J in 1-J pixels, 6 wide: full is 40.
    const Case cases[] = {
        { 0, Color::batteryTip, std::nullopt, std::nullopt },
        { 1, Color::batteryTip, std::pair { 39, 1 }, std::nullopt },
        { 40, Color::batteryTipCharged, std::pair { 1, 39 }, std::pair { 2, 37 } },
        { 20, Color::batteryTip, std::pair { 20, 20 }, std::pair { 20, 19 } },
    };
    for (const Case& c : cases) {
        BatteryView battery(c.energy, 40, 1, 6);
        EXPECT_EQ(battery.getMinSize(), glm::ivec2(6, 40));
        const auto rects = ofKind(drawn(battery), Kind::Rect);
        ASSERT_GE(rects.size(), 3u);
        // The terminal is the middle third of the 6-pixel width. It changes colour only in the
        // full case, not at half charge.
        EXPECT_EQ(rects[0].pos, glm::ivec2(2, 0));
        EXPECT_EQ(rects[0].size, glm::ivec2(2, 1));
        EXPECT_EQ(rects[0].colour, c.terminal) << c.energy;
        // Both stay empty when no rectangle has the matching colour, which is how the table
        // expresses that nothing is drawn.
        std::optional<std::pair<int, int>> charge, glow;
        for (const Draw& draw : rects) {
            if (draw.colour == Color::batteryCharge)
                charge = std::pair { draw.pos.y, draw.size.y };
            if (draw.colour == Color::batterySubglow)
                glow = std::pair { draw.pos.y, draw.size.y };
        }
        EXPECT_EQ(charge, c.charge) << c.energy;
        EXPECT_EQ(glow, c.glow) << c.energy;
    }
}

TEST_F(GameWidgets, ThermometerFlameAndPotFollowTheirValues)
{
    // At 100 pixels high the scale has 98 inside the frame: 500 of 1000 K gives 49. A value over
    // the maximum is not cut off, so 2000 K gives 196 and a top edge at -97.
    const std::pair<int, int> bars[] = { { 0, 0 }, { 500, 49 }, { 1000, 98 }, { 2000, 196 } };
    for (const auto& [kelvin, height] : bars) {
        int temperature = kelvin;
        Thermometer thermometer(temperature, 1000);
        const auto rects = ofKind(drawn(thermometer, { -1, -1 }, { 7, 100 }), Kind::Rect);
        const bool shown = height > 0;
        // At zero the bar is left out altogether instead of being drawn with no height.
        ASSERT_EQ(rects.size(), shown ? 3u : 2u);
        if (shown) {
            EXPECT_EQ(rects[2].size.y, height);
            EXPECT_EQ(rects[2].pos.y, 100 - height - 1);
        }
    }

    // The lit rows are the share of 12: 50 / 200 * 12 = 3. A total of zero gives 0 whatever
    // remains, so there is no division by zero.
    const std::tuple<unsigned, unsigned, int> flames[] = { { 50, 200, 3 }, { 0, 0, 0 }, { 200, 200, 12 }, { 7, 0, 0 } };
    for (const auto& [remaining, total, lit] : flames)
        EXPECT_EQ(FlameStatusIndicator<unsigned>::litRows(remaining, total), lit) << remaining << "/" << total;
    unsigned remaining = 50, total = 200;
    FlameStatusIndicator<unsigned> flame(remaining, total);
    EXPECT_EQ(toolTipOf(drawn(flame, { 1, 1 })), (std::vector<ToolTip::Line> { { Color::faded, "50/200" } }));

    // One frame per full 1000 K, rounded down, and held at the last frame, 3, from 3000 K on.
    const std::pair<unsigned, int> pots[] = { { 999, 0 }, { 1000, 1 }, { 2999, 2 }, { 3000, 3 }, { 90000, 3 } };
    for (const auto& [kelvin, frame] : pots)
        EXPECT_EQ(PotView::symbolFrame(kelvin), frame) << kelvin;
}

TEST_F(GameWidgets, DeletingAControllerViewDisconnectsOnce)
{
    // Drops the messages sent while SetUp connected the panel, so that the count below covers the
    // view's life only.
    world.sent.clear();
    auto* const view = new ControllerView(player);
    EXPECT_EQ(view->getChildren().size(), 1u);
    delete view;
    // Deleting the view also destroys the controller behind the fixture's panel pointer, so panel
    // must not be used after this.
    EXPECT_EQ(player->getController(), nullptr);
    int closes = 0;
    for (const auto& message : world.sent)
        closes += playerTest::typeOf(message) == 5 ? 1 : 0;
    EXPECT_EQ(closes, 1);
}

namespace {
// A client's machine panel with a data rule list: its calls are recorded, not answered.
class DataPanel : public MachineController {
public:
    explicit DataPanel(Player& player)
        : MachineController(player)
    {
    }
    std::vector<DataCableComponent::InputRule> rules;
    // The accessor for a real component aborts the process. A handler that reached for the machine
    // on a client would therefore end the run instead of passing unnoticed.
    RemoteDataComponent remote { this, []() -> DataCableComponent& { std::abort(); } };
};

class DataTables : public WidgetTestBase {
protected:
    // Makes the world a client's, so the panel's calls end up in world.sent as messages and are
    // not carried out.
    DataTables() { world.local = false; }

    // The recorded calls as (command, argument bytes).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> calls()
    {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> found;
        for (const auto& message : world.sent)
            if (playerTest::typeOf(message) == 6)
                found.push_back(commandOf(message));
        // Taking the calls also empties the record, so each use returns what was sent since the
        // last one.
        world.sent.clear();
        return found;
    }

    playerTest::BlockWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
    // Must come after player, which it dereferences while the fixture is being built.
    DataPanel panel { *player };
    // The order matters: the add button uses the first verb, TurnOn, for a new rule.
    const std::vector<DataInputTable::VerbOption> verbs { { "TurnOn", "Turn on" }, { "TurnOff", "Turn off" } };
};

// The widget at the path of child indexes below a layout.
Widget* childAt(Widget* widget, std::initializer_list<int> path)
{
    // Each widget on the path except the last must be a Layout, because the cast is not checked.
    // An index past the children throws.
    for (const int index : path)
        widget = dynamic_cast<Layout*>(widget)->getChildren().at(static_cast<size_t>(index)).widget;
    return widget;
}

void pressAndRelease(Widget& widget, glm::ivec2 position)
{
    // The move comes first because a press is judged by the last mouse position. The widget must
    // have been sized by then.
    widget.onMouseMoved(position);
    widget.onMouseDown(leftButton);
    widget.onMouseUp(leftButton);
}
} // namespace

TEST_F(DataTables, TheInputTableAddsStripesAndSendsTheUsersIndexes)
{
    DataInputTable table(panel.rules, panel.remote, verbs);
    const Drawn painter = drawn(table, { -1, -1 }, { 300, 200 });
    (void)painter;
    // The add button sends a red, switch-off rule with the first verb.
    Widget* add = childAt(&table, { 0, 1, 0 });
    add->onResize(add->getMinSize());
    pressAndRelease(*add, { 1, 1 });
    EXPECT_EQ(calls(),
        (std::vector<std::pair<std::string, std::vector<uint8_t>>> { { "main:RemoteDataComponent:addInputRule",
            serialize(DataCableComponent::InputRule { DataLink::Channel::Red, false, "TurnOn" }) } }));
    // Adding only sends the call. The list grows when the machine answers, so the table never
    // shows a rule the machine did not accept.
    EXPECT_TRUE(panel.rules.empty());

    // The machine's answer grows the mirror; the rows follow the count, striped.
    panel.rules.assign(3, DataCableComponent::InputRule { DataLink::Channel::Red, false, "TurnOn" });
    drawn(table, { -1, -1 }, { 300, 200 });
    Widget* rows = childAt(&table, { 0, 0, 0 });
    // The builder's key is the number of rules with the address of the first, so it notices a
    // changed count or a moved list but not a change inside a rule.
    auto* const builder = dynamic_cast<Builder<std::pair<unsigned long, const DataCableComponent::InputRule*>>*>(rows);
    ASSERT_NE(builder, nullptr);
    auto* const column = dynamic_cast<Column*>(builder->getChild());
    ASSERT_EQ(column->getChildren().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto frame = ofKind(drawn(*column->getChildren()[static_cast<size_t>(i)].widget), Kind::Rect);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(frame[0].colour, i % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd) << i;
    }

    // The green toggle of row 2 stores channel 1 at once and sends that index.
    Widget* selector = childAt(column->getChildren()[2].widget, { 0, 0, 0, 0, 0 });
    auto* const green = childAt(selector, { 0, 1 });
    green->onResize(green->getMinSize());
    pressAndRelease(*green, { 1, 1 });
    // Unlike adding, an edit is applied to the local list without waiting for an answer, and the
    // call carries the row's index so the machine can find the rule.
    EXPECT_EQ(panel.rules[2].channel, DataLink::Channel::Green);
    EXPECT_EQ(calls(),
        (std::vector<std::pair<std::string, std::vector<uint8_t>>> {
            { "main:RemoteDataComponent:setInputRuleChannel", serialize(uint32_t { 2 }, DataLink::Channel::Green) } }));
    // An edit in place keeps the rows; only a new count rebuilds them.
    panel.rules[0].verb = "TurnOff";
    EXPECT_EQ(builder->getChild(), column);
    panel.rules.pop_back();
    // Removing the last element does not move the vector's storage, so the count alone, 3 to 2,
    // causes the rebuild. getChild does the check itself; no draw is needed.
    EXPECT_NE(builder->getChild(), column);
}

TEST_F(DataTables, RuleEditsApplyOnlyWhereAMachineIsBoundAndAnswerZero)
{
    // On a client the handlers change nothing (no machine), and answer 0 all the same.
    const std::vector<uint8_t> arguments = serialize(uint32_t { 7 }, std::string("TurnOff"));
    world.sent.clear();
    // Rule 7 does not exist in the empty list, and the call must still be answered. The 9
    // identifies the call and returns in the second field of the reply.
    panel.dispatch(9, "main:RemoteDataComponent:setInputRuleVerb", arguments.data(), arguments.size());
    ASSERT_EQ(world.sent.size(), 1u);
    EXPECT_EQ(world.sent[0], serialize(uint32_t { 7 }, uint64_t { 9 }, uint32_t { 0 }));
}

TEST_F(DataTables, TheOutputTableLabelsItsEntries)
{
    std::optional<DataLink::Channel> first, second = DataLink::Channel::Blue;
    DataOutputTable table(new DataOutputTable::Entry(new Label("Done", IGuiPainter::opaqueWhite), first, [] {}),
        new DataOutputTable::Entry(new Label("Empty", IGuiPainter::opaqueWhite), second, [] {}));
    const auto texts = ofKind(drawn(table, { -1, -1 }, { 200, 300 }), Kind::Text);
    std::vector<std::string> shown;
    for (const Draw& text : texts)
        shown.push_back(text.text);
    EXPECT_EQ(shown, (std::vector<std::string> { "Data wire to", "activate when...", "Done", "Empty" }));
    // A picker without a value selects its "none" toggle.
    Widget* picker = childAt(childAt(&table, { 0, 3, 0, 0 }), { 0, 2, 0 });
    // The toggle is drawn with the mouse outside, so its selection colour comes from the missing
    // value and not from hovering.
    const auto noneToggle = ofKind(drawn(*childAt(picker, { 0, 0 })), Kind::Rect);
    EXPECT_EQ(noneToggle[0].colour, Color::selection);
}

} // namespace quarrytide

namespace quarrytide {

using namespace panelTest;

// The worn jetpack's gauge comes from the overlay table and reads the fuel through the worn slot
// at every draw, also after the stack in the slot was replaced.
TEST_F(GameWidgets, TheWornJetpacksOverlayShowsItsFuelThroughTheSlot)
{
    kindsOnce::registerFluidsOnce();
    // With nothing worn there is no overlay, so callers must expect null.
    EXPECT_EQ(createEquipmentOverlay(*player, 0), nullptr);
    ItemStack pack(jetpack(), 1);
    dynamic_cast<Jetpack&>(jetpack()).pushFluid(pack, Jetpack::fuel, 5000);
    // The overlay index counts from the first equipment slot, so index 0 below refers to this
    // stack.
    player->setStackInSlot(Player::firstEquipmentSlot, pack);
    std::unique_ptr<Widget> overlay(createEquipmentOverlay(*player, 0));
    ASSERT_NE(overlay, nullptr);

    const auto gaugeLines = [&] {
        overlay->onResize({ 200, 100 });
        // The gauge sits 40 pixels from the left and 5 above the bottom, right of the icon.
        overlay->onMouseMoved({ 0, 0 });
        RecordingGuiPainter painter({ 200, 100 });
        overlay->draw(painter);
        std::vector<std::string> shown;
        // The width of 10 singles out the tank's frame among the overlay's rectangles, as that is
        // a tank's full width.
        for (const Draw& draw : painter.getDraws())
            if (draw.kind == Kind::Rect && draw.size.x == 10)
                shown.push_back(formatString("$+ $+", draw.pos.y, draw.size.y));
        return shown;
    };
    // The tank's black frame: 11 pixels high, standing 5 pixels (plus the frame's margin) above
    // the bottom.
    const std::vector<std::string> frames = gaugeLines();
    ASSERT_EQ(frames.size(), 1u);
    // A 10000 ml tank is 10 + 1 = 11 pixels high. From y = 80 it ends at 91, 9 above the bottom:
    // the 5 pixels and a margin of 4.
    EXPECT_EQ(frames[0], "80 11");

    // Searches the overlay depth first and enters layouts only. The gauge found still belongs to
    // the overlay, so the pointer is good while that lives.
    auto* const gauge = [&]() -> WornFuelGauge* {
        std::vector<Widget*> pending { overlay.get() };
        while (!pending.empty()) {
            Widget* widget = pending.back();
            pending.pop_back();
            if (auto* const found = dynamic_cast<WornFuelGauge*>(widget))
                return found;
            if (auto* const layout = dynamic_cast<Layout*>(widget))
                for (const auto& child : layout->getChildren())
                    pending.push_back(child.widget);
        }
        return nullptr;
    }();
    ASSERT_NE(gauge, nullptr);
    const auto toolTip = [&] {
        RecordingGuiPainter painter({ 200, 100 });
        gauge->onResize(gauge->getMinSize());
        gauge->onMouseMoved({ 2, 2 });
        gauge->draw(painter);
        // The lambda returns the lines by value, so they outlast the local painter that owns the
        // tool tip.
        return painter.getToolTip()->getLines();
    };
    EXPECT_EQ(toolTip().back(), "5000/10000 ml");
    ItemStack drier(jetpack(), 1);
    dynamic_cast<Jetpack&>(jetpack()).pushFluid(drier, Jetpack::fuel, 1250);
    // The same gauge object is asked again after the swap; it shows the new amount because it
    // looks the stack up through the slot and keeps no copy.
    player->setStackInSlot(Player::firstEquipmentSlot, drier);
    EXPECT_EQ(toolTip().back(), "1250/10000 ml");
    player->setStackInSlot(Player::firstEquipmentSlot, ItemStack());
    // With the slot empty the gauge still works: the amount falls to 0, the capacity stays, and
    // this is the only line left.
    EXPECT_EQ(toolTip(), std::vector<std::string> { "0/10000 ml" });
}

} // namespace quarrytide
