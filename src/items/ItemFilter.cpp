/*
 * Decides whether an item stack passes: by negating another filter, by text in its display name,
 * or by whether a reference stack could merge with it. The query is lower-cased when it is set and
 * each name when it is tested, so the two always meet in the same case.
 */
#include "items/ItemFilter.h"

#include "items/Item.h"

namespace quarrytide {

namespace {
// Only 'A' to 'Z' change: display names are bytes, not letters of any locale.
std::string toLowerAscii(std::string text)
{
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return text;
}
} // namespace

InvertedItemFilter::InvertedItemFilter(std::unique_ptr<ItemFilter>&& inner)
    : inner(std::move(inner))
{
}

// An empty stack that inner refuses is accepted here. inner is used unchecked, so it must not be
// null.
bool InvertedItemFilter::matches(ItemStack& stack) { return !inner->matches(stack); }

ItemFilterByName::ItemFilterByName(const std::string& query)
    : query(toLowerAscii(query))
{
}

void ItemFilterByName::setQuery(const std::string& newQuery) { query = toLowerAscii(newQuery); }

bool ItemFilterByName::matches(ItemStack& stack)
{
    if (!stack.item)
        return false;
    const std::string name = stack.item->getDisplayName(stack);
    if (!name.empty() && name.front() == '<')
        return false;
    return toLowerAscii(name).find(query) != std::string::npos;
}

ItemFilterByStack::ItemFilterByStack(std::vector<ItemStack> references)
    : references(std::move(references))
{
}

bool ItemFilterByStack::matches(ItemStack& stack)
{
    for (ItemStack& reference : references) {
        // The reference's kind decides, with the reference as the receiving stack; empty
        // references are passed over.
        if (reference.item && reference.item->canMerge(reference, stack))
            return true;
    }
    return false;
}

} // namespace quarrytide
