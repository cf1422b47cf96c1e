#pragma once
// Machines with electric, fluid and data cable components in a real local world, on top of the
// cable network fixture: a consumer that pulls energy in its update, a data machine that records
// the verbs it hears, and an energy cell and a capsule item whose answers the tests set and
// whose calls they count.

#include <optional>
#include <string>
#include <vector>

#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "items/ItemRegistry.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"
#include "world/WiringNetworkFixture.h"

namespace quarrytide {

namespace machineTest {

// Pulls from the link at pullSide up to cap in every update.
class PullingMachine : public wiringTest::ElectricMachine {
public:
    using ElectricMachine::ElectricMachine;

    void update() override
    {
        if (pullSide)
            electric().rechargeFrom(*pullSide, cap);
    }

    std::optional<Side> pullSide;
    int cap = 0;
};

// Records every verb its input rules send.
class VerbMachine : public wiringTest::DataMachine {
public:
    using DataMachine::DataMachine;

    void onDataInputVerb(const std::string& verb) override { verbs.push_back(verb); }

    std::vector<std::string> verbs;
};

// Holds `charge` J for every stack of it and gives or takes up to the amount asked.
class EnergyCellItem : public BasicItem, public IEnergyContainingItem {
public:
    EnergyCellItem()
        : BasicItem("main:testEnergyCell", "Energy cell", testItemMaterial())
    {
    }

    int pullEnergy(ItemStack&, int amount) override
    {
        ++calls;
        const int taken = std::min(charge, amount);
        charge -= taken;
        return taken;
    }
    int pushEnergy(ItemStack&, int amount) override
    {
        ++calls;
        const int taken = std::min(room, amount);
        charge += taken;
        room -= taken;
        return taken;
    }

    int charge = 0;
    int room = 0;
    int calls = 0;
};

// Holds `amount` of `fluid` (none when the name is empty) and takes up to `room` more.
class CapsuleItem : public BasicItem, public IFluidContainingItem {
public:
    CapsuleItem()
        : BasicItem("main:testCapsule", "Capsule", testItemMaterial())
    {
    }

    std::string getFluidName(ItemStack&) override { return fluid; }
    int getFluidAmount(ItemStack&) override { return amount; }
    int pullFluid(ItemStack&, const std::string&, int asked) override
    {
        ++calls;
        const int taken = std::min(amount, asked);
        amount -= taken;
        return taken;
    }
    int pushFluid(ItemStack&, const std::string& name, int offered) override
    {
        ++calls;
        const int taken = std::min(room, offered);
        fluid = name;
        amount += taken;
        room -= taken;
        return taken;
    }

    std::string fluid;
    int amount = 0;
    int room = 0;
    int calls = 0;
};

inline void registerMachineKinds()
{
    static const bool registered = [] {
        wiringTest::registerWiringKinds();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<PullingMachine>>("main:testPulling"));
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<VerbMachine>>("main:testVerbs"));
        kindsOnce::registerItemOnce(std::make_unique<EnergyCellItem>());
        kindsOnce::registerItemOnce(std::make_unique<CapsuleItem>());
        return true;
    }();
    (void)registered;
}

class MachineComponentFixture : public wiringTest::WiringNetworkFixture {
protected:
    MachineComponentFixture()
    {
        registerMachineKinds();
        cell().charge = cell().room = cell().calls = 0;
        capsule().fluid.clear();
        capsule().amount = capsule().room = capsule().calls = 0;
    }

    static EnergyCellItem& cell()
    {
        return dynamic_cast<EnergyCellItem&>(*itemRegistry.getItemByName("main:testEnergyCell"));
    }
    static CapsuleItem& capsule()
    {
        return dynamic_cast<CapsuleItem&>(*itemRegistry.getItemByName("main:testCapsule"));
    }

    PullingMachine& placePulling(glm::ivec3 pos) { return place<PullingMachine>(pos, "main:testPulling"); }
    VerbMachine& placeVerbs(glm::ivec3 pos) { return place<VerbMachine>(pos, "main:testVerbs"); }

    // The component's entry of the machine file.
    template <typename M> static std::vector<uint8_t> componentState(M& machine, const char* tag)
    {
        std::vector<uint8_t> out;
        machine.components.at(tag)->serializeState(out);
        return out;
    }
};

} // namespace machineTest

} // namespace quarrytide
