#pragma once
// Plain item kinds for tests: BasicItems that share one empty material, since nothing is drawn.

#include <memory>
#include <string>

#include "foundation/Material.h"
#include "items/Item.h"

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

}  // namespace quarrytide
