#pragma once
// Predicates over item stacks. The item extractor offers only stacks its filter accepts; the item
// picker and the recipe search match display names. Each filter has one owner, and an inverted
// filter owns the filter it negates.

#include <memory>
#include <string>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class ItemFilter {
public:
    virtual ~ItemFilter() = default;
    virtual bool matches(ItemStack& stack) = 0;
};

// Accepts everything, empty stacks included.
class CompleteItemFilter : public ItemFilter {
public:
    bool matches(ItemStack&) override { return true; }
};

// Accepts nothing, not even empty stacks.
class EmptyItemFilter : public ItemFilter {
public:
    bool matches(ItemStack&) override { return false; }
};

class InvertedItemFilter : public ItemFilter {
public:
    explicit InvertedItemFilter(std::unique_ptr<ItemFilter>&& inner);
    bool matches(ItemStack& stack) override;

private:
    std::unique_ptr<ItemFilter> inner;
};

// Matches the stacks whose lower-cased display name holds the lower-cased query anywhere. Names
// that begin with '<' (air, fluid blocks) never match, so a search never finds them.
class ItemFilterByName : public ItemFilter {
public:
    explicit ItemFilterByName(const std::string& query);
    // Replaces the query as the search text changes.
    void setQuery(const std::string& query);
    bool matches(ItemStack& stack) override;

private:
    std::string query;
};

// Matches a stack when one of the references can merge with it; with no references, nothing.
class ItemFilterByStack : public ItemFilter {
public:
    explicit ItemFilterByStack(std::vector<ItemStack> references);
    bool matches(ItemStack& stack) override;

private:
    std::vector<ItemStack> references;
};

} // namespace quarrytide
