#pragma once
// Every item kind of this build, by id. One global instance, filled once at session start-up
// (after the blocks, before recipes and processing rules) and only read afterwards, from any
// thread and without a lock.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "items/Item.h"

namespace quarrytide {

class ItemStack;

class ItemRegistry {
public:
    // Registers the item catalogue (ItemCatalogue.cpp).
    void registerAllItems();

    // Creates T(id, args...) and enters it under id.
    template <typename T, typename... Args> T& registerItem(const std::string& id, Args&&... args)
    {
        auto item = std::make_unique<T>(id, std::forward<Args>(args)...);
        T& registered = *item;
        registerItem(std::move(item));
        return registered;
    }
    // Enters a kind made elsewhere under its id; the registry owns it. A second kind under an id
    // stops the program naming the id.
    void registerItem(std::unique_ptr<Item> item);

    // The kind with that id, or null.
    Item* getItemByName(const std::string& id) const;
    // The number of ids that name a kind.
    int getTotalItems() const { return static_cast<int>(itemsById.size()); }
    // Appends one single-item stack per kind but the block item, then one stack per block kind.
    // The order follows the hash maps; the item picker sorts what it gets.
    void getAllStacks(std::vector<ItemStack>& out) const;

private:
    std::vector<std::unique_ptr<Item>> items;
    std::unordered_map<std::string, Item*> itemsById;
};

extern ItemRegistry itemRegistry;

} // namespace quarrytide
