#pragma once
// The item kinds of the item tests, registered once per process in the global registry:
// plain items, one that does not stack, an int-state and a fluid-state kind, and the block item.

#include <string>

#include "items/BlockItem.h"
#include "items/IEquipment.h"
#include "items/ItemRegistry.h"
#include "items/ItemStates.h"
#include "items/StatefulItem.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace itemTest {

using quarrytide::TestStatefulItem;

// A wearable kind that keeps every default of equipment.
class TestShoes : public TestStatefulItem<int>, public IEquipment {
public:
    using TestStatefulItem<int>::TestStatefulItem;
};

struct Kinds {
    Item& stick;
    Item& brick;
    Item& pickaxe;
    Item& ironIngot;
    Item& ironDust;
    Item& ironPickaxe;
    Item& steelIngot;
    TestStatefulItem<int>& battery;
    TestStatefulItem<unsigned int>& fissionCell;
    TestStatefulItem<BasicToolState>& axe;
    TestStatefulItem<CapsuleState>& capsule;
    TestStatefulItem<JetpackState>& jetpack;
    TestShoes& shoes;
    BlockItem& block;
};

inline const Kinds& kinds()
{
    static const Kinds registered = [] {
        const auto plain = [](const std::string& id, const std::string& name) -> Item& {
            return kindsOnce::registerTestItemOnce(id, name);
        };
        Item& pickaxe = plain("main:pickaxe", "Pickaxe");
        pickaxe.setMaxStackSize(1);
        return Kinds {
            plain("main:stick", "Stick"),
            plain("main:brick", "Brick"),
            pickaxe,
            plain("main:ironIngot", "Iron Ingot"),
            plain("main:ironDust", "Iron Dust"),
            plain("main:ironPickaxe", "Iron Pickaxe"),
            plain("main:steelIngot", "Steel Ingot"),
            kindsOnce::registerItemOnce<TestStatefulItem<int>>("main:battery"),
            kindsOnce::registerItemOnce<TestStatefulItem<unsigned int>>("main:fissionCell"),
            kindsOnce::registerItemOnce<TestStatefulItem<BasicToolState>>("main:axe"),
            kindsOnce::registerItemOnce<TestStatefulItem<CapsuleState>>("main:capsule"),
            kindsOnce::registerItemOnce<TestStatefulItem<JetpackState>>("main:jetpack"),
            kindsOnce::registerItemOnce<TestShoes>("main:shoes"),
            kindsOnce::registerItemOnce<BlockItem>("main:block"),
        };
    }();
    return registered;
}

} // namespace itemTest

} // namespace quarrytide
