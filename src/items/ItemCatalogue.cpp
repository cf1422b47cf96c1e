// The item catalogue: every item kind of the game with its constructor values, registered once at
// start-up. Recipes, rules, machines and saved stacks name these kinds by id.

#include "foundation/Material.h"
#include "items/Axe.h"
#include "items/Battery.h"
#include "items/BlackHoleBattery.h"
#include "items/BlockItem.h"
#include "items/Capsule.h"
#include "items/CheatBattery.h"
#include "items/CheatCapsule.h"
#include "items/CheatFertilizer.h"
#include "items/Chisel.h"
#include "items/Coil.h"
#include "items/Dye.h"
#include "items/ElectricDrill.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/Jetpack.h"
#include "items/MachineUpgrade.h"
#include "items/NavItem.h"
#include "items/NuclearReactorComponents.h"
#include "items/Pickaxe.h"
#include "items/Rake.h"
#include "items/Shoes.h"

namespace quarrytide {

namespace {
// Each call builds one BasicItem from its id, display name and material and hands it to the
// registry, which stops the program on a repeated id. Saved stacks name a kind by this id:
// ItemStack's constructor by id and its decoder both give an empty stack for an id they cannot
// find, so renaming one loses the stacks stored under the old id. The display name plays no part
// in that lookup.
void registerIngotsAndDusts(ItemRegistry& registry)
{
    registry.registerItem<BasicItem>("main:stick", "Stick", Material::stick);
    registry.registerItem<BasicItem>("main:brick", "Brick", Material::brick);
    registry.registerItem<BasicItem>("main:ironIngot", "Iron Ingot", Material::ironIngot);
    registry.registerItem<BasicItem>("main:copperIngot", "Copper Ingot", Material::copperIngot);
    registry.registerItem<BasicItem>("main:leadIngot", "Lead Ingot", Material::leadIngot);
    registry.registerItem<BasicItem>("main:tinIngot", "Tin Ingot", Material::tinIngot);
    registry.registerItem<BasicItem>("main:silverIngot", "Silver Ingot", Material::silverIngot);
    registry.registerItem<BasicItem>("main:nickelIngot", "Nickel Ingot", Material::nickelIngot);
    registry.registerItem<BasicItem>("main:goldIngot", "Gold Ingot", Material::goldIngot);
    registry.registerItem<BasicItem>("main:steelIngot", "Steel Ingot", Material::steelIngot);
    // The hyphen counts in a name search, because ItemFilterByName ignores case and nothing else:
    // "tin-copper" finds this name and "tin copper" does not.
    registry.registerItem<BasicItem>("main:tinCopperBundle", "Tin-copper Bundle", Material::tinCopperBundle);
    registry.registerItem<BasicItem>("main:brassCopperBundle", "Brass-copper Bundle", Material::brassCopperBundle);
    registry.registerItem<BasicItem>("main:brassIngot", "Brass Ingot", Material::brassIngot);
    registry.registerItem<BasicItem>("main:bronzeIngot", "Bronze Ingot", Material::bronzeIngot);
    registry.registerItem<BasicItem>("main:siliconIngot", "Silicon Ingot", Material::siliconIngot);
    registry.registerItem<BasicItem>("main:ironDust", "Iron Dust", Material::ironDust);
    registry.registerItem<BasicItem>("main:copperDust", "Copper Dust", Material::copperDust);
    registry.registerItem<BasicItem>("main:leadDust", "Lead Dust", Material::leadDust);
    registry.registerItem<BasicItem>("main:tinDust", "Tin Dust", Material::tinDust);
    registry.registerItem<BasicItem>("main:silverDust", "Silver Dust", Material::silverDust);
    registry.registerItem<BasicItem>("main:nickelDust", "Nickel Dust", Material::nickelDust);
    registry.registerItem<BasicItem>("main:goldDust", "Gold Dust", Material::goldDust);
    registry.registerItem<BasicItem>("main:steelDust", "Steel Dust", Material::steelDust);
    registry.registerItem<BasicItem>("main:brassDust", "Brass Dust", Material::brassDust);
    registry.registerItem<BasicItem>("main:bronzeDust", "Bronze Dust", Material::bronzeDust);
    // Uranium is the one dust in this list without an ingot of the same metal above; the other
    // eleven each pair with one.
    registry.registerItem<BasicItem>("main:uraniumDust", "Uranium Dust", Material::uraniumDust);
    registry.registerItem<BasicItem>("main:siliconDust", "Silicon Dust", Material::siliconDust);
}

// One dye per colour, in the colour order. The display names are spelled out ("Yellow Green Dye")
// and differ from the colours' own display names ("Yellow-green") on purpose.
void registerDyeItems(ItemRegistry& registry)
{
    // Dye takes the colour's key before the display name. Both are plain strings, so swapping them
    // would still compile. Throughout the list the item id is "main:", the key and "Dye" joined
    // together: the key darkGreen goes with main:darkGreenDye. The key itself carries no "main:"
    // prefix.
    registry.registerItem<Dye>("main:blueDye", "blue", "Blue Dye", Material::blueDye);
    registry.registerItem<Dye>("main:redDye", "red", "Red Dye", Material::redDye);
    registry.registerItem<Dye>("main:greenDye", "green", "Green Dye", Material::greenDye);
    registry.registerItem<Dye>("main:limeDye", "lime", "Lime Dye", Material::limeDye);
    registry.registerItem<Dye>("main:darkGreenDye", "darkGreen", "Dark Green Dye", Material::darkGreenDye);
    registry.registerItem<Dye>("main:yellowGreenDye", "yellowGreen", "Yellow Green Dye", Material::yellowGreenDye);
    registry.registerItem<Dye>("main:yellowDye", "yellow", "Yellow Dye", Material::yellowDye);
    registry.registerItem<Dye>("main:brownDye", "brown", "Brown Dye", Material::brownDye);
    registry.registerItem<Dye>("main:blackDye", "black", "Black Dye", Material::blackDye);
    registry.registerItem<Dye>("main:magentaDye", "magenta", "Magenta Dye", Material::magentaDye);
    registry.registerItem<Dye>("main:cyanDye", "cyan", "Cyan Dye", Material::cyanDye);
    registry.registerItem<Dye>("main:lightRedDye", "lightRed", "Light Red Dye", Material::lightRedDye);
    registry.registerItem<Dye>("main:lightYellowDye", "lightYellow", "Light Yellow Dye", Material::lightYellowDye);
    registry.registerItem<Dye>("main:coralDye", "coral", "Coral Dye", Material::coralDye);
    registry.registerItem<Dye>("main:orangeDye", "orange", "Orange Dye", Material::orangeDye);
    registry.registerItem<Dye>("main:darkYellowDye", "darkYellow", "Dark Yellow Dye", Material::darkYellowDye);
    registry.registerItem<Dye>("main:tealDye", "teal", "Teal Dye", Material::tealDye);
    registry.registerItem<Dye>("main:darkBlueDye", "darkBlue", "Dark Blue Dye", Material::darkBlueDye);
    registry.registerItem<Dye>("main:pinkDye", "pink", "Pink Dye", Material::pinkDye);
    registry.registerItem<Dye>("main:darkPinkDye", "darkPink", "Dark Pink Dye", Material::darkPinkDye);
    registry.registerItem<Dye>("main:redOrangeDye", "redOrange", "Red-Orange Dye", Material::redOrangeDye);
    registry.registerItem<Dye>("main:darkRedDye", "darkRed", "Dark Red Dye", Material::darkRedDye);
    registry.registerItem<Dye>("main:darkBrownDye", "darkBrown", "Dark Brown Dye", Material::darkBrownDye);
    registry.registerItem<Dye>("main:violetDye", "violet", "Violet Dye", Material::violetDye);
    registry.registerItem<Dye>("main:purpleDye", "purple", "Purple Dye", Material::purpleDye);
    registry.registerItem<Dye>("main:whiteDye", "white", "White Dye", Material::whiteDye);
}

// Axes and pickaxes take the material first and the display name only after their two numbers,
// whereas BasicItem takes the name first. An axe and a pickaxe of the same material share the
// float, 8.0 for iron, but not the integer, 128 against 512.
void registerToolItems(ItemRegistry& registry)
{
    // Only the id is passed, so whatever else this kind needs comes from its own class. The
    // battery, coil, drill, rake and jetpack are registered the same way further down.
    registry.registerItem<Chisel>("main:chisel");
    // From one axe to the next the float doubles, from 1 up to 32, while the integer grows two or
    // four times: 8, 32, 64, 128, 512, 2048.
    registry.registerItem<Axe>("main:basicAxe", Material::basicAxe, 8, 1.0f, "Basic Axe");
    registry.registerItem<Axe>("main:stoneAxe", Material::stoneAxe, 32, 2.0f, "Stone Axe");
    registry.registerItem<Axe>("main:bronzeAxe", Material::bronzeAxe, 64, 4.0f, "Bronze Axe");
    registry.registerItem<Axe>("main:ironAxe", Material::ironAxe, 128, 8.0f, "Iron Axe");
    registry.registerItem<Axe>("main:steelAxe", Material::steelAxe, 512, 16.0f, "Steel Axe");
    registry.registerItem<Axe>("main:diamondAxe", Material::diamondAxe, 2048, 32.0f, "Diamond Axe");
    // The stone pickaxe is the one made before ores matter: it leaves them alone.
    registry.registerItem<Pickaxe>("main:stonePickaxe", Material::stonePickaxe, 128, 2.0f, "Stone Pickaxe", true);
    // The last argument is false from here on, so the stone pickaxe alone carries the flag that
    // makes it leave ores alone. The integer is four times that of the matching axe for stone,
    // bronze and iron, and twice for steel and diamond: 256 against 64 for bronze, 4096 against
    // 2048 for diamond.
    registry.registerItem<Pickaxe>("main:bronzePickaxe", Material::bronzePickaxe, 256, 4.0f, "Bronze Pickaxe", false);
    registry.registerItem<Pickaxe>("main:ironPickaxe", Material::ironPickaxe, 512, 8.0f, "Iron Pickaxe", false);
    registry.registerItem<Pickaxe>("main:steelPickaxe", Material::steelPickaxe, 1024, 16.0f, "Steel Pickaxe", false);
    registry.registerItem<Pickaxe>(
        "main:diamondPickaxe", Material::diamondPickaxe, 4096, 32.0f, "Diamond Pickaxe", false);
}
} // namespace

// The order is the catalogue's own; only a repeated id would make it matter to the registry.
void ItemRegistry::registerAllItems()
{
    // ItemRegistry::getAllStacks leaves out the kind with exactly this id and appends the block
    // registry's stacks in its place, so the id here and the one compared there have to stay the
    // same.
    registerItem<BlockItem>("main:block");
    // The helpers are free functions, so they are handed this registry. Their kinds land in the
    // registry being filled, even when that is not the global one.
    registerIngotsAndDusts(*this);
    registerDyeItems(*this);
    registerItem<BasicItem>("main:wheat", "Wheat", Material::wheat);
    registerItem<BasicItem>("main:rubberTreeSap", "Rubber Tree Sap", Material::rubberTreeSap);
    registerItem<BasicItem>("main:rubber", "Rubber", Material::rubber);
    registerItem<BasicItem>("main:quartz", "Quartz", Material::quartz);
    registerItem<BasicItem>("main:steelClaws", "Steel Claws", Material::steelClaws);
    registerItem<BasicItem>("main:emerald", "Emerald", Material::emerald);
    registerItem<BasicItem>("main:laser", "Laser", Material::laser);
    registerToolItems(*this);
    // Two sizes in two tiers make four kinds. The material is passed separately from the size and
    // the tier, so each line has to name the fitting one by hand.
    registerItem<Capsule>("main:capsuleSmallTin", CapsuleSize::Small, CapsuleTier::Tin, Material::capsuleSmallTin);
    registerItem<Capsule>("main:capsuleLargeTin", CapsuleSize::Large, CapsuleTier::Tin, Material::capsuleLargeTin);
    registerItem<Capsule>("main:capsuleSmallLead", CapsuleSize::Small, CapsuleTier::Lead, Material::capsuleSmallLead);
    registerItem<Capsule>("main:capsuleLargeLead", CapsuleSize::Large, CapsuleTier::Lead, Material::capsuleLargeLead);
    // A search for "coal" finds this name as well as the next one, since the query may stand
    // anywhere in a name.
    registerItem<BasicItem>("main:charcoal", "Charcoal", Material::charcoal);
    registerItem<BasicItem>("main:coal", "Coal", Material::coal);
    // A screwdriver turns machines one at a time; one to a slot.
    registerItem<BasicItem>("main:screwdriver", "Screwdriver", Material::screwdriver).setMaxStackSize(1);
    registerItem<Battery>("main:battery");
    registerItem<Coil>("main:coil");
    registerItem<BasicItem>("main:diamond", "Diamond", Material::diamond);
    // The two numbers are separate settings: the speed upgrade passes 4 and 0, the efficiency
    // upgrade 0 and 1, so each leaves at zero what the other sets. Both are integers, so the
    // compiler would not notice them swapped.
    registerItem<MachineUpgrade>("main:speedUpgrade", "Speed upgrade", Material::speedUpgrade, 4, 0);
    registerItem<MachineUpgrade>("main:efficiencyUpgrade", "Efficiency upgrade", Material::efficiencyUpgrade, 0, 1);
    registerItem<ElectricDrill>("main:electricDrill");
    registerItem<Rake>("main:rake");
    registerItem<BlackHoleBattery>("main:blackHoleBattery");
    registerItem<CheatBattery>("main:cheatBattery");
    // The second string is not a display name but another "main:" id, and none of the five used by
    // these capsules is an item id of this catalogue. The material follows it directly.
    registerItem<CheatCapsule>("main:waterCheatCapsule", "main:water", Material::waterCheatCapsule);
    registerItem<CheatCapsule>("main:petrolCheatCapsule", "main:petrol", Material::petrolCheatCapsule);
    registerItem<CheatCapsule>("main:oilCheatCapsule", "main:oil", Material::oilCheatCapsule);
    registerItem<CheatCapsule>("main:refuCheatCapsule", "main:refu", Material::refuCheatCapsule);
    registerItem<CheatCapsule>("main:plutoniumCheatCapsule", "main:plutonium", Material::plutoniumCheatCapsule);
    registerItem<CheatCoolant>("main:cheatCoolant");
    registerItem<HeatSink>("main:heatSink");
    // The string after the material is an id of the sort the cheat capsules take: main:refu here
    // and main:plutonium for the next cell, both also used by a capsule above. Against this cell,
    // the plutonium one has five times the first number, 3500 to 700, and half the second, 180 to
    // 360.
    registerItem<FissionCell>(
        "main:uraniumFissionCell", "Uranium Fission Cell", Material::uraniumFissionCell, "main:refu", 700, 360);
    registerItem<FissionCell>("main:plutoniumFissionCell", "Plutonium Fission Cell", Material::plutoniumFissionCell,
        "main:plutonium", 3500, 180);
    registerItem<BasicItem>("main:turbine", "Turbine", Material::turbine);
    registerItem<BasicItem>("main:alternator", "Alternator", Material::alternator);
    // The 1 in the id and the name is only text; the value handed to the fan is 0.1.
    registerItem<Fan>("main:fan1", "Fan Lv. 1", Material::fan1, 0.1f);
    registerItem<BasicItem>("main:siliconSheet", "Silicon Sheet", Material::siliconSheet);
    registerItem<CheatFertilizer>("main:cheatFertilizer");
    registerItem<BasicItem>("main:quartzFork", "Quartz Fork", Material::quartzFork);
    registerItem<BasicItem>("main:paperSheet", "Paper Sheet", Material::paperSheet);
    // The compass is a BasicItem and passes no map level, unlike the three maps that follow.
    registerItem<BasicItem>("main:compass", "Compass", Material::compass);
    // The level is an enumerator of IEquipment, not a number, so a wrong argument in its place
    // fails to compile. It follows the name and material, which come in BasicItem's order.
    registerItem<NavItem>("main:carvedMap", "Carved Map", Material::carvedMap, IEquipment::MapLevel::Carved);
    registerItem<NavItem>("main:paperMap", "Paper Map", Material::paperMap, IEquipment::MapLevel::Paper);
    registerItem<NavItem>("main:cheatMap", "Cheat Map", Material::cheatMap, IEquipment::MapLevel::Cheat);
    registerItem<Jetpack>("main:jetpack");
    registerItem<BasicItem>("main:woodPulp", "Wood Pulp", Material::woodPulp);
    registerItem<BasicItem>("main:mushroomLeather", "Mushroom Leather", Material::mushroomLeather);
    // Shoes take the name before the material, as BasicItem does and the axes do not, then an
    // integer and a float. 5184000 is too large for 16 bits, so whatever carries it has to be
    // wider than that.
    registerItem<Shoes>("main:runningShoes", "Running Shoes", Material::runningShoes, 5184000, 0.03f);
    registerItem<PlutoniumCaptureCell>("main:plutoniumCaptureCell");
}

} // namespace quarrytide
