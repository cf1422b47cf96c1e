#pragma once
// The stacks that the fuel, macerator and smelting rules are made of and match on. The rule
// tables name blocks and items by id; an id that names nothing is a broken table or a broken
// start-up order, so it is logged by name, and the rule built from the empty stack matches
// nothing.

#include <memory>
#include <string>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class Block;
class BlockRegistry;

// The block that a block-item stack carries; null for an empty stack or any other kind. The rules
// that go by block names (logs burn, ores grind and smelt) match on it.
Block* getBlockOfStack(ItemStack& stack);

// count items of the item kind with that id; empty, with an error logged, when there is none.
ItemStack ruleItemStack(const std::string& id, int count);
// One block item of the kind registered under name; empty, with an error logged, when no kind
// has that name or the block item is not registered.
ItemStack ruleBlockStack(const BlockRegistry& blocks, const std::string& name);

// The id with its final suffix replaced by replacement ("main:ironDust" to "main:ironIngot");
// empty when the id does not end in suffix or is no longer than it.
std::string replaceIdSuffix(const std::string& id, const std::string& suffix, const std::string& replacement);

// Deletes the rules in list order, then empties the list, so no entry is left pointing at a
// deleted rule.
template <typename Rule> void deleteRulesInOrder(std::vector<std::unique_ptr<Rule>>& rules)
{
    for (auto& rule : rules)
        rule.reset();
    rules.clear();
}

} // namespace quarrytide
