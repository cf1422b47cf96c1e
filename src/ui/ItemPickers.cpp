/*
 * Lets the player pick stacks and fluids for machine settings. The picker sorts its stacks by name
 * once, then builds a fresh grid of buttons for each query, and a click hands a copy of the stack
 * to the callback. The list and the one-stack cell open that picker in a popup and act on left
 * releases, each turning the mouse position or the pick into a change and a callback. The fluid
 * picker only fills a drop-down with options.
 */
#include "ui/ItemPickers.h"

#include <algorithm>
#include <utility>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ToolTip.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/ItemSlots.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
constexpr int pickerRowLength = 6;
constexpr int minimumRows = 9;

// Asks a copy for its name, so the caller's const stack stays untouched; a stack without an item
// gives an empty name.
std::string displayNameOf(const ItemStack& stack)
{
    ItemStack copy = stack;
    return copy.item ? copy.item->getDisplayName(copy) : std::string();
}
} // namespace

namespace {
std::vector<ItemStack> everyRegisteredStack()
{
    std::vector<ItemStack> stacks;
    itemRegistry.getAllStacks(stacks);
    return stacks;
}
} // namespace

ItemPicker::ItemPicker(OnPick pick)
    : ItemPicker(std::move(pick), everyRegisteredStack())
{
}

// The builder calls makeGrid at the first layout or draw, not while it is being added, so the
// stacks can be filled in after the children.
ItemPicker::ItemPicker(OnPick pick, std::vector<ItemStack> choices)
    : filter("")
    , onPick(std::move(pick))
{
    addChildren(new Margin<2, 2, 2, 2>(new Column((new TextField(query))->withPlaceholder("Search items..."),
        makeSpacer({ 0, 2 }), new Builder<std::string>(query, [this](const std::string& q) { return makeGrid(q); }))));
    stacks = std::move(choices);
    // Names are compared as bytes, so upper-case letters sort first.
    std::vector<std::pair<std::string, ItemStack>> named;
    named.reserve(stacks.size());
    // Each name is made once here, not in every comparison of the sort. The move is only a cast
    // until emplace_back builds the pair, so displayNameOf still reads a full stack. Stacks
    // without an item are dropped.
    for (ItemStack& stack : stacks)
        if (stack.item)
            named.emplace_back(displayNameOf(stack), std::move(stack));
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    stacks.clear();
    for (auto& entry : named)
        stacks.push_back(std::move(entry.second));
}

// Builds the rows in the order of the sorted stacks: 14 matches give rows of 6, 6 and 2, and no
// match gives an empty panel.
Widget* ItemPicker::makeGrid(const std::string& q)
{
    filter.setQuery(q);
    auto* const rows = new Column();
    Row* row = nullptr;
    int inRow = 0;
    for (ItemStack& stack : stacks) {
        if (!filter.matches(stack))
            continue;
        // A row is begun only once a match needs it, so a multiple of six matches leaves no empty
        // row at the end.
        if (!row || inRow == pickerRowLength) {
            row = new Row();
            rows->addChildren(row);
            inRow = 0;
        }
        // The button holds its own copies of the callback and the stack, so a click reads nothing
        // from the picker.
        row->addChildren(new ItemSlotButton(stack, [pick = onPick, stack] { pick(stack); }));
        ++inRow;
    }
    return new ScrollPanel(70, rows);
}

ItemListSelector::ItemListSelector(
    std::vector<ItemStack>& items, std::function<void(ItemStack)> onAdd, std::function<void(int)> onRemove)
    : items(items)
    , onAdd(std::move(onAdd))
    , onRemove(std::move(onRemove))
{
}

// Counts one cell more than there are stacks, for the add cell: 11 stacks fit in one row, 12 need
// two. At least nine rows are reserved, so the height grows only from 108 stacks on.
glm::ivec2 ItemListSelector::getMinSize()
{
    const int rows = (static_cast<int>(items.size()) + columns) / columns;
    return { columns * cellSize, cellSize * std::max(rows, minimumRows) };
}

void ItemListSelector::draw(IGuiPainter& painter)
{
    painter.drawRect(0, 0, size.x, size.y, Color::widgetBackground);
    // The far edges are excluded, so the mouse is over at most one cell.
    const auto isOver = [this](int x, int y) {
        return isMouseInside() && mousePos.x >= x && mousePos.x < x + cellSize && mousePos.y >= y
            && mousePos.y < y + cellSize;
    };
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        const int x = cellSize * (k % columns);
        const int y = cellSize * (k / columns);
        painter.drawRect(x + 1, y + 1, 12, 12, Color::faded);
        painter.drawRect(x + 2, y + 2, 10, 10, Color::widgetBackground);
        ItemStack& stack = items[static_cast<size_t>(k)];
        drawItemIcon(painter, stack, x + 3, y + 3);
        if (isOver(x, y)) {
            painter.createToolTip().addLine(displayNameOf(stack));
            painter.drawMaterial(Material::filterRemove, x + 1, y + 1);
        }
    }
    // The add cell takes the position after the last stack: with 12 stacks it is at x 0, y 14, the
    // start of the second row.
    const int x = cellSize * (n % columns);
    const int y = cellSize * (n / columns);
    const bool over = isOver(x, y);
    if (over)
        painter.createToolTip().addLine(Color::positiveStat, "Add...");
    painter.drawRect(x + 1, y + 1, 12, 12, over || isHostingPopup() ? IGuiPainter::opaqueWhite : Color::faded);
    painter.drawRect(x + 2, y + 2, 10, 10, isHostingPopup() ? IGuiPainter::opaqueWhite : Color::widgetBackground);
    painter.drawMaterial(Material::create, x + 3, y + 3);
}

void ItemListSelector::onMouseUp(uint8_t button)
{
    if (button != leftButton || !isMouseInside()) {
        Widget::onMouseUp(button);
        return;
    }
    const int column = mousePos.x / cellSize;
    const int row = mousePos.y / cellSize;
    // The widget can be wider than its twelve columns. Without this test x 170 in the top row
    // would give column 12 and so hit the first cell of the second row.
    if (column >= columns)
        return;
    const int index = row * columns + column;
    const int n = static_cast<int>(items.size());
    if (index == n) {
        // The offset is the lower left corner of the cell's 12-pixel box, which starts one pixel
        // inside the cell.
        openAddFilterPopup({ cellSize * column + 1, cellSize * row + 13 });
    } else if (index >= 0 && index < n) {
        // The stack is gone from the list before the callback runs, so the index tells its former
        // position and must not be used to look it up in the list.
        items.erase(items.begin() + index);
        onRemove(index);
    }
}

// A pick goes straight to onAdd; this widget does not add to the list itself.
void ItemListSelector::openAddFilterPopup(glm::ivec2 offset) { openPopup(offset, new ItemPicker(onAdd)); }

ItemFilterDropdown::ItemFilterDropdown(ItemStack& stack, std::function<void()> onChange)
    : stack(stack)
    , onChange(std::move(onChange))
{
}

void ItemFilterDropdown::draw(IGuiPainter& painter)
{
    // A choice is made inside a click handler of the popup's own widgets, so closing waits for
    // this draw, when that handler has returned. Clearing the flag keeps the next popup open.
    if (closeRequested) {
        closePopup();
        closeRequested = false;
    }
    const bool inside = isMouseInside();
    painter.drawRect(0, 0, size.x, size.y,
        isHostingPopup() ? IGuiPainter::opaqueWhite
            : inside     ? Color::selection
                         : Color::widgetBackground);
    if (!stack.item) {
        painter.drawText(Font::generic, 3, 2, "*", false, Color::faded);
        if (inside)
            painter.createToolTip().addLine("(Any item)");
        return;
    }
    drawItemIcon(painter, stack, 2, 2);
    if (inside)
        painter.createToolTip().addLine(IGuiPainter::opaqueWhite, displayNameOf(stack));
}

void ItemFilterDropdown::onMouseUp(uint8_t button)
{
    if (button != leftButton || !isMouseInside()) {
        Widget::onMouseUp(button);
        return;
    }
    // The stack is stored before onChange runs, so the callback reads the new choice.
    const auto choose = [this](ItemStack chosen) {
        stack = std::move(chosen);
        closeRequested = true;
        onChange();
    };
    openPopup({ 0, size.y },
        new Column(new Button("(Any item)", [choose] { choose(ItemStack()); }), Layout::WithProportion<1> {},
            new ItemPicker(choose)));
}

// The stored value is the fluid's name, while the player sees its display name. The entry without
// a value comes first and keeps the list from being empty, which the selector does not accept.
std::vector<FluidPicker::Option> FluidPicker::makeOptions()
{
    std::vector<Option> options { Option { std::nullopt, "(Any)" } };
    fluidRegistry.forEachFluid([&](Fluid* fluid) { options.push_back(Option { fluid->name, fluid->displayName }); });
    return options;
}

FluidPicker::FluidPicker(std::optional<std::string>& fluid, std::function<void()> onChange)
    : CompoundWidget(new EnumSelector<std::optional<std::string>>(fluid, makeOptions(), std::move(onChange)))
{
}

} // namespace quarrytide
