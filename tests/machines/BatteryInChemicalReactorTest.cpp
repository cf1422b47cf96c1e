// A battery in a real chemical reactor: it tops itself up from the structure's energy input,
// which a generator feeds through a wire, and the reactor's consumers drain it.

#include "machines/ChemicalReactorFixture.h"

#include "blocks/kinds/Casing.h"
#include "items/Battery.h"
#include "machines/MultiBlockFixture.h"

namespace quarrytide {

using namespace reactorTest;

namespace {
using ConnectorType = MultiBlockComponent::CasingConnectorType;

Battery& battery()
{
    static Battery kind("main:battery");
    return kind;
}

// The casing kinds join the registries before the fixture opens its world.
struct CasingKinds {
    CasingKinds() { multiBlockTest::registerMultiBlockKinds(); }
};

class BatteryInReactor : private CasingKinds, public ChemicalReactorFixture {
protected:
    // A tin casing right of the reactor carries the energy input on its East face, as a
    // screwdriver leaves it; a wire runs from the cell in front of it to a generator.
    static constexpr glm::ivec3 casing = at + glm::ivec3(1, 0, 0);
    static constexpr glm::ivec3 generatorCell = casing + glm::ivec3(4, 0, 0);

    BatteryInReactor()
        : reactor(placeReactor())
    {
    }

    wiringTest::ElectricMachine& feedFromGenerator(int joules)
    {
        const auto port = static_cast<uint8_t>(Side::East.value << 4 | static_cast<int>(ConnectorType::electricInput));
        place(casing, "main:tinCasing", port);
        Casing::createPorts(*world, casing, port, at);
        reactor.getComponent<MultiBlockComponent>().onConnectorAdded(ConnectorType::electricInput, 1, 0, 0, Side::East);
        place(generatorCell, "main:testElectric", 0);
        auto& generator = machineAt<wiringTest::ElectricMachine>(generatorCell);
        generator.drainSides = 0x3F;
        generator.electric().addEnergy(joules);
        // Each wire block is joined to its neighbours along the wire.
        const int west = 1 << Side::West.value;
        const int east = 1 << Side::East.value;
        place(casing + glm::ivec3(1, 0, 0), "main:copperWire", static_cast<uint8_t>(east));
        place(casing + glm::ivec3(2, 0, 0), "main:copperWire", static_cast<uint8_t>(west | east));
        place(casing + glm::ivec3(3, 0, 0), "main:copperWire", static_cast<uint8_t>(west));
        return generator;
    }

    // The battery's charge after the reactor's tick.
    int chargeAfterTick(int charge)
    {
        ItemStack stack(battery(), 1);
        battery().pushEnergy(stack, charge);
        reactor.setStackInSlot(0, stack);
        reactor.update();
        ItemStack after = reactor.getStackInSlot(0);
        return battery().getEnergy(after);
    }

    MChemicalReactor& reactor;
};
} // namespace

TEST_F(BatteryInReactor, WithoutAnEnergyInputTheChargeOnlyFallsByWhatTheReactorDraws)
{
    reactor.setSwitch(true);
    EXPECT_EQ(chargeAfterTick(1200), 1200);
    // The reactor's consumers take from the battery through its energy interface.
    EXPECT_EQ(reactor.drainEnergy(200), 200);
    ItemStack after = reactor.getStackInSlot(0);
    EXPECT_EQ(battery().getEnergy(after), 1000);
}

TEST_F(BatteryInReactor, ItTopsUpFromTheInputOnlyWhenSwitchedOnAndNotFull)
{
    wiringTest::ElectricMachine& generator = feedFromGenerator(10000);
    // One world tick builds the network; the reactor is off, so nothing is drawn.
    reactor.setStackInSlot(0, ItemStack(battery(), 1));
    world->update();
    EXPECT_EQ(generator.electric().getEnergy(), 10000);
    EXPECT_EQ(chargeAfterTick(1200), 1200);

    reactor.setSwitch(true);
    EXPECT_EQ(chargeAfterTick(1200), 5000);
    EXPECT_EQ(generator.electric().getEnergy(), 6200);
    // A full battery draws nothing.
    EXPECT_EQ(chargeAfterTick(5000), 5000);
    EXPECT_EQ(generator.electric().getEnergy(), 6200);
    // The input gives what it has, and the battery keeps it.
    generator.electric().addEnergy(-6000);
    EXPECT_EQ(chargeAfterTick(0), 200);
    EXPECT_EQ(generator.electric().getEnergy(), 0);
}

} // namespace quarrytide
