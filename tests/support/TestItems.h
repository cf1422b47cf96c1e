#pragma once
// Item kinds for tests and benchmarks: BasicItems that share one empty material, and stateful
// kinds that draw nothing and are named by their ids.

#include <memory>
#include <string>

#include "foundation/Material.h"
#include "items/Item.h"
#include "items/StatefulItem.h"

namespace quarrytide {

inline Material& testItemMaterial()
{
    static Material material;
    return material;
}

inline std::unique_ptr<BasicItem> makeTestItem(const std::string& id, const std::string& displayName)
{
    return std::make_unique<BasicItem>(id, displayName, testItemMaterial());
}

template <typename T> class TestStatefulItem : public StatefulItem<T> {
public:
    using StatefulItem<T>::StatefulItem;
    using StatefulItem<T>::getState;

    void draw(IItemPainter&, int, int, ItemStack&) override { }
    void draw3D(IItemPainter&, glm::vec3, ItemStack&) override { }
    void drawFlat(IItemPainter&, const glm::mat4&, ItemStack&) override { }
    std::string getDisplayName(ItemStack&) override { return this->getId(); }
};

} // namespace quarrytide
