#pragma once
// The nuclear reactor in a real local world with the real reactor component items under their
// game ids and values: a plain block kind of the tests' own for the reactor, a reactor inside
// one lead casing whose face can become a fluid input, and the game's fluids.

#include <memory>
#include <string>
#include <vector>

#include "blocks/FluidRegistry.h"
#include "foundation/Material.h"
#include "items/NuclearReactorComponents.h"
#include "machines/MNuclearReactor.h"
#include "machines/MultiBlockFixture.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace nuclearTest {

// A reactor inside one lead casing east of it, whose faces can take the frame's ports.
class FramedReactorBlock : public MultiBlock, public MachineBlockMixin<MNuclearReactor> {
public:
    FramedReactorBlock()
        : MultiBlock("main:testFramedReactor", "Test reactor", { "dormant", "reacting" })
    {
        structure.add(1, 0, 0, "main:leadCasing");
    }
};

using kindsOnce::registerItemOnce;

inline void registerNuclearKinds()
{
    static const bool registered = [] {
        multiBlockTest::registerMultiBlockKinds();
        kindsOnce::registerFluidsOnce();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MNuclearReactor>>("main:testReactor"));
        kindsOnce::registerBlockOnce(std::make_unique<FramedReactorBlock>());
        registerItemOnce<FissionCell>(
            "main:uraniumFissionCell", "Uranium Fission Cell", Material::uraniumFissionCell, "main:refu", 700, 360);
        registerItemOnce<FissionCell>("main:plutoniumFissionCell", "Plutonium Fission Cell",
            Material::plutoniumFissionCell, "main:plutonium", 3500, 180);
        registerItemOnce<PlutoniumCaptureCell>("main:plutoniumCaptureCell");
        registerItemOnce<CheatCoolant>("main:cheatCoolant");
        registerItemOnce<HeatSink>("main:heatSink");
        registerItemOnce<Fan>("main:fan1", "Fan Lv. 1", Material::fan1, 0.1f);
        return true;
    }();
    (void)registered;
}

class NuclearReactorFixture : public multiBlockTest::MultiBlockFixture {
protected:
    NuclearReactorFixture() { registerNuclearKinds(); }

    // A reactor on a plain block at the origin of a loaded world.
    MNuclearReactor& placeReactor(uint8_t meta = 0)
    {
        if (!world)
            openLoaded();
        world->setBlockAt(origin, "main:testReactor", meta, true);
        return dynamic_cast<MNuclearReactor&>(*world->getMachine(origin));
    }

    static Item& item(const std::string& id) { return *itemRegistry.getItemByName(id); }
    static ItemStack stack(const std::string& id) { return ItemStack(item(id), 1); }
    static FissionCell& uraniumCell() { return dynamic_cast<FissionCell&>(item("main:uraniumFissionCell")); }
    static FissionCell& plutoniumCell() { return dynamic_cast<FissionCell&>(item("main:plutoniumFissionCell")); }

    static void setAllTemperatures(MNuclearReactor& reactor, int temperature)
    {
        for (int index = 0; index < MNuclearReactor::cellCount; ++index)
            reactor.setCellTemperature(MNuclearReactor::cellOf(index), temperature);
    }
    static void addFuel(MNuclearReactor& reactor, const std::string& fluid, int amount)
    {
        reactor.getComponent<FluidComponent>().addFluid(fluid, amount);
    }
    static int storedFluid(MNuclearReactor& reactor, const std::string& fluid)
    {
        return reactor.getComponent<FluidComponent>().getFluidAmount(fluid);
    }
    static void setEnergy(MNuclearReactor& reactor, int energy)
    {
        ElectricComponent& electric = reactor.getComponent<ElectricComponent>();
        electric.addEnergy(energy - electric.getEnergy());
    }
    static std::vector<uint8_t> machineState(Machine& machine)
    {
        std::vector<uint8_t> out;
        machine.serializeState(out);
        return out;
    }
};

} // namespace nuclearTest

} // namespace quarrytide
