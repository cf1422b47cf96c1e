/*
 * Keeps a table from panel names to factories and builds a panel's controller when one is asked
 * for by name. The global instance installs itself as the players' factory while it is
 * constructed, registerAllControllers fills the table, and createPlayerController answers requests
 * from it. A hash map serves the lookup, and a separate list of names keeps the order that the map
 * does not. The table has to be filled before the first request, since an unregistered name yields
 * null.
 */
#include "controllers/ControllerRegistry.h"

#include <utility>

#include "controllers/MachineControllers.h"
#include "controllers/MapController.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/MElectricFurnace.h"
#include "machines/MMacerator.h"

namespace quarrytide {

ControllerRegistry controllerRegistry;

ControllerRegistry::ControllerRegistry() { setPlayerControllerFactory(this); }

// The pointer is cleared only while it still names this object, so a factory installed later stays
// in place and no pointer to a destroyed registry is left behind.
ControllerRegistry::~ControllerRegistry()
{
    if (getPlayerControllerFactory() == this)
        setPlayerControllerFactory(nullptr);
}

void ControllerRegistry::registerAllControllers()
{
    // The player's own inventory with hand crafting; the inventory key opens it.
    registerController<InventoryController>("main:PlayerInventoryController", ItemRecipe::Level::PlayerInventory);
    // A client's construction table panel crafts at the table's level from the start.
    registerController<InventoryController>("main:ConstructionTableController", ItemRecipe::Level::ConstructionTable);
    registerController<CrateController>("main:CrateController");
    // The two pots share one controller type under two names and pass no extra argument, so their
    // factories do the same thing.
    registerController<PotController>("main:IronPotController");
    registerController<PotController>("main:StonePotController");
    registerController<BarrelController>("main:BarrelController");
    registerController<GrindingBowlController>("main:GrindingBowlController");
    registerController<PumpController>("main:PumpController");
    registerController<SteamGeneratorController>("main:SteamGeneratorController");
    registerController<ChemicalReactorController>("main:ChemicalReactorController");
    registerController<EngineeringTableController>("main:EngineeringTableController");
    registerController<AccumulatorController>("main:AccumulatorController");
    registerController<OilRefineryController>("main:OilRefineryController");
    registerController<CombustionGeneratorController>("main:CombustionGeneratorController");
    // One template serves both item processors: the machine type picks the instance, and the end
    // of the name keeps the two entries apart.
    registerController<ItemProcessorController<MMacerator>>("main:ItemProcessorController:main:macerator");
    registerController<ItemProcessorController<MElectricFurnace>>("main:ItemProcessorController:main:electricFurnace");
    registerController<ItemExtractorController>("main:ItemExtractorController");
    registerController<MiningRigController>("main:MiningRigController");
    registerController<BeltJunctionController>("main:BeltJunctionController");
    registerController<UraniumRefineryController>("main:UraniumRefineryController");
    registerController<NuclearReactorController>("main:NuclearReactorController");
    registerController<SubstationController>("main:SubstationController");
    registerController<QuartzClockController>("main:QuartzClockController");
    registerController<LogicBoxController>("main:LogicBoxController");
    registerController<MapController>("main:MapController");
}

void ControllerRegistry::registerController(const std::string& name, Factory factory)
{
    // The flag tells whether the key was new, and the list grows only then: registering A, B and A
    // again leaves the names A, B, with A now bound to the later factory.
    const auto [entry, added] = factories.insert_or_assign(name, std::move(factory));
    (void)entry;
    if (added)
        names.push_back(name);
}

std::unique_ptr<Controller> ControllerRegistry::createController(Player& player, const std::string& name)
{
    const auto found = factories.find(name);
    if (found == factories.end()) {
        // The name may come from a server, so it is shown escaped.
        Log::warn(formatString("No panel is registered as '$+'", escapeOutsideText(name)));
        return nullptr;
    }
    // The factory runs anew on each call, so two requests for one name give two separate
    // controllers, each owned by its caller.
    return found->second(player);
}

std::unique_ptr<IPlayerController> ControllerRegistry::createPlayerController(Player& player, const std::string& name)
{
    // The pointer converts to the interface type, and a null for an unknown name passes through as
    // null.
    return createController(player, name);
}

} // namespace quarrytide
