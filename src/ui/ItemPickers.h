#pragma once
// The widgets with which a machine panel lets the player choose items and fluids: a search field
// over a grid of every item and block kind sorted by name, a grid of chosen stacks whose last cell
// adds one through that picker, a small cell for one filter stack ("*" for any item), and a
// drop-down of "(Any)" and every fluid. They edit the caller's variables and call the caller's
// function objects, which send the change to the machine.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "items/ItemFilter.h"
#include "items/ItemStack.h"
#include "ui/Containers.h"
#include "ui/EnumSelector.h"

namespace quarrytide {

class ItemPicker : public CompoundWidget {
public:
    using OnPick = std::function<void(ItemStack)>;

    // onPick gets a copy of the clicked stack; the picker closes no popup itself.
    explicit ItemPicker(OnPick onPick);
    // Chooses among the given stacks in place of every registered kind.
    ItemPicker(OnPick onPick, std::vector<ItemStack> stacks);

    // The grid for a query: rows of six buttons, one per stack whose name holds the query.
    Widget* makeGrid(const std::string& query);
    const std::vector<ItemStack>& getStacks() const { return stacks; }

private:
    std::vector<ItemStack> stacks;
    ItemFilterByName filter;
    OnPick onPick;
    // The search text, which the text field edits and the grid follows.
    std::string query;
};

class ItemListSelector : public Widget {
public:
    static constexpr int columns = 12;
    static constexpr int cellSize = 14;

    ItemListSelector(
        std::vector<ItemStack>& items, std::function<void(ItemStack)> onAdd, std::function<void(int)> onRemove);

    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override;
    // A left release on a cell removes its stack; on the add cell it opens the picker below it.
    void onMouseUp(uint8_t button) override;
    void openAddFilterPopup(glm::ivec2 offset);

private:
    std::vector<ItemStack>& items;
    std::function<void(ItemStack)> onAdd;
    std::function<void(int)> onRemove;
};

class ItemFilterDropdown : public Widget {
public:
    // An empty stack means any item.
    ItemFilterDropdown(ItemStack& stack, std::function<void()> onChange);

    // Closes the popup one draw after a choice was made in it.
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 12, 12 }; }
    void onMouseUp(uint8_t button) override;

private:
    ItemStack& stack;
    bool closeRequested = false;
    std::function<void()> onChange;
};

class FluidPicker : public CompoundWidget {
public:
    using Option = EnumSelector<std::optional<std::string>>::Option;

    // No value means any fluid.
    FluidPicker(std::optional<std::string>& fluid, std::function<void()> onChange);

    static std::vector<Option> makeOptions();
};

} // namespace quarrytide
