/*
 * Gives the item processor tests one registration step and a fixture that starts every test with
 * an open world. The fixture's constructor registers the kinds and rules, then opens the world,
 * and its helpers place machines by block id and hand back typed references. Grit is what ties the
 * two rules together: both recognise it through the same check, so one stack can feed a macerator
 * or a furnace. The registries are shared by the whole process, while the world belongs to one
 * test.
 */
#pragma once
// The item processors and the engineering table in a real local world: block kinds of the tests'
// own, grit that a rule of the tests grinds into two dust and smelts into one ingot, a rock that
// no rule takes, and the two upgrade kinds where the item catalogue has not made them.

#include <memory>
#include <string>

#include "items/MaceratorRuleRegistry.h"
#include "items/MachineUpgrade.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/MElectricFurnace.h"
#include "machines/MEngineeringTable.h"
#include "machines/MMacerator.h"
#include "machines/MachineComponentFixture.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace processorTest {

inline bool isGrit(ItemStack& stack) { return stack.item && stack.item->getId() == "main:testGrit"; }

class GritGrindingRule : public MaceratorRule {
public:
    ItemStack getMaceratorOutput(ItemStack& stack) override
    {
        return isGrit(stack) ? ItemStack("main:testGritDust", 2) : ItemStack();
    }
};

class GritSmeltingRule : public SmeltingRule {
public:
    bool canSmelt(ItemStack& stack) override { return isGrit(stack); }
    // The result ignores its argument, so canSmelt is the only place where this rule turns a stack
    // away.
    ItemStack getSmeltingResult(ItemStack&) override { return ItemStack("main:testGritIngot", 1); }
};

inline void registerTestItem(const std::string& id, int maxStackSize)
{
    kindsOnce::registerTestItemOnce(id).setMaxStackSize(maxStackSize);
}

inline void registerUpgrade(const std::string& id, int speed, int efficiency)
{
    kindsOnce::registerItemOnce(std::make_unique<MachineUpgrade>(id, id, testItemMaterial(), speed, efficiency));
}

inline void registerProcessorKinds()
{
    // The static local runs the lambda once per process, however many fixtures are constructed.
    // The two rules at its end have no "once" helper of their own, so this is what keeps them from
    // being registered again for each test.
    static const bool registered = [] {
        machineTest::registerMachineKinds();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MMacerator>>("main:testMacerator"));
        kindsOnce::registerBlockOnce(
            std::make_unique<wiringTest::MachineKind<MElectricFurnace>>("main:testElectricFurnace"));
        kindsOnce::registerBlockOnce(
            std::make_unique<wiringTest::MachineKind<MEngineeringTable>>("main:testEngineeringTable"));
        registerTestItem("main:testGrit", 64);
        registerTestItem("main:testGritDust", 64);
        registerTestItem("main:testGritIngot", 64);
        registerTestItem("main:testRock", 64);
        // Each speed upgrade adds 4 to a base speed of 1: one gives 5, a stack of 64 gives 257.
        registerUpgrade("main:speedUpgrade", 4, 0);
        registerUpgrade("main:efficiencyUpgrade", 0, 1);
        maceratorRuleRegistry.registerRule(std::make_unique<GritGrindingRule>());
        smeltingRuleRegistry.registerRule(std::make_unique<GritSmeltingRule>());
        return true;
    }();
    (void)registered;
}

class ItemProcessorFixture : public machineTest::MachineComponentFixture {
protected:
    ItemProcessorFixture()
    {
        // The kinds have to be registered before a test places a block by its id.
        registerProcessorKinds();
        openLoaded();
    }

    template <typename M> M& placeWithMeta(glm::ivec3 pos, const std::string& kind, uint8_t meta = 0)
    {
        world->setBlockAt(pos, kind, meta, true);
        // The position must hold a machine after the block is set. A kind that makes another
        // machine type than M throws std::bad_cast here.
        return dynamic_cast<M&>(*world->getMachine(pos));
    }
    MMacerator& placeMacerator(glm::ivec3 pos = { 2, 2, 2 }, uint8_t meta = 0)
    {
        return placeWithMeta<MMacerator>(pos, "main:testMacerator", meta);
    }
    MElectricFurnace& placeFurnace(glm::ivec3 pos = { 2, 2, 2 })
    {
        return placeWithMeta<MElectricFurnace>(pos, "main:testElectricFurnace");
    }
    uint8_t meta(glm::ivec3 pos) { return *world->getBlockMeta(pos); }
    static ElectricComponent& electric(Machine& machine) { return machine.getComponent<ElectricComponent>(); }

    static ItemStack grit(int count) { return ItemStack("main:testGrit", count); }
    static ItemStack dust(int count) { return ItemStack("main:testGritDust", count); }
    static ItemStack speedUpgrades(int count) { return ItemStack("main:speedUpgrade", count); }
    static ItemStack efficiencyUpgrades(int count) { return ItemStack("main:efficiencyUpgrade", count); }
};

} // namespace processorTest

} // namespace quarrytide
