#pragma once
// What the macerator grinds each input into: an ordered list of rules, the first one that answers
// deciding. One global instance, filled once at session start-up and only read afterwards, on
// the thread that ticks the world or draws the panel.

#include <cstdint>
#include <memory>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class BlockRegistry;

// One way of grinding: what one item of a stack becomes, or an empty stack when the rule does
// not grind it. The input count plays no part.
class MaceratorRule {
public:
    virtual ~MaceratorRule() = default;
    virtual ItemStack getMaceratorOutput(ItemStack& stack) = 0;
};

// A fixed input kind (for a block item: one block) and its output.
class BasicMaceratorRule : public MaceratorRule {
public:
    // A rule made from an empty input (an id that names nothing) grinds nothing.
    BasicMaceratorRule(ItemStack input, ItemStack output);

    ItemStack getMaceratorOutput(ItemStack& stack) override;

private:
    ItemStack input;
    ItemStack output;
};

// What the stack's own kind grinds into (a block's grindsTo), twice over.
class MaceratorGrindingRule : public MaceratorRule {
public:
    ItemStack getMaceratorOutput(ItemStack& stack) override;
};

// Block items of blocks whose pure name ends in "Ore" grind into 2 of the item named like the
// block with "Dust" in place of "Ore", when such an item kind exists.
class OreToDustMaceratorRule : public MaceratorRule {
public:
    ItemStack getMaceratorOutput(ItemStack& stack) override;
};

// Items whose id ends in "Ingot" grind into 1 of the item with "Dust" in place of "Ingot", when
// such an item kind exists.
class IngotToDustMaceratorRule : public MaceratorRule {
public:
    ItemStack getMaceratorOutput(ItemStack& stack) override;
};

class MaceratorRuleRegistry {
public:
    // The game's grinding table: the name rules first, then the fixed pairs. The blocks and items
    // must be registered first; the overload names the block registry the blocks come from.
    void registerAllRules();
    void registerAllRules(const BlockRegistry& blocks);
    // Deletes every rule and empties the list, so nothing can reach a deleted rule; registering
    // may start again.
    void shutdown();

    // Appends the rule; the registry owns it, and earlier rules answer first.
    void registerRule(std::unique_ptr<MaceratorRule> rule);
    void registerBasicRule(ItemStack input, ItemStack output);
    // The first answer that is not empty; an empty stack when no rule grinds the stack, and for
    // an empty stack.
    ItemStack getMaceratorOutput(ItemStack& stack);
    uint32_t getRuleCount() const { return static_cast<uint32_t>(rules.size()); }

private:
    std::vector<std::unique_ptr<MaceratorRule>> rules;
};

// Defined beside itemRegistry, so that it is destroyed before the item kinds its stacks hold.
extern MaceratorRuleRegistry maceratorRuleRegistry;

} // namespace quarrytide
