#pragma once
// The equipment kinds of the item catalogue, made with the catalogue's values, and a small
// capsule that stands in for the real ones: worn, it gives up its fluid to other equipment.
// The kinds live until exit, since stacks in fixtures may outlive a test body.

#include <algorithm>
#include <memory>
#include <string>

#include "blocks/FluidRegistry.h"
#include "entities/Player.h"
#include "foundation/Material.h"
#include "items/IEquipment.h"
#include "items/IFluidContainingItem.h"
#include "items/ItemStates.h"
#include "items/Jetpack.h"
#include "items/NavItem.h"
#include "items/Shoes.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace equipmentTest {

// Holds up to 5000 units of one fluid, like a small capsule, and pours it into worn equipment.
class TestCapsule : public TestStatefulItem<CapsuleState>, public IFluidContainingItem, public IEquipment {
public:
    static constexpr int capacity = 5000;

    TestCapsule()
        : TestStatefulItem<CapsuleState>("main:equipmentTestCapsule")
    {
    }

    std::string getFluidName(ItemStack& stack) override { return getState(stack).fluid; }
    int getFluidAmount(ItemStack& stack) override { return getState(stack).amount; }
    int pullFluid(ItemStack& stack, const std::string& fluid, int amount) override
    {
        CapsuleState& state = getState(stack);
        if (fluid != state.fluid)
            return 0;
        const int taken = std::min(state.amount, amount);
        state.amount -= taken;
        return taken;
    }
    int pushFluid(ItemStack& stack, const std::string& fluid, int amount) override
    {
        CapsuleState& state = getState(stack);
        if (state.amount != 0 && fluid != state.fluid)
            return 0;
        state.fluid = fluid;
        const int accepted = std::min(capacity - state.amount, amount);
        state.amount += accepted;
        return accepted;
    }
    int pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount) override
    {
        return pullFluid(stack, fluid, amount);
    }
};

struct Kinds {
    Jetpack jetpack { "main:jetpack" };
    Shoes runningShoes { "main:runningShoes", "Running Shoes", Material::runningShoes, 5184000, 0.03f };
    NavItem carvedMap { "main:carvedMap", "Carved Map", Material::carvedMap, IEquipment::MapLevel::Carved };
    NavItem paperMap { "main:paperMap", "Paper Map", Material::paperMap, IEquipment::MapLevel::Paper };
    NavItem cheatMap { "main:cheatMap", "Cheat Map", Material::cheatMap, IEquipment::MapLevel::Cheat };
    TestCapsule capsule;
};

// The kinds, with the game's fluids (petrol and water among them) registered once per process.
inline Kinds& kinds()
{
    static Kinds* const made = [] {
        kindsOnce::registerFluidsOnce();
        return new Kinds;
    }();
    return *made;
}

inline ItemStack capsuleWith(const std::string& fluid, int amount)
{
    ItemStack stack(kinds().capsule, 1);
    kinds().capsule.pushFluid(stack, fluid, amount);
    return stack;
}

inline ItemStack jetpackWith(int petrol)
{
    ItemStack stack(kinds().jetpack, 1);
    kinds().jetpack.pushFluid(stack, Jetpack::fuel, petrol);
    return stack;
}

// A player on a local world, wearing what a test puts into its equipment slots.
class WearerFixture : public localWorldTest::LocalWorldFixture {
protected:
    void SetUp() override
    {
        kinds();
        createWorld();
        player = openWorld().addPlayer();
    }

    // Puts the stack into equipment slot 0 to 3 the way the inventory does.
    void wear(int wornSlot, ItemStack stack)
    {
        player->setStackInSlot(Player::firstEquipmentSlot + wornSlot, std::move(stack));
    }
    ItemStack& worn(int wornSlot) { return player->getWornStack(wornSlot); }

    std::shared_ptr<Player> player;
};

} // namespace equipmentTest

} // namespace quarrytide
