/*
 * Turns clicks on slots and recipe buttons into commands, carries them out on the side that owns
 * the world and keeps the panel's copy of the machine's slots current. A click sends a command,
 * the owning side changes its own stacks, and the answer supplies the new cursor stack and ends
 * the busy state. Machine slots take a separate path: bindMachine announces their number, then
 * update sends those that differ from boundStacks. Derived panels add to this by overriding the
 * right panel and the highlights, and by binding their machine in onConnect.
 */
#include "controllers/InventoryController.h"

#include <SDL2/SDL_keycode.h>

#include <glm/common.hpp>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "items/IInventory.h"
#include "items/Item.h"
#include "items/ItemRecipeRegistry.h"
#include "machines/Machine.h"
#include "render/IGuiPainter.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Deck.h"
#include "ui/Explorer.h"
#include "ui/Form.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/Widget.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// As the key events queued before the click left it, not as the keyboard is now: a Shift released
// in the same frame still counts for the click made while it was held.
bool isShiftHeld() { return (Widget::modifiers & KMOD_SHIFT) != 0; }
} // namespace

// The mirror commands reply 0 whether or not they were applied. A count above 256 leaves the
// mirror as it was, while an accepted one also empties all its entries, so the stacks have to be
// sent after it.
InventoryController::InventoryController(Player& player, ItemRecipe::Level level)
    : Controller(player)
    , level(level)
    , leftClickWithStack(this, "main:InventoryController:leftClickWithStack",
          [this](uint32_t slot, const ItemStack&) { return clickWithStack(slot, false); })
    , rightClickWithStack(this, "main:InventoryController:rightClickWithStack",
          [this](uint32_t slot, const ItemStack&) { return clickWithStack(slot, true); })
    , shiftClick(this, "main:InventoryController:shiftClick", [this](uint32_t slot) { return moveByShiftClick(slot); })
    , execRecipe(this, "main:InventoryController:execRecipe", [this](uint32_t id) { return craft(id); })
    , setBoundStackCount(this, "main:InventoryController:setBoundStackCount",
          [this](uint32_t count) -> uint32_t {
              // Only the side that owns the world sends it; a client sizes its mirror.
              if (!world.isLocal() && count <= 256)
                  boundStacks.assign(count, ItemStack());
              return 0;
          })
    , updateBoundStack(this, "main:InventoryController:updateBoundStack",
          [this](uint32_t index, const ItemStack& stack) -> uint32_t {
              // An index past the mirror's size is dropped, which is why the count has to reach a
              // client before the first stack does.
              if (!world.isLocal() && index < boundStacks.size())
                  boundStacks[index] = stack;
              return 0;
          })
{
}

void InventoryController::onConnect(const uint8_t* arguments, size_t length)
{
    int32_t value = 0;
    // A result of 0 means that no number could be read, and the level given to the constructor
    // stands.
    if (deserialize(arguments, length, value) == 0)
        return;
    level = static_cast<ItemRecipe::Level>(value);
}

void InventoryController::bindMachine(std::shared_ptr<Machine> bound)
{
    machine = std::move(bound);
    // The machine is kept even if it holds no items. In that case no count is sent, and the slot
    // pushes and shift clicks find no inventory to work on.
    auto* const inventory = dynamic_cast<IInventory*>(machine.get());
    if (!inventory)
        return;
    const int count = inventory->getNumSlots();
    // Both mirrors start out empty, so the first update sends only the slots that hold something:
    // a machine with 36 slots of which two are filled causes two pushes.
    boundStacks.assign(static_cast<size_t>(count), ItemStack());
    setBoundStackCount(static_cast<uint32_t>(count));
}

void InventoryController::update()
{
    Controller::update();
    auto* const inventory = dynamic_cast<IInventory*>(machine.get());
    if (!world.isLocal() || !inventory)
        return;
    for (size_t i = 0; i < boundStacks.size(); ++i) {
        ItemStack current = inventory->getStackInSlot(static_cast<int>(i));
        // The mirror records what was last sent, so a slot that changes and changes back between
        // two updates sends nothing. It is written before the push so that the next comparison
        // starts from the sent stack.
        if (current != boundStacks[i]) {
            boundStacks[i] = current;
            updateBoundStack(static_cast<uint32_t>(i), current);
        }
    }
}

ItemStack InventoryController::getStack(int slot)
{
    // The lower bound is tested first, so the difference is never negative when it is cast to an
    // unsigned type. Slot 105 reads entry 5, while negative numbers and 54 to 99 fall through to
    // the empty stack.
    if (slot >= firstMachineSlot && static_cast<size_t>(slot - firstMachineSlot) < boundStacks.size())
        return boundStacks[static_cast<size_t>(slot - firstMachineSlot)];
    if (slot >= 0 && slot < Player::numSlots)
        return player.getStackInSlot(slot);
    return ItemStack();
}

glm::ivec3 InventoryController::getMachinePos() const { return machine ? machine->pos : glm::ivec3(0); }

glm::vec4 InventoryController::getSlotHighlight(int, ItemStack&) { return glm::vec4(0.0f); }

void InventoryController::getExtraToolTipLines(int, ItemStack&, ToolTip&) { }

void InventoryController::onSlotLeftClick(int slot)
{
    if (busy)
        return;
    // Set before the command goes out: should the answer arrive at once, the callback clears the
    // flag, whereas setting it afterwards would leave the panel busy for good.
    busy = true;
    if (isShiftHeld()) {
        // A shift click moves items between the player and the machine without using the cursor,
        // so its answer only ends the busy state.
        shiftClick(static_cast<uint32_t>(slot))->then([this](uint32_t) { busy = false; });
        return;
    }
    // The cursor stack is replaced by the one in the answer, so the display follows what the
    // owning side decided even when it refused the click.
    leftClickWithStack(static_cast<uint32_t>(slot), player.heldStack)->then([this](ItemStack cursor) {
        player.heldStack = std::move(cursor);
        busy = false;
    });
}

void InventoryController::onSlotRightClick(int slot)
{
    if (busy)
        return;
    // Shift is not looked at here, so a right click acts the same with or without it.
    busy = true;
    rightClickWithStack(static_cast<uint32_t>(slot), player.heldStack)->then([this](ItemStack cursor) {
        player.heldStack = std::move(cursor);
        busy = false;
    });
}

IInventory* InventoryController::reachableMachineInventory() { return getBoundMachine<IInventory>(); }

// On the side that owns the world: the click acts on that side's own cursor stack, which it
// keeps and answers with.
ItemStack InventoryController::clickWithStack(uint32_t slot, bool right)
{
    // A client has no say in the outcome, so its own cursor is returned unchanged.
    if (!world.isLocal())
        return player.heldStack;
    ItemStack& cursor = player.heldStack;
    // Both stacks are taken by reference because a merge may change the source as well as the
    // target.
    const auto merge = [right](ItemStack& target, ItemStack& source) {
        if (right)
            target.rightMergeFrom(source);
        else
            target.leftMergeFrom(source);
    };
    if (slot < static_cast<uint32_t>(Player::numSlots)) {
        const int index = static_cast<int>(slot);
        // For the player's slots the cursor stack is checked before the merge; for a machine's
        // slots, further down, the merged result is checked.
        if (player.isAllowedStackInSlot(index, cursor)) {
            ItemStack stack = player.getStackInSlot(index);
            merge(stack, cursor);
            player.setStackInSlot(index, std::move(stack));
        }
        return cursor;
    }
    // This catches 54 to 99 and also protects the unsigned subtraction below, where 60 - 100 would
    // wrap around to a huge index.
    if (slot < static_cast<uint32_t>(firstMachineSlot))
        return cursor;
    IInventory* const inventory = reachableMachineInventory();
    const uint32_t index = slot - firstMachineSlot;
    if (!inventory || index >= static_cast<uint32_t>(inventory->getNumSlots()))
        return cursor;
    // The merge works on copies, so a refusal by the machine leaves both the slot and the cursor
    // as they were. Once it is accepted, both have to be written back, or items would be doubled
    // or lost.
    ItemStack carried = cursor;
    ItemStack stack = inventory->getStackInSlot(static_cast<int>(index));
    merge(stack, carried);
    if (!inventory->isAllowedStackInSlot(static_cast<int>(index), stack))
        return cursor;
    inventory->setStackInSlot(static_cast<int>(index), std::move(stack));
    cursor = std::move(carried);
    return cursor;
}

uint32_t InventoryController::moveByShiftClick(uint32_t slot)
{
    // Without a machine in reach there is nowhere to move items to, so a shift click on the
    // player's own slots does nothing either.
    IInventory* const inventory = reachableMachineInventory();
    if (!inventory)
        return 0;
    if (slot >= static_cast<uint32_t>(firstMachineSlot)) {
        const uint32_t index = slot - firstMachineSlot;
        if (index >= static_cast<uint32_t>(inventory->getNumSlots()))
            return 0;
        // The stack is written back after the transfer, which relies on insertStack taking out
        // what it placed: if 4 of 10 items fit, the remaining 6 stay in the slot.
        ItemStack stack = inventory->getStackInSlot(static_cast<int>(index));
        player.insertStack(stack);
        inventory->setStackInSlot(static_cast<int>(index), std::move(stack));
    } else if (slot < static_cast<uint32_t>(Player::numSlots)) {
        // The same transfer in the other direction, with the rest going back to the player's slot.
        ItemStack stack = player.getStackInSlot(static_cast<int>(slot));
        inventory->insertStack(stack);
        player.setStackInSlot(static_cast<int>(slot), std::move(stack));
    }
    return 0;
}

uint32_t InventoryController::craft(uint32_t recipeId)
{
    // A 0 is returned here as well as after a successful craft, while 1 means an unknown recipe
    // and 2 one that could not be made at this level or with these items.
    if (!world.isLocal())
        return 0;
    if (!itemRecipeRegistry.getRecipeByID(recipeId))
        return 1;
    // Only recipes the panel offers, and only when the player has the inputs.
    if (!itemRecipeRegistry.craft(player, recipeId, level))
        return 2;
    // Rounding down gives the right block for negative positions too: -0.5 lies in block -1,
    // whereas a plain cast would give 0.
    world.playSound(Sound::construct, glm::ivec3(glm::floor(player.getEyePos())), glm::vec3(0.0f));
    return 0;
}

Widget* InventoryController::makeItemSlotColumn(int first, int count, const std::string& emptyToolTip)
{
    auto* const column = new Column();
    // A first slot of 10 with a count of 10 covers 10 to 19.
    for (int slot = first; slot < first + count; ++slot)
        column->addChildren((new ItemSlot(this, slot))->withEmptyToolTip(emptyToolTip));
    return column;
}

Widget* InventoryController::getWidget()
{
    // The equipment column takes all slots from the first equipment slot to the end of the
    // player's slots, which are 50 to 53.
    auto* const equipment = new FormSection(new Deck<Column, Center>(new IconLabel(Material::screwdriver),
        makeItemSlotColumn(Player::firstEquipmentSlot, Player::numSlots - Player::firstEquipmentSlot,
            IGuiPainter::colorstr(Color::equipmentHighlight) + "Equipment")));
    // The four columns of ten cover slots 10 to 49; the hotbar is left out here because it stands
    // outside the frame.
    auto* const inventory = new Column(new Center(new Label("Inventory", IGuiPainter::opaqueWhite)),
        new Deck<Row, Center>(equipment, makeItemSlotColumn(10, 10, ""), makeItemSlotColumn(20, 10, ""),
            makeItemSlotColumn(30, 10, ""), makeItemSlotColumn(40, 10, "")));
    // getRightPanel is virtual, so a derived panel's own content lands in this frame beside the
    // same inventory.
    return new Row(new Center(makeItemSlotColumn(0, Player::numHotbarSlots, "")),
        new Center(new Frame(new Row(inventory, new VerticalSeparator(), getRightPanel()))));
}

Widget* InventoryController::getRightPanel()
{
    // The title is chosen once, when the panel is built, so the level has to be read by onConnect
    // before that. The search below reads the level each time it runs.
    const char* const title
        = level == ItemRecipe::Level::ConstructionTable ? "Construction Table" : "Manual Construction";
    return new Column(new Label(title, IGuiPainter::opaqueWhite), Layout::WithProportion<1> {},
        new Explorer<ItemRecipe*>(
            8, [this](const std::string& query) { return itemRecipeRegistry.search(level, query); },
            [this](ItemRecipe* const& recipe) { return createRecipeView(recipe); }));
}

Widget* InventoryController::createRecipeView(ItemRecipe* recipe)
{
    auto* const inputs = new Column();
    const std::vector<ItemStack>& stacks = recipe->identity.inputs;
    // Five inputs make one row of three and one of two.
    for (size_t first = 0; first < stacks.size(); first += 3) {
        auto* const row = new Row(Layout::WithProportion<1> {}, makeSpacer());
        for (size_t i = first; i < stacks.size() && i < first + 3; ++i)
            row->addChildren(new RecipeInputView(player, stacks[i]));
        inputs->addChildren(row);
    }
    const ItemStack output = recipe->identity.output;
    ItemStack named = output;
    // An output without an item gives an empty name instead of following a null pointer.
    const std::string name = named.item ? named.item->getDisplayName(named) : std::string();
    const uint32_t id = recipe->identity.id;
    // The condition keeps the recipe pointer, so the recipe has to outlive the widget. It only
    // governs the button; craft checks the items again on the owning side, where they may have
    // changed since.
    auto* const make = (new Button(">>", [this, id] { execRecipe(id); }))
                           ->withToolTip(formatString("Make $+", name))
                           ->enabledIf([this, recipe] { return recipe->canBeMade(player); });
    return new Row(Layout::WithProportion<1> {}, makeSpacer(), inputs, new Center(new IconLabel(Material::rightArrow)),
        new Center(new StaticItemSlot([output] { return output; })), new Center(make));
}

} // namespace quarrytide
