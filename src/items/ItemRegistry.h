#pragma once
// Every item kind of this build, by id.
// One global instance, filled once at session start-up.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "items/Item.h"

namespace quarrytide {

class ItemRegistry {
public:
    void registerAllItems();

    // Adds a kind under its id; the registry owns it. Kinds keep their registration order.
    void registerItem(std::unique_ptr<Item> item);

    // The kind with that id, or null.
    Item* getItemByName(const std::string& id) const;

private:
    std::vector<std::unique_ptr<Item>> items;
    std::unordered_map<std::string, Item*> itemsById;
};

extern ItemRegistry itemRegistry;

}  // namespace quarrytide
