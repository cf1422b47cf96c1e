/*
 * Builds the stacks that processing rules hold and reads the block back out of a stack to match
 * on; a name that does not resolve is logged and gives an empty stack, and the caller carries on.
 */
#include "items/RuleStacks.h"

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/BlockItem.h"
#include "items/Item.h"

namespace quarrytide {

Block* getBlockOfStack(ItemStack& stack)
{
    auto* const blockItem = stack.isEmpty() ? nullptr : dynamic_cast<BlockItem*>(stack.item);
    return blockItem ? blockItem->getBlockInStack(stack) : nullptr;
}

ItemStack ruleItemStack(const std::string& id, int count)
{
    ItemStack stack(id, count);
    if (stack.isEmpty())
        Log::error(formatString("A processing rule names the item '$+', which is not registered", id));
    return stack;
}

ItemStack ruleBlockStack(const BlockRegistry& blocks, const std::string& name)
{
    // Checked first because getBlockByName answers an unknown name with the air kind, which would
    // hide the mistake.
    if (!blocks.isValidBlock(name)) {
        Log::error(formatString("A processing rule names the block '$+', which is not registered", name));
        return ItemStack();
    }
    ItemStack stack = blocks.getBlockByName(name)->toItemStack(1);
    if (stack.isEmpty())
        Log::error(formatString("A processing rule names the block '$+', but no block item is registered", name));
    return stack;
}

std::string replaceIdSuffix(const std::string& id, const std::string& suffix, const std::string& replacement)
{
    if (id.size() <= suffix.size() || !id.ends_with(suffix))
        return {};
    // For "main:ironDust" and "Dust", 13 - 4 keeps the 9 characters "main:iron".
    return id.substr(0, id.size() - suffix.size()) + replacement;
}

} // namespace quarrytide
