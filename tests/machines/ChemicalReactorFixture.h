#pragma once
// The chemical reactor in a real local world that records its sounds: a block kind of the tests'
// own for the reactor, the burnt block it turns into, a coil that heats by the joules it gets,
// the component tests' energy cell, two capsule kinds whose fluid the tests set, and every item and block
// kind that the reactor's recipe table names, with the table filled once.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "items/IChemicalReactorComponent.h"
#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "machines/LogisticsWorldFixture.h"
#include "machines/MChemicalReactor.h"
#include "machines/MachineComponentFixture.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace reactorTest {

using namespace logisticsTest;

// Asks the reactor for one joule per item and heats it by 20 K per joule it got.
class CoilItem : public BasicItem, public IChemicalReactorComponent {
public:
    CoilItem()
        : BasicItem("main:testCoil", "Coil", testItemMaterial())
    {
    }

    void describeInChemicalReactor(ItemStack&, std::ostream& out) override { out << "Heats"; }
    void updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor) override
    {
        reactor.heatUp(20 * reactor.drainEnergy(stack.count));
    }
};

// Holds `amount` of `fluid` for all its stacks together.
class ReactorCapsule : public BasicItem, public IFluidContainingItem {
public:
    explicit ReactorCapsule(const std::string& id)
        : BasicItem(id, "Capsule", testItemMaterial())
    {
    }

    std::string getFluidName(ItemStack&) override { return fluid; }
    int getFluidAmount(ItemStack&) override { return amount; }
    int pullFluid(ItemStack&, const std::string& name, int asked) override
    {
        if (name != fluid)
            return 0;
        const int taken = std::min(amount, asked);
        amount -= taken;
        return taken;
    }
    int pushFluid(ItemStack&, const std::string&, int) override { return 0; }

    std::string fluid;
    int amount = 0;
};

// "main:ironIngot" is shown as "Iron Ingot".
inline std::string displayNameOf(const std::string& id)
{
    std::string name;
    for (const char letter : id.substr(id.find(':') + 1)) {
        if (name.empty())
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        else if (std::isupper(static_cast<unsigned char>(letter)))
            name += std::string(" ") + letter;
        else
            name += letter;
    }
    return name;
}

// Every item kind that the recipe table names.
inline const std::vector<std::string>& recipeItemIds()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> all { "main:ironIngot", "main:coal", "main:steelIngot", "main:ironDust",
            "main:copperIngot", "main:tinIngot", "main:brassIngot", "main:copperDust", "main:tinDust",
            "main:bronzeIngot", "main:brassDust" };
        for (const char* colour : { "black", "red", "brown", "green", "white", "lime", "darkGreen", "yellow",
                 "yellowGreen", "lightRed", "darkRed", "lightYellow", "darkYellow", "blue", "teal", "cyan", "darkBrown",
                 "orange", "redOrange", "darkBlue", "coral", "violet", "purple", "magenta", "darkPink", "pink" })
            all.push_back(std::string("main:") + colour + "Dye");
        return all;
    }();
    return ids;
}

inline void registerReactorKinds()
{
    static const bool registered = [] {
        registerLogisticsKinds();
        machineTest::registerMachineKinds();
        kindsOnce::registerBlockOnce(std::make_unique<LogisticsKind<MChemicalReactor>>("main:testChemicalReactor"));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:burntChemicalReactor", 60.0f));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:glass", 1.0f));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:temperedGlass", 1.0f));
        kindsOnce::registerItemOnce(std::make_unique<CoilItem>());
        kindsOnce::registerItemOnce(std::make_unique<ReactorCapsule>("main:testCapsuleLow"));
        kindsOnce::registerItemOnce(std::make_unique<ReactorCapsule>("main:testCapsuleHigh"));
        for (const std::string& id : recipeItemIds())
            kindsOnce::registerItemOnce(makeTestItem(id, displayNameOf(id)));
        MChemicalReactor::initRecipies();
        // The table holds stacks of test kinds; it lets them go before the item registry does.
        std::atexit(MChemicalReactor::shutdownRecipies);
        return true;
    }();
    (void)registered;
}

class ChemicalReactorFixture : public beltTest::BeltWorldFixture {
protected:
    static constexpr glm::ivec3 at { 4, 4, 1 };

    ChemicalReactorFixture()
        : BeltWorldFixture((registerReactorKinds(), std::type_identity<LogisticsWorld> {}))
    {
        supply().charge = supply().room = supply().calls = 0;
        for (ReactorCapsule* capsule : { &capsuleLow(), &capsuleHigh() }) {
            capsule->fluid.clear();
            capsule->amount = 0;
        }
    }

    std::vector<std::string>& sounds() { return static_cast<LogisticsWorld&>(*world).sounds; }
    uint8_t meta(glm::ivec3 pos) { return *world->getBlockMeta(pos); }

    MChemicalReactor& placeReactor(uint8_t blockMeta = 0, glm::ivec3 pos = at)
    {
        place(pos, "main:testChemicalReactor", blockMeta);
        return machineAt<MChemicalReactor>(pos);
    }

    static ItemStack pebbles(int count) { return ItemStack(pebble(), count); }
    static std::vector<uint8_t> machineState(Machine& machine)
    {
        std::vector<uint8_t> out;
        machine.serializeState(out);
        return out;
    }
    static Item& item(const std::string& id) { return *itemRegistry.getItemByName(id); }
    static ItemStack stack(const std::string& id, int count) { return ItemStack(item(id), count); }
    // An energy item that gives up to its charge in all and counts the calls.
    static machineTest::EnergyCellItem& supply()
    {
        return dynamic_cast<machineTest::EnergyCellItem&>(item("main:testEnergyCell"));
    }
    static ReactorCapsule& capsuleLow() { return dynamic_cast<ReactorCapsule&>(item("main:testCapsuleLow")); }
    static ReactorCapsule& capsuleHigh() { return dynamic_cast<ReactorCapsule&>(item("main:testCapsuleHigh")); }

    // Sets the temperature, then runs one tick.
    static void tickAt(MChemicalReactor& reactor, int temperature)
    {
        reactor.heatUp(temperature - reactor.getTemperature());
        reactor.update();
    }

    // The non-empty slots as "slot id count", in slot order.
    static std::vector<std::string> contents(MChemicalReactor& reactor)
    {
        std::vector<std::string> found;
        for (int slot = 0; slot < reactor.getNumSlots(); ++slot) {
            const ItemStack held = reactor.getStackInSlot(slot);
            if (!held.isEmpty())
                found.push_back(formatString("$+ $+ $+", slot, held.item->getId(), held.count));
        }
        return found;
    }
};

} // namespace reactorTest

} // namespace quarrytide
