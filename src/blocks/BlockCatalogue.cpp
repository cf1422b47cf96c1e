// The block catalogue: every block kind of the game, registered in a fixed order. The order is
// the kind list that forEachBlock walks and that new worlds number their blocks by, so a kind is
// only ever appended where it belongs, never moved.

#include <array>
#include <string>

#include <glm/vec3.hpp>

#include "blocks/AirBlock.h"
#include "blocks/BasicBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidBlock.h"
#include "blocks/kinds/BarrelTier.h"
#include "blocks/kinds/BeltBlocks.h"
#include "blocks/kinds/Blob.h"
#include "blocks/kinds/Bricks.h"
#include "blocks/kinds/Casing.h"
#include "blocks/kinds/Centrifuge.h"
#include "blocks/kinds/Chain.h"
#include "blocks/kinds/ChemicalReactor.h"
#include "blocks/kinds/Crystal.h"
#include "blocks/kinds/DataCable.h"
#include "blocks/kinds/Dirt.h"
#include "blocks/kinds/Door.h"
#include "blocks/kinds/FarmLand.h"
#include "blocks/kinds/FluidPipe.h"
#include "blocks/kinds/Glass.h"
#include "blocks/kinds/GrassBlock.h"
#include "blocks/kinds/ItemProcessor.h"
#include "blocks/kinds/Leaves.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/MachineBlocks.h"
#include "blocks/kinds/MiningRig.h"
#include "blocks/kinds/Mushroom.h"
#include "blocks/kinds/NuclearReactor.h"
#include "blocks/kinds/Pebble.h"
#include "blocks/kinds/Sapling.h"
#include "blocks/kinds/Substation.h"
#include "blocks/kinds/TallGrass.h"
#include "blocks/kinds/Torch.h"
#include "blocks/kinds/Tulip.h"
#include "blocks/kinds/UraniumRefinery.h"
#include "blocks/kinds/WheatPlant.h"
#include "blocks/kinds/Wire.h"
#include "blocks/kinds/Zype.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "items/Dye.h"
#include "worldgen/Decoration.h"

namespace quarrytide {

namespace {
// The flags that give a kind its slab and stairs.
constexpr int withSlabAndStairs = BlockRegistry::withSlab | BlockRegistry::withStairs;

// Clay sounds for every event: the plain clay and the dyed clays sound alike.
void withClaySounds(Block& block)
{
    // The setters return Block&, so the four calls chain on one object. The stone rule in the
    // Block constructor does not match a name such as "main:clay", so the kind has no stone
    // footsteps before this call adds the clay one.
    block.withPlacingSound(Sound::clay)
        .withBreakingSound(Sound::clay)
        .withFootstepSound(Sound::clay)
        .withFallingSound(Sound::clay);
}

// Sand, clay, stones and ores.
void registerGround(BlockRegistry& registry)
{
    // digManually comes first because Block does not declare it: the sound setters return a plain
    // Block&, after which only Block's own methods can be called. The same holds wherever a chain
    // below mixes the two.
    registry.registerBlock<BasicBlock>("main:sand", "Sand", 30.0f, "sand")
        .digManually(Sound::dirtDigging)
        .withDustSounds();
    // The helper is a free function rather than a setter, so it wraps the whole registration and
    // receives the kind that the chain returns. digManually has to stay inside the parentheses,
    // since the helper returns nothing to chain on.
    withClaySounds(registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:clay", "Clay", 30.0f, "clay")
                       .digManually(Sound::clay));
    // None of these five stones asks for sounds. Their pure names, such as "stoneBasalt" for
    // "main:stoneBasalt", begin with "stone", and that alone makes the Block constructor assign
    // the stone set. A stone registered without that prefix would need withStoneSounds.
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:stone", "Stone", 200.0f, "stone");
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:stoneBasalt", "Basalt", 200.0f, "basalt");
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:stoneMarble", "Marble", 200.0f, "marble");
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:stoneLimestone", "Limestone", 100.0f, "limestone");
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:stoneGranite", "Granite", 300.0f, "granite");
    // Its name gives it the stone sounds already.
    registry.registerBlock<BasicBlock>("main:stoneCopperOre", "Copper Ore", 400.0f, "ore/copper");
    // The name ends in "Ore", so the constructor has already assigned the stone set. The call sets
    // the same three single sounds again and lists the footsteps a second time. The random choice
    // keeps its odds: with three footsteps, each would fill two of six places, still one in three.
    registry.registerBlock<BasicBlock>("main:ironOre", "Iron Ore", 400.0f, "ore/iron").withStoneSounds();
    registry.registerBlock<BasicBlock>("main:leadOre", "Lead Ore", 400.0f, "ore/lead").withStoneSounds();
    registry.registerBlock<BasicBlock>("main:stoneTinOre", "Tin Ore", 400.0f, "ore/tin").withStoneSounds();
    registry.registerBlock<BasicBlock>("main:silverOre", "Silver Ore", 400.0f, "ore/silver").withStoneSounds();
    // "OreMantle" here and "OreX" on the diamond ore are endings that the constructor's stone rule
    // names explicitly, so these two names count as ores although they do not end in "Ore".
    registry.registerBlock<BasicBlock>("main:uraniumOreMantle", "Uranium Ore", 400.0f, "ore/uranium").withStoneSounds();
    registry.registerBlock<BasicBlock>("main:nickelOre", "Nickel Ore", 400.0f, "ore/nickel").withStoneSounds();
    // grindsTo takes the item's internal name as text and getGrindingOutput builds its stack from
    // it, so the item itself is not needed while blocks are being registered. The name must match
    // the item's exactly, "main:" included.
    registry.registerBlock<BasicBlock>("main:diamondOreX", "Diamond Ore", 800.0f, "ore/diamond")
        .grindsTo("main:diamond")
        .withStoneSounds();
    registry.registerBlock<BasicBlock>("main:goldOre", "Gold Ore", 400.0f, "ore/gold").withStoneSounds();
    registry.registerBlock<BasicBlock>("main:coalOre", "Coal Ore", 400.0f, "ore/coal")
        .grindsTo("main:coal")
        .withStoneSounds();
    registry.registerBlock<BasicBlock>("main:siliconOre", "Silicon Ore", 400.0f, "ore/silicon").withStoneSounds();
}

// Planks, bricks, lapis, ringwoodite, the burnt reactor, the pebble, glass, dirt and the casings.
void registerBuildingBlocks(BlockRegistry& registry)
{
    // "planks" does not match the stone rule, so the wood footsteps are the first ones this call
    // chain adds. Both setters come from Block and return it, so their order is free.
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:planks", "Wooden planks", 90.0f, "planks")
        .grindsTo("main:woodPulp")
        .withWoodSounds();
    // Three of these four brick kinds have names that begin with "stone" and get the stone sounds
    // from the Block constructor. "main:bricks" does not match the rule, nor does a dyed name such
    // as "main:greenBricks"; for those, the sounds depend on what the Bricks class does.
    registry.registerBlock<Bricks>(withSlabAndStairs, "main:bricks", "Bricks", 200.0f, "bricks");
    registry.registerBlock<Bricks>(withSlabAndStairs, "main:stoneBricks", "Stone bricks", 200.0f, "stoneBricks");
    registry.registerBlock<Bricks>(
        withSlabAndStairs, "main:stoneMarbleBricks", "Marble bricks", 200.0f, "marbleBricks");
    registry.registerBlock<Bricks>(
        withSlabAndStairs, "main:stoneBasaltBricks", "Basalt bricks", 200.0f, "basaltBricks");
    // Lapis and ringwoodite match neither the prefix nor the endings of the stone rule, so without
    // this explicit call they would not get the stone sounds.
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:lapis", "Lapis Lazuli", 200.0f, "lapis")
        .withStoneSounds();
    registry.registerBlock<BasicBlock>(withSlabAndStairs, "main:ringwoodite", "Ringwoodite", 8000.0f, "ringwoodite")
        .withStoneSounds();
    // Sound::NONE is a real sound object that stands for silence, not a null pointer. Passing it
    // to digManually keeps the block diggable by hand without a digging sound, while
    // withMetalSounds still covers placing, breaking, falling and footsteps.
    registry
        .registerBlock<BasicBlock>(
            "main:burntChemicalReactor", "Burnt Chemical Reactor", 60.0f, "chemicalReactor/burnt")
        .digManually(Sound::NONE)
        .withMetalSounds();
    registry.registerBlock<Pebble>("main:pebble").digManually(Sound::NONE);
    // Glass takes a last argument that may be left out. Only tempered glass passes it; plain
    // glass, the mirror and the dyed glasses use the default, so changing that default affects all
    // of them at once.
    registry.registerBlock<Glass>(withSlabAndStairs, "main:glass", "Glass", "glass");
    registry.registerBlock<Glass>(withSlabAndStairs, "main:mirror", "Mirror", "mirror");
    registry.registerBlock<Glass>(withSlabAndStairs, "main:temperedGlass", "Tempered Glass", "temperedGlass", 90.0f);
    registry.registerBlock<Dirt>(withSlabAndStairs, "main:dirt");
    registry.registerBlock<Casing>("main:tinCasing", "Tin Casing", "tin").withMetalSounds();
    registry.registerBlock<Casing>("main:steelCasing", "Steel Casing", "steel").withMetalSounds();
    registry.registerBlock<Casing>("main:leadCasing", "Lead Casing", "lead").withMetalSounds();
}

// Grass, the logs and the saplings. The logs keep the order of the recipe catalogue's log recipes.
void registerTrees(BlockRegistry& registry)
{
    registry.registerBlock<GrassBlock>("main:grass");
    // The last argument names a sapling that is registered further down. At this moment a lookup
    // of "main:oakSapling" would answer with air, as for every unregistered name, so the name can
    // only be resolved after registration has moved on.
    registry.registerBlock<LogBlock>("main:oakLog", "Oak Log", "oak", "main:oakSapling");
    registry.registerBlock<LogBlock>("main:birchLog", "Birch Log", "birch", "main:birchSapling");
    registry.registerBlock<LogBlock>("main:rubberLog", "Rubber Log", "rubber", "").grindsTo("main:rubberTreeSap");
    registry.registerBlock<LogBlock>("main:cactusLog", "Cactus", "", "main:cactusSapling").grindsTo("main:greenDye");
    registry.registerBlock<LogBlock>("main:pineLog", "Pine Log", "pine", "");
    registry.registerBlock<LogBlock>("main:mapleLog", "Maple Log", "maple", "main:mapleSapling");
    registry.registerBlock<Sapling>("main:oakSapling", "Oak Sapling", Tree::oak);
    registry.registerBlock<Sapling>("main:birchSapling", "Birch Sapling", Tree::birch);
    registry.registerBlock<Sapling>("main:rubberSapling", "Rubber Sapling", Tree::rubber);
    registry.registerBlock<Sapling>("main:cactusSapling", "Cactus Sapling", Tree::cactus);
    registry.registerBlock<Sapling>("main:mapleSapling", "Maple Sapling", Tree::maple);
}

// From the accumulator to the item processors: tables, storage, fluids, cables and the first
// machines.
void registerFirstMachines(BlockRegistry& registry)
{
    // Where only the internal name is passed, the class supplies the rest: Block's constructor has
    // no defaults, so the display name and hardness must come from the kind's own constructor and
    // are changed there, not here.
    registry.registerBlock<Accumulator>("main:accumulator");
    registry.registerBlock<EngineeringTable>("main:engineeringTable");
    registry.registerBlock<Blob>("main:blob");
    registry.registerBlock<Zype>("main:zype");
    registry.registerBlock<Leaves>("main:leaves", "Leaves", "leaves");
    registry.registerBlock<Leaves>("main:mapleLeaves", "Maple Leaves", "mapleLeaves");
    registry.registerBlock<ConstructTable>("main:constructTable");
    registry.registerBlock<Crate>("main:crate");
    // "stonePot" begins with "stone", so the Block constructor gives it the stone sounds before
    // Pot's own constructor body runs. "ironPot" gets nothing from that rule.
    registry.registerBlock<Pot>("main:stonePot", false);
    registry.registerBlock<Pot>("main:ironPot", true);
    registry.registerBlock<FluidBlock>("main:waterBlock", "main:water");
    registry.registerBlock<FluidBlock>("main:oilBlock", "main:oil");
    // One class serves all three barrels. Hardness and tier are separate arguments that nothing
    // here ties together, so a new tier needs both chosen: wooden has 15, steel and lead have 90.
    registry.registerBlock<Barrel>("main:woodenBarrel", "Wooden barrel", 15.0f, BarrelTier::Wooden);
    registry.registerBlock<Barrel>("main:steelBarrel", "Steel barrel", 90.0f, BarrelTier::Steel);
    registry.registerBlock<Barrel>("main:leadBarrel", "Lead barrel", 90.0f, BarrelTier::Lead);
    registry.registerBlock<GrindingBowl>("main:grindingBowl");
    registry.registerBlock<FluidPipe>("main:fluidPipe");
    registry.registerBlock<Wire>("main:copperWire", "Copper wire", "copperWire");
    registry.registerBlock<DataCable>("main:dataCable", "Data cable");
    registry.registerBlock<Pump>("main:pump");
    registry.registerBlock<SteamGenerator>("main:steamGenerator");
    registry.registerBlock<ChemicalReactor>("main:chemicalReactor");
    registry.registerBlock<Torch>("main:torch");
    registry.registerBlock<OilRefinery>("main:oilRefinery");
    registry.registerBlock<CombustionGenerator>("main:combustionGenerator");
    // ItemProcessor is a template over the machine type, so the macerator and the electric furnace
    // are distinct classes that share one block implementation. A change in the template reaches
    // both.
    registry.registerBlock<ItemProcessor<MMacerator>>(
        "main:macerator", "Macerator", "steel", glm::vec3(1.0f, 0.0f, 0.0f), Sound::macerator);
    registry.registerBlock<ItemProcessor<MElectricFurnace>>(
        "main:electricFurnace", "Electric furnace", "tin", glm::vec3(1.0f, 0.0f, 0.0f), Sound::combustion);
}

// The electric lamp, plants, crystals, belts and the later machines, ending with the logic box.
void registerPlantsAndLaterMachines(BlockRegistry& registry)
{
    registry.registerBlock<ElectricLamp>("main:electricLamp");
    registry.registerBlock<TallGrass>("main:tallGrass");
    registry.registerBlock<Mushroom>("main:oysterMushroom", "King Oyster Mushroom", "oyster");
    registry.registerBlock<Mushroom>("main:agaricMushroom", "Fly Agaric Mushroom", "agaric");
    registry.registerBlock<Mushroom>("main:mycenaMushroom", "Mycena Mushroom", "mycena");
    // The plant's block is registered under the name of its seeds. Code that looks it up must ask
    // for "main:wheatSeeds"; a name formed from the class would be unregistered and yield air.
    registry.registerBlock<WheatPlant>("main:wheatSeeds");
    registry.registerBlock<FarmLand>("main:farmland");
    registry.registerBlock<Tulip>("main:tulip").grindsTo("main:yellowDye");
    // The last argument is again an internal name. "main:lapis" is also a block of this catalogue,
    // whereas no block here is called "main:quartz" or "main:emerald".
    registry.registerBlock<Crystal>(
        "main:lapisCrystal", "Lapis Lazuli Crystal", "lapis", glm::vec3(0.0f, 0.0f, 1.0f), "main:lapis");
    registry.registerBlock<Crystal>(
        "main:quartzCrystal", "Quartz Crystal", "quartzCrystal", glm::vec3(1.0f, 0.1f, 1.0f), "main:quartz");
    registry.registerBlock<Crystal>(
        "main:emeraldCrystal", "Emerald Crystal", "emeraldCrystal", glm::vec3(0.0f, 1.0f, 0.0f), "main:emerald");
    registry.registerBlock<IndicatorLights>("main:indicatorLights");
    registry.registerBlock<ConveyorBelt>("main:conveyorBelt");
    registry.registerBlock<BeltMotor>("main:beltMotor");
    registry.registerBlock<ItemExtractor>("main:itemExtractor");
    registry.registerBlock<Dynamo>("main:dynamo");
    registry.registerBlock<MiningRig>("main:miningRig");
    registry.registerBlock<BeltJunction>("main:beltJunction");
    registry.registerBlock<Incinerator>("main:incinerator");
    registry.registerBlock<Chain>("main:chain");
    registry.registerBlock<Door>("main:oakDoor");
    registry.registerBlock<UraniumRefinery>("main:uraniumRefinery");
    registry.registerBlock<Centrifuge>("main:centrifuge");
    registry.registerBlock<NuclearReactor>("main:nuclearReactor");
    registry.registerBlock<Substation>("main:substation");
    registry.registerBlock<SolarPanel>("main:solarPanel");
    registry.registerBlock<BlockPlacer>("main:blockPlacer");
    registry.registerBlock<BlockBreaker>("main:blockBreaker");
    registry.registerBlock<FluidDispenser>("main:fluidDispenser");
    registry.registerBlock<QuartzClock>("main:quartzClock");
    registry.registerBlock<ItemDeployer>("main:itemDeployer");
    // The last place in the kind list. A kind registered after this one leaves the place of every
    // existing kind unchanged, while one inserted earlier shifts all that follow it.
    registry.registerBlock<LogicBox>("main:logicBox");
}
} // namespace

// The calls below join into one list, so swapping two of them moves whole groups. "main:sand", for
// example, comes after air and after the dyed blocks of every colour.
void BlockRegistry::registerAllBlocks()
{
    // The first registration: block number 0 of every new world, and the answer for every name
    // that is not registered.
    registerBlock<AirBlock>("main:air");
    // The order of colorNames is therefore part of the block order too: adding, removing or
    // reordering a colour there moves the kinds registered after it, including all the undyed
    // ones.
    for (const std::string& colour : Dye::colorNames)
        registerDyedBlocks(colour);
    registerGround(*this);
    registerBuildingBlocks(*this);
    registerTrees(*this);
    registerFirstMachines(*this);
    registerPlantsAndLaterMachines(*this);
}

void BlockRegistry::registerDyedBlocks(std::string colour)
{
    // Both tables in Dye must agree. A colour listed in colorNames without an entry here stops the
    // program during registration, before the end iterator could be dereferenced below.
    const auto displayName = Dye::colorDisplayNames.find(colour);
    if (displayName == Dye::colorDisplayNames.end())
        crash(formatString("Dyed blocks asked for the unknown colour '$+'", colour));
    const std::string& display = displayName->second;
    // The key builds the internal and texture names, the display name only the visible text. A key
    // "green" shown as "Green" would give "main:greenBricks", "Green Bricks" and the texture
    // "greenBricks".
    registerBlock<Bricks>(withSlabAndStairs, formatString("main:$+Bricks", colour), formatString("$+ Bricks", display),
        200.0f, formatString("$+Bricks", colour));
    registerBlock<Glass>(withSlabAndStairs, formatString("main:$+Glass", colour), formatString("$+ Glass", display),
        formatString("$+Glass", colour));
    // The invalid icon texture stands where other kinds pass their texture name, because the
    // planks' look comes from the script. Every colour names the same script, so editing it
    // changes all dyed planks. withFallbackScript is not a Block method and must precede
    // withWoodSounds.
    registerBlock<BasicBlock>(withSlabAndStairs, formatString("main:$+Planks", colour),
        formatString("$+ Wooden Planks", display), 90.0f, SpriteBlock::invalidIconTexture)
        .withFallbackScript("dyedPlanks.lua")
        .withWoodSounds();
    // The faces name the plain clay, but the design script paints the dye over them; the icon
    // (and with it the map colour) comes from that painted sprite, not from the grey texture.
    const std::string clay = "clay";
    // std::array deduces its element type from its arguments, so the six faces are std::string
    // only because clay is one; bare literals would give an array of character pointers. wholeCube
    // is spelled out because the icon argument follows it.
    withClaySounds(registerBlock<BasicBlock>(withSlabAndStairs, formatString("main:$+Clay", colour),
        formatString("$+ Clay", display), 30.0f, std::array { clay, clay, clay, clay, clay, clay },
        BasicBlock::wholeCube, SpriteBlock::invalidIconTexture)
                       .digManually(Sound::clay)
                       .withFallbackScript("dyedClay.lua"));
}

} // namespace quarrytide
