#pragma once
// The machine block kinds registered under their real names in a local world of the logistics
// tests, with the real panels registered behind factories that note each name they open, an
// actor whose facing the tests set, and a player who uses blocks holding what the tests give it.

#include <memory>
#include <string>
#include <vector>

#include "blocks/kinds/BeltBlocks.h"
#include "blocks/kinds/MachineBlocks.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "entities/IWorldActor.h"
#include "entities/Player.h"
#include "machines/LogisticsWorldFixture.h"
#include "support/FacingActor.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace machineBlockTest {

using namespace logisticsTest;

// Panel names in the order the players opened them.
inline std::vector<std::string> openedPanels;

template <typename Panel> void registerNotedPanel(const std::string& name)
{
    controllerRegistry.registerController(name, [name](Player& player) {
        openedPanels.push_back(name);
        return std::make_unique<Panel>(player);
    });
}

inline void registerMachineBlockKinds()
{
    static const bool registered = [] {
        registerLogisticsKinds();
        kindsOnce::registerBlockOnce(std::make_unique<Accumulator>("main:accumulator"));
        kindsOnce::registerBlockOnce(
            std::make_unique<Barrel>("main:woodenBarrel", "Wooden barrel", 15.0f, BarrelTier::Wooden));
        kindsOnce::registerBlockOnce(
            std::make_unique<Barrel>("main:steelBarrel", "Steel barrel", 90.0f, BarrelTier::Steel));
        kindsOnce::registerBlockOnce(
            std::make_unique<Barrel>("main:leadBarrel", "Lead barrel", 90.0f, BarrelTier::Lead));
        kindsOnce::registerBlockOnce(std::make_unique<ConstructTable>("main:constructTable"));
        kindsOnce::registerBlockOnce(std::make_unique<Crate>("main:crate"));
        kindsOnce::registerBlockOnce(std::make_unique<GrindingBowl>("main:grindingBowl"));
        kindsOnce::registerBlockOnce(std::make_unique<Incinerator>("main:incinerator"));
        kindsOnce::registerBlockOnce(std::make_unique<BlockBreaker>("main:blockBreaker"));
        kindsOnce::registerBlockOnce(std::make_unique<BlockPlacer>("main:blockPlacer"));
        kindsOnce::registerBlockOnce(std::make_unique<CombustionGenerator>("main:combustionGenerator"));
        kindsOnce::registerBlockOnce(std::make_unique<Dynamo>("main:dynamo"));
        kindsOnce::registerBlockOnce(std::make_unique<ElectricLamp>("main:electricLamp"));
        kindsOnce::registerBlockOnce(std::make_unique<EngineeringTable>("main:engineeringTable"));
        kindsOnce::registerBlockOnce(std::make_unique<FluidDispenser>("main:fluidDispenser"));
        kindsOnce::registerBlockOnce(std::make_unique<IndicatorLights>("main:indicatorLights"));
        kindsOnce::registerBlockOnce(std::make_unique<ItemDeployer>("main:itemDeployer"));
        kindsOnce::registerBlockOnce(std::make_unique<LogicBox>("main:logicBox"));
        kindsOnce::registerBlockOnce(std::make_unique<OilRefinery>("main:oilRefinery"));
        kindsOnce::registerBlockOnce(std::make_unique<Pot>("main:stonePot", false));
        kindsOnce::registerBlockOnce(std::make_unique<Pot>("main:ironPot", true));
        kindsOnce::registerBlockOnce(std::make_unique<Pump>("main:pump"));
        kindsOnce::registerBlockOnce(std::make_unique<QuartzClock>("main:quartzClock"));
        kindsOnce::registerBlockOnce(std::make_unique<SolarPanel>("main:solarPanel"));
        kindsOnce::registerBlockOnce(std::make_unique<SteamGenerator>("main:steamGenerator"));
        kindsOnce::registerBlockOnce(std::make_unique<ConveyorBelt>("main:conveyorBelt"));
        kindsOnce::registerBlockOnce(std::make_unique<BeltMotor>("main:beltMotor"));
        kindsOnce::registerBlockOnce(std::make_unique<BeltJunction>("main:beltJunction"));
        kindsOnce::registerBlockOnce(std::make_unique<ItemExtractor>("main:itemExtractor"));
        kindsOnce::registerItemOnce<BasicItem>("main:screwdriver", "Screwdriver", testItemMaterial());
        controllerRegistry.registerAllControllers();
        registerNotedPanel<PotController>("main:StonePotController");
        registerNotedPanel<PotController>("main:IronPotController");
        registerNotedPanel<InventoryController>("main:ConstructionTableController");
        registerNotedPanel<AccumulatorController>("main:AccumulatorController");
        registerNotedPanel<BarrelController>("main:BarrelController");
        return true;
    }();
    (void)registered;
}

inline Block& kind(const std::string& name) { return *blockRegistry.getBlockByName(name); }

// Registers the kinds before the world opens, so that the world numbers them.
struct MachineBlockKindsRegistered {
    MachineBlockKindsRegistered() { registerMachineBlockKinds(); }
};

class MachineBlockFixture : private MachineBlockKindsRegistered, public LogisticsWorldFixture {
protected:
    // A cell of the loaded chunk, away from the player.
    static constexpr glm::ivec3 cell { 4, 4, 2 };

    MachineBlockFixture() { openedPanels.clear(); }

    Player& player()
    {
        if (!user)
            user = logisticsWorld().addPlayer();
        return *user;
    }

    void hold(ItemStack stack) { player().holdingStack() = std::move(stack); }
    void holdScrewdriver() { hold(ItemStack("main:screwdriver", 1)); }

    // Sets the block and then its meta without notification, so that onPlaced leaves it alone.
    void placeWithMeta(glm::ivec3 pos, const std::string& name, uint8_t meta)
    {
        place(pos, name, meta);
        world->setBlockMeta(pos, meta, false);
    }

    // A use whose ray hit a mask voxel of the colour (none by default).
    void use(glm::ivec3 pos, Side side = Side::Top, RGBABytes hitColour = {})
    {
        world->getBlockAt(pos)->onInteract(*world, player(), pos, side, hitColour);
    }

    // Places the kind as the actor would: the meta its canPlace chooses for the side touching
    // the support; false when the kind refuses.
    bool placeAs(IWorldActor& actor, glm::ivec3 pos, const std::string& name, Side side = Side::Bottom)
    {
        uint8_t chosen = 0;
        if (!kind(name).canPlace(*world, actor, pos, side, chosen))
            return false;
        place(pos, name, chosen);
        return true;
    }

    std::string nameAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }

    std::shared_ptr<Player> user;
};

} // namespace machineBlockTest

} // namespace quarrytide
