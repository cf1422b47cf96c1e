#pragma once
// The controller of every panel that shows item slots: the player's inventory with crafting, and
// as a base class every machine panel whose machine holds items. Slots 0 to 53 are the player's
// (0 to 9 the hotbar, 10 to 49 the main inventory, 50 to 53 the equipment), 100 + i is slot i of
// the bound machine, mirrored in boundStacks; 54 to 99 name nothing. Clicks become commands that
// the side owning the world carries out on its own copy of the cursor stack (Player::heldStack);
// the cursor a client sends is decoded and never trusted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "controllers/Controller.h"
#include "items/ItemRecipe.h"
#include "items/ItemStack.h"

namespace quarrytide {

class IInventory;
class ToolTip;

class InventoryController : public Controller {
public:
    // Slot numbers from here on name the bound machine's slots.
    static constexpr int firstMachineSlot = 100;

    explicit InventoryController(Player& player, ItemRecipe::Level level = ItemRecipe::Level::PlayerInventory);

    // Reads the crafting level (a 32-bit number); keeps the level when the bytes hold none.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The hotbar beside the framed inventory and the right panel; built once.
    Widget* getWidget() override;
    // The close check, then, on the side that owns the world, one updateBoundStack for every
    // machine slot that differs from the mirror.
    void update() override;
    bool isBusy() override { return busy; }

    // Shown right of the player's inventory. Base: the crafting list up to the level.
    virtual Widget* getRightPanel();
    // The highlight of a slot's widget; all zero is none. Base: none.
    virtual glm::vec4 getSlotHighlight(int slot, ItemStack& stack);
    // Lines the slot's tool tip adds. Base: none.
    virtual void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip);

    // Binds the machine on the side that owns the world and sizes both mirrors to its slots.
    void bindMachine(std::shared_ptr<Machine> machine);
    // A copy of the stack shown in a slot; empty for a number that names none.
    ItemStack getStack(int slot);
    // The user's clicks; ignored while an earlier click waits for its answer. Shift makes a left
    // click a shift click.
    void onSlotLeftClick(int slot);
    void onSlotRightClick(int slot);
    // A column of item slots first, first + 1, ... each showing emptyToolTip while empty.
    Widget* makeItemSlotColumn(int first, int count, const std::string& emptyToolTip);
    // The row of one recipe in the crafting list.
    Widget* createRecipeView(ItemRecipe* recipe);

    ItemRecipe::Level getLevel() const { return level; }
    // The bound machine's block position; (0, 0, 0) without one.
    glm::ivec3 getMachinePos() const;
    const std::vector<ItemStack>& getBoundStacks() const { return boundStacks; }

protected:
    // The bound machine's inventory while it is attached and the player within reach of it;
    // null otherwise, and always on a client.
    IInventory* reachableMachineInventory();

    bool busy = false;
    ItemRecipe::Level level;
    std::vector<ItemStack> boundStacks;

private:
    ItemStack clickWithStack(uint32_t slot, bool right);
    uint32_t moveByShiftClick(uint32_t slot);
    uint32_t craft(uint32_t recipeId);

public:
    Command<ItemStack, uint32_t, ItemStack> leftClickWithStack;
    Command<ItemStack, uint32_t, ItemStack> rightClickWithStack;
    Command<uint32_t, uint32_t> shiftClick;
    Command<uint32_t, uint32_t> execRecipe;
    Command<uint32_t, uint32_t> setBoundStackCount;
    Command<uint32_t, uint32_t, ItemStack> updateBoundStack;
};

} // namespace quarrytide
