#pragma once
// What one item of an input stack smelts into. One global instance, filled once at session
// start-up and only read afterwards, on the thread that ticks the world or draws the panel.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class BlockRegistry;
class Item;

class SmeltingRule {
public:
    virtual ~SmeltingRule() = default;

    virtual bool canSmelt(ItemStack& stack) = 0;
    // Meaningful only for a stack that canSmelt accepts.
    virtual ItemStack getSmeltingResult(ItemStack& stack) = 0;
};

// A fixed input kind (for a block item: one block) and its result.
class BasicSmeltingRule : public SmeltingRule {
public:
    // The input must be one item; any other count is a broken rule table. A rule made from an
    // empty input (an id that names nothing) smelts nothing.
    BasicSmeltingRule(ItemStack input, ItemStack output);

    bool canSmelt(ItemStack& stack) override;
    ItemStack getSmeltingResult(ItemStack& stack) override;

private:
    ItemStack input;
    ItemStack output;
};

// Block items of blocks whose pure name ends in "Ore" smelt into one item of the block's name
// with "Ingot" in place of "Ore", when such an item kind exists.
class OreSmeltingRule : public SmeltingRule {
public:
    bool canSmelt(ItemStack& stack) override;
    ItemStack getSmeltingResult(ItemStack& stack) override;

    // The name without its last 3 characters (a shorter name whole) and "Ingot"; null when no
    // item kind has that id.
    static Item* getIngotFor(const std::string& name);
};

// Items whose id ends in "Dust" smelt into one item of the id with "Ingot" in place of "Dust",
// when such an item kind exists.
class DustSmeltingRule : public SmeltingRule {
public:
    bool canSmelt(ItemStack& stack) override;
    ItemStack getSmeltingResult(ItemStack& stack) override;
};

class SmeltingRuleRegistry {
public:
    // Appends the rule; the registry owns it.
    void registerRule(std::unique_ptr<SmeltingRule> rule);
    void registerBasicRule(ItemStack input, ItemStack output);
    // The game's smelting table: ores, dusts, bundles, planks, sand and sap. The blocks and items
    // must be registered first; the overload names the block registry the blocks come from.
    void registerAllRules();
    void registerAllRules(const BlockRegistry& blocks);

    // Whether any rule accepts the stack; an empty stack never smelts.
    bool canSmelt(ItemStack& stack);
    // The result of the first rule that accepts the stack; an empty stack when none does.
    ItemStack getSmeltingResult(ItemStack& stack);
    uint32_t getRuleCount() const { return static_cast<uint32_t>(rules.size()); }
    // Deletes every rule and empties the list, so nothing can reach a deleted rule; registering
    // may start again.
    void shutdown();

private:
    std::vector<std::unique_ptr<SmeltingRule>> rules;
};

// Defined beside itemRegistry, so that it is destroyed before the item kinds its stacks hold.
extern SmeltingRuleRegistry smeltingRuleRegistry;

} // namespace quarrytide
