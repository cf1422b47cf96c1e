#pragma once
// The square cells that show one item stack: a slot that only shows what a function returns, the
// slot of an inventory panel whose clicks go to its controller, the reactor cell tinted by its
// temperature, a slot that acts when clicked (the item picker's cells), a recipe input coloured by
// whether an inventory holds enough of it, and the hotbar cell. Each asks for its stack at every
// draw, so it always shows the current state. Every slot is 20 x 21: a 14 x 14 highlight square
// at (3, 6) around the 12 x 12 background at (4, 7), the icon at (6, 9) and the count centred over
// the slot's top row.

#include <functional>
#include <string>

#include <glm/vec4.hpp>

#include "items/ItemStack.h"
#include "ui/Widget.h"

namespace quarrytide {

class IInventory;
class InventoryController;
class NuclearReactorController;
class Player;
class ToolTip;

// Draws a stack's icon and count with the client's generic font, as ItemStack::draw does.
void drawItemStack(IGuiPainter& painter, ItemStack& stack, int x, int y);
// Draws only the item kind's icon (no count).
void drawItemIcon(IGuiPainter& painter, ItemStack& stack, int x, int y);

class StaticItemSlot : public Widget {
public:
    using StackGetter = std::function<ItemStack()>;

    explicit StaticItemSlot(StackGetter stackGetter);
    // Shown, faded, while the pointer is over the slot and it is empty.
    StaticItemSlot* withEmptyToolTip(std::string text);

    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 20, 21 }; }

    // The stack the slot shows now.
    ItemStack getStack() const { return stackGetter(); }
    // The colour of the square around the background; alpha 0 shows none.
    virtual glm::vec4 getHighlight() { return glm::vec4(0.0f); }
    // Lines after the item's own in the tool tip.
    virtual void getExtraToolTipLines(ToolTip&) { }
    virtual void onHoveringOverEmpty(IGuiPainter& painter);

protected:
    StackGetter stackGetter;
    std::string emptyToolTip;
};

// A slot of an inventory panel; the controller moves items between the slot and the cursor.
class ItemSlot : public StaticItemSlot {
public:
    ItemSlot(InventoryController* controller, int slot);

    // Acts on the press: the right button right-clicks, the left left-clicks, each with the click
    // sound. The slot never takes the focus or the drag capture.
    void onMouseDown(uint8_t button) override;
    // Equipment slots (50 to 99) always, and equipment items in the player's slots; otherwise the
    // controller's highlight.
    glm::vec4 getHighlight() override;
    void getExtraToolTipLines(ToolTip& toolTip) override;
    int getSlotNumber() const { return slot; }

protected:
    InventoryController* controller;
    int slot;
};

// A reactor cell, tinted blue below 300 K and red above, fully red from 5000 K on. It reads entry
// slot - 100 of the panel's temperatures; a list too short to hold it shows no tint and no
// temperature.
class TemperatureItemSlot : public ItemSlot {
public:
    TemperatureItemSlot(NuclearReactorController* reactor, int slot);

    void draw(IGuiPainter& painter) override;
    void getExtraToolTipLines(ToolTip& toolTip) override;
    void onHoveringOverEmpty(IGuiPainter& painter) override;
    void addTemperatureToToolTip(ToolTip& toolTip);
    // The tint of a temperature in kelvin.
    static glm::vec4 getTint(int kelvin);

private:
    // The cell's temperature; none before the reactor's first state.
    const int32_t* findTemperature() const;

    NuclearReactorController* reactor;
};

// Shows a fixed stack and runs the action on a left release inside, silently.
class ItemSlotButton : public StaticItemSlot {
public:
    ItemSlotButton(ItemStack stack, std::function<void()> onClick);
    void onMouseUp(uint8_t button) override;

private:
    std::function<void()> onClick;
};

// One input of a recipe: green with "YOU HAVE ENOUGH" when the inventory holds the count, red
// with "YOU HAVE n/c" otherwise.
class RecipeInputView : public StaticItemSlot {
public:
    RecipeInputView(IInventory& inventory, ItemStack required);
    glm::vec4 getHighlight() override;
    void getExtraToolTipLines(ToolTip& toolTip) override;

private:
    IInventory& inventory;
    ItemStack required;
};

// A hotbar cell: the player's slot, marked while it is the selected one; no tool tip, no clicks.
class ItemView : public Widget {
public:
    ItemView(Player* player, int slot);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 20, 21 }; }

private:
    Player* player;
    int slot;
};

} // namespace quarrytide
