#pragma once
// The energy and fluid machines in a real local world, on top of the machine component fixture:
// a block kind for each machine, barrels of two tiers, the water block that dispensers pour, a
// leaf that shades solar panels, and fuel, ore and grain items with rules of the tests' own.

#include <cstdlib>
#include <memory>
#include <string>

#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "items/FuelRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MDynamo.h"
#include "machines/MFluidDispenser.h"
#include "machines/MGrindingBowl.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MPump.h"
#include "machines/MSolarPanel.h"
#include "machines/MSteamGenerator.h"
#include "machines/MachineComponentFixture.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace energyTest {

using wiringTest::MachineKind;

class TestBarrel : public PlainBlock, public MachineBlockMixin<MBarrel>, public IBarrelBlock {
public:
    TestBarrel(const std::string& id, BarrelTier tier)
        : PlainBlock(id, 1.0f)
        , tier(tier)
    {
    }

    BarrelTier getBarrelTier() const override { return tier; }

private:
    const BarrelTier tier;
};

// Grinds into `outputCount` flour.
class GrainItem : public BasicItem {
public:
    GrainItem()
        : BasicItem("main:testGrain", "Grain", testItemMaterial())
    {
    }

    ItemStack getGrindingOutput(ItemStack&) override { return ItemStack("main:testFlour", outputCount); }

    int outputCount = 1;
};

// Where most tests place their machine, well inside the chunk at the origin.
inline constexpr glm::ivec3 at { 8, 8, 8 };

inline Item& item(const std::string& id) { return *itemRegistry.getItemByName(id); }
inline GrainItem& grain() { return dynamic_cast<GrainItem&>(item("main:testGrain")); }

inline void registerEnergyKinds()
{
    static const bool registered = [] {
        machineTest::registerMachineKinds();
        kindsOnce::registerFluidsOnce();
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MAccumulator>>("main:testAccumulator"));
        kindsOnce::registerBlockOnce(std::make_unique<TestBarrel>("main:testWoodenBarrel", BarrelTier::Wooden));
        kindsOnce::registerBlockOnce(std::make_unique<TestBarrel>("main:testSteelBarrel", BarrelTier::Steel));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MBarrel>>("main:testBarrelOnStone"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MCombustionGenerator>>("main:testCombustion"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MSteamGenerator>>("main:testSteam"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MDynamo>>("main:testDynamo"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MSolarPanel>>("main:testSolarPanel"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MPot>>("main:stonePot"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MPot>>("main:ironPot"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MGrindingBowl>>("main:testGrindingBowl"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MOilRefinery>>("main:testOilRefinery"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MFluidDispenser>>("main:testDispenser"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MPump>>("main:testPump"));
        kindsOnce::registerBlockOnce(std::make_unique<FluidBlock>("main:waterBlock", "main:water"));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:testLeaf", 0.2f));
        for (const char* id : { "main:testCoal", "main:testStick", "main:testOre", "main:testIngot", "main:testFlour" })
            kindsOnce::registerItemOnce(makeTestItem(id, id));
        kindsOnce::registerItemOnce(std::make_unique<GrainItem>());
        item("main:testIngot").setMaxStackSize(64);
        item("main:testFlour").setMaxStackSize(64);
        fuelRuleRegistry.registerBasicFuel(ItemStack(item("main:testCoal"), 1), 1200);
        fuelRuleRegistry.registerBasicFuel(ItemStack(item("main:testStick"), 1), 30);
        smeltingRuleRegistry.registerBasicRule(
            ItemStack(item("main:testOre"), 1), ItemStack(item("main:testIngot"), 1));
        // The rules hold stacks of test kinds; let them go before the item registry does, as the
        // session does at its end (the order of the globals' destruction is not otherwise fixed).
        std::atexit([] {
            smeltingRuleRegistry.shutdown();
            fuelRuleRegistry.shutdown();
        });
        return true;
    }();
    (void)registered;
}

class EnergyMachineFixture : public machineTest::MachineComponentFixture {
protected:
    EnergyMachineFixture()
    {
        registerEnergyKinds();
        grain().outputCount = 1;
    }

    template <typename M> M& placeMachine(glm::ivec3 pos, const std::string& kind, uint8_t meta = 0)
    {
        world->setBlockAt(pos, kind, meta, true);
        return dynamic_cast<M&>(*world->getMachine(pos));
    }

    // The machine's own state entry.
    static std::vector<uint8_t> machineState(Machine& machine)
    {
        std::vector<uint8_t> out;
        machine.serializeState(out);
        return out;
    }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            world->update();
    }
};

} // namespace energyTest

} // namespace quarrytide
