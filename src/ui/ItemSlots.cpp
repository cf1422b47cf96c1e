/*
 * Draws item stacks in slots and passes clicks on. The static slot asks its getter for the stack
 * at each draw, paints the border, box and item, and builds the tooltip; subclasses change the
 * border colour, the extra lines and what an empty slot shows. Inventory slots read from and click
 * through a controller, reactor slots add a temperature, and recipe inputs compare a need with an
 * inventory. The plain item view stands apart and only marks the player's selected slot.
 */
#include "ui/ItemSlots.h"

#include <algorithm>
#include <utility>

#include "controllers/InventoryController.h"
#include "controllers/MachineControllers.h"
#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "items/IEquipment.h"
#include "items/IInventory.h"
#include "items/Item.h"
#include "items/ToolTip.h"
#include "render/Font.h"
#include "render/GuiItemPainter.h"
#include "render/IGuiPainter.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

namespace {
// Room temperature: the reactor cell's untinted point.
constexpr int roomTemperature = 300;
// From here on a cell is fully red.
constexpr int hottestTint = 5000;
} // namespace

void drawItemStack(IGuiPainter& painter, ItemStack& stack, int x, int y)
{
    if (!stack.item)
        return;
    GuiItemPainter items(painter, Font::generic);
    stack.draw(items, x, y);
}

// Goes straight to the item's own drawing, past the stack's draw that drawItemStack uses. The item
// is needed for the call, hence the early return.
void drawItemIcon(IGuiPainter& painter, ItemStack& stack, int x, int y)
{
    if (!stack.item)
        return;
    GuiItemPainter items(painter, Font::generic);
    stack.item->draw(items, x, y, stack);
}

StaticItemSlot::StaticItemSlot(StackGetter stackGetter)
    : stackGetter(std::move(stackGetter))
{
}

StaticItemSlot* StaticItemSlot::withEmptyToolTip(std::string text)
{
    emptyToolTip = std::move(text);
    return this;
}

void StaticItemSlot::draw(IGuiPainter& painter)
{
    // The border is a 14-pixel square of which the 12-pixel box painted next leaves a one-pixel
    // rim.
    painter.drawRect(3, 6, 14, 14, getHighlight());
    const bool inside = isMouseInside();
    painter.drawRect(4, 7, 12, 12, inside ? Color::selection : Color::widgetBackground);
    // One copy serves the icon and the tooltip, so both show the same stack within a draw.
    ItemStack stack = stackGetter();
    drawItemStack(painter, stack, 6, 9);
    if (!inside)
        return;
    if (!stack.item) {
        onHoveringOverEmpty(painter);
        return;
    }
    ToolTip& toolTip = painter.createToolTip();
    toolTip.addLine(IGuiPainter::opaqueWhite, stack.item->getDisplayName(stack));
    stack.item->getExtraToolTipLines(stack, toolTip);
    getExtraToolTipLines(toolTip);
}

void StaticItemSlot::onHoveringOverEmpty(IGuiPainter& painter)
{
    if (!emptyToolTip.empty())
        painter.createToolTip().addLine(emptyToolTip);
}

// The getter captures the controller pointer, so the controller must outlive the slot.
ItemSlot::ItemSlot(InventoryController* controller, int slot)
    : StaticItemSlot([controller, slot] { return controller->getStack(slot); })
    , controller(controller)
    , slot(slot)
{
}

// Acts on the press, unlike ItemSlotButton, which acts on the release. The sound plays whatever
// the controller then does with the click.
void ItemSlot::onMouseDown(uint8_t button)
{
    if (!isMouseInside())
        return;
    if (button == rightButton) {
        IWidgetPlatform::current().playSound(Sound::itemClick);
        controller->onSlotRightClick(slot);
    } else if (button == leftButton) {
        IWidgetPlatform::current().playSound(Sound::itemClick);
        controller->onSlotLeftClick(slot);
    }
}

// The equipment slots are coloured even when empty. Other slots below the machine's are coloured
// only while they hold equipment; the cast of an empty slot's null item gives null, so that case
// goes to the controller.
glm::vec4 ItemSlot::getHighlight()
{
    if (slot >= Player::firstEquipmentSlot && slot < InventoryController::firstMachineSlot)
        return Color::equipmentHighlight;
    ItemStack stack = controller->getStack(slot);
    if (slot < InventoryController::firstMachineSlot && dynamic_cast<IEquipment*>(stack.item))
        return Color::equipmentHighlight;
    return controller->getSlotHighlight(slot, stack);
}

void ItemSlot::getExtraToolTipLines(ToolTip& toolTip)
{
    ItemStack stack = controller->getStack(slot);
    controller->getExtraToolTipLines(slot, stack, toolTip);
}

TemperatureItemSlot::TemperatureItemSlot(NuclearReactorController* reactor, int slot)
    : ItemSlot(reactor, slot)
    , reactor(reactor)
{
}

// Machine slots count from firstMachineSlot, so that slot reads cell 0. Slots before it or past
// the last cell give null. The pointer goes into the reactor's own data, so use it at once and do
// not keep it.
const int32_t* TemperatureItemSlot::findTemperature() const
{
    const int index = slot - InventoryController::firstMachineSlot;
    if (index < 0 || static_cast<size_t>(index) >= reactor->cellTemperatures.size())
        return nullptr;
    return &reactor->cellTemperatures[static_cast<size_t>(index)];
}

// The alpha carries the strength: 0 gives full blue, 150 half blue, 300 no tint, 2650 half red,
// and 5000 or more full red.
glm::vec4 TemperatureItemSlot::getTint(int kelvin)
{
    if (kelvin <= roomTemperature)
        return { 0.0f, 0.0f, 1.0f, static_cast<float>(roomTemperature - kelvin) / static_cast<float>(roomTemperature) };
    const float heat = static_cast<float>(kelvin - roomTemperature) / static_cast<float>(hottestTint - roomTemperature);
    return { 1.0f, 0.0f, 0.0f, std::min(heat, 1.0f) };
}

void TemperatureItemSlot::draw(IGuiPainter& painter)
{
    // The tint goes first because the slot is painted over it; it stays visible around the slot's
    // square.
    if (const int32_t* const temperature = findTemperature())
        painter.drawRect(0, 0, size.x, size.y, getTint(*temperature));
    StaticItemSlot::draw(painter);
}

void TemperatureItemSlot::addTemperatureToToolTip(ToolTip& toolTip)
{
    if (const int32_t* const temperature = findTemperature())
        toolTip.addLine(Color::temperature, formatTemperature(*temperature));
}

void TemperatureItemSlot::getExtraToolTipLines(ToolTip& toolTip)
{
    addTemperatureToToolTip(toolTip);
    ItemSlot::getExtraToolTipLines(toolTip);
}

void TemperatureItemSlot::onHoveringOverEmpty(IGuiPainter& painter)
{
    // The test comes before createToolTip, so a slot without a temperature makes no tooltip. This
    // override does not show the text set by withEmptyToolTip.
    if (findTemperature())
        addTemperatureToToolTip(painter.createToolTip());
}

// The getter keeps a copy of the stack, so the button shows that stack for its whole life.
ItemSlotButton::ItemSlotButton(ItemStack stack, std::function<void()> onClick)
    : StaticItemSlot([stack] { return stack; })
    , onClick(std::move(onClick))
{
}

void ItemSlotButton::onMouseUp(uint8_t button)
{
    if (button == leftButton && isMouseInside()) {
        onClick();
        return;
    }
    Widget::onMouseUp(button);
}

// The base is initialised first, so its getter copies the stack before the member takes it by
// move.
RecipeInputView::RecipeInputView(IInventory& inventory, ItemStack required)
    : StaticItemSlot([required] { return required; })
    , inventory(inventory)
    , required(std::move(required))
{
}

// Counts at each draw, so the border follows the inventory. It uses the same comparison as the
// tooltip, so the two agree: 3 held of 4 is unavailable, 4 of 4 available.
glm::vec4 RecipeInputView::getHighlight()
{
    return inventory.countItems(required) < required.count ? Color::unavailableItem : Color::availableItem;
}

void RecipeInputView::getExtraToolTipLines(ToolTip& toolTip)
{
    const int held = inventory.countItems(required);
    if (held < required.count)
        toolTip.addLine(Color::unavailableItem, formatString("YOU HAVE $+/$+", held, required.count));
    else
        toolTip.addLine(Color::availableItem, "YOU HAVE ENOUGH");
}

ItemView::ItemView(Player* player, int slot)
    : player(player)
    , slot(slot)
{
}

void ItemView::draw(IGuiPainter& painter)
{
    // The box colour follows the player's selected slot, not the mouse.
    painter.drawRect(4, 7, 12, 12, player->getSelectedSlot() == slot ? Color::selection : Color::widgetBackground);
    ItemStack stack = player->getStackInSlot(slot);
    drawItemStack(painter, stack, 6, 9);
}

} // namespace quarrytide
