#include "controllers/ControllerRegistry.h"

#include <utility>

#include "controllers/MachineControllers.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/MElectricFurnace.h"
#include "machines/MMacerator.h"

namespace quarrytide {

ControllerRegistry controllerRegistry;

ControllerRegistry::ControllerRegistry() { setPlayerControllerFactory(this); }

ControllerRegistry::~ControllerRegistry()
{
    if (getPlayerControllerFactory() == this)
        setPlayerControllerFactory(nullptr);
}

namespace {
template <typename Panel> ControllerRegistry::Factory makePanel()
{
    return [](Player& player) { return std::make_unique<Panel>(player); };
}
} // namespace

void ControllerRegistry::registerAllControllers()
{
    // The player's own inventory with hand crafting; the inventory key opens it.
    registerController("main:PlayerInventoryController", makePanel<InventoryController>());
    registerController("main:AccumulatorController", makePanel<AccumulatorController>());
    registerController("main:BarrelController", makePanel<BarrelController>());
    registerController("main:ChemicalReactorController", makePanel<ChemicalReactorController>());
    registerController("main:CrateController", makePanel<CrateController>());
    registerController("main:GrindingBowlController", makePanel<GrindingBowlController>());
    registerController("main:CombustionGeneratorController", makePanel<CombustionGeneratorController>());
    registerController("main:EngineeringTableController", makePanel<EngineeringTableController>());
    registerController("main:LogicBoxController", makePanel<LogicBoxController>());
    registerController("main:MiningRigController", makePanel<MiningRigController>());
    registerController("main:NuclearReactorController", makePanel<NuclearReactorController>());
    registerController("main:OilRefineryController", makePanel<OilRefineryController>());
    registerController("main:StonePotController", makePanel<PotController>());
    registerController("main:IronPotController", makePanel<PotController>());
    registerController("main:PumpController", makePanel<PumpController>());
    registerController("main:QuartzClockController", makePanel<QuartzClockController>());
    registerController("main:SteamGeneratorController", makePanel<SteamGeneratorController>());
    registerController("main:BeltJunctionController", makePanel<BeltJunctionController>());
    registerController("main:ItemExtractorController", makePanel<ItemExtractorController>());
    registerController("main:ConstructionTableController", makePanel<InventoryController>());
    registerController("main:ItemProcessorController:main:macerator", makePanel<ItemProcessorController<MMacerator>>());
    registerController(
        "main:ItemProcessorController:main:electricFurnace", makePanel<ItemProcessorController<MElectricFurnace>>());
    registerController("main:SubstationController", makePanel<SubstationController>());
    registerController("main:UraniumRefineryController", makePanel<UraniumRefineryController>());
    // The map panel ("main:MapController") joins the list once it is written.
}

void ControllerRegistry::registerController(const std::string& name, Factory factory)
{
    factories[name] = std::move(factory);
}

std::unique_ptr<Controller> ControllerRegistry::createController(Player& player, const std::string& name)
{
    const auto found = factories.find(name);
    if (found == factories.end()) {
        // The name may come from a server, so it is shown escaped.
        Log::warn(formatString("No panel is registered as '$+'", escapeOutsideText(name)));
        return nullptr;
    }
    return found->second(player);
}

std::unique_ptr<IPlayerController> ControllerRegistry::createPlayerController(Player& player, const std::string& name)
{
    return createController(player, name);
}

} // namespace quarrytide
