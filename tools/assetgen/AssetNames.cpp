/*
 * Holds the catalogue of asset names, partly as fixed tables and partly as lists built on demand.
 * The sound list is expanded from the engine's macro, and registeredTextures fills registries of
 * its own and collects the texture names their blocks and fluids mention. blockTextures joins
 * those names to a hand-written list and to names composed from the wood, dye and fluid tables.
 * Nothing is cached, so each call builds its list anew, and blockTextures registers all blocks and
 * fluids again on every call.
 */
#include "AssetNames.h"

#include <set>
#include <utility>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "blocks/SpriteBlock.h"
#include "foundation/Sound.h"

namespace quarrytide::assetnames {

// The length is part of the type and is repeated in the header, so adding or removing a name means
// changing the number in both places. A name too many does not compile, but one too few does: the
// array then ends in an empty name.
const std::array<std::string_view, 193> materials { {
    "crosshair",
    "cursor",
    "stick",
    "chisel",
    "brick",
    "basicAxe",
    "stoneAxe",
    "stonePickaxe",
    "progress",
    "flameStatus",
    "potTemperature",
    "ironPickaxe",
    "ironAxe",
    "ironIngot",
    "copperIngot",
    "leadIngot",
    "tinIngot",
    "silverIngot",
    "nickelIngot",
    "goldIngot",
    "steelIngot",
    "brassIngot",
    "bronzeIngot",
    "siliconIngot",
    "ironDust",
    "copperDust",
    "leadDust",
    "tinDust",
    "silverDust",
    "nickelDust",
    "goldDust",
    "steelDust",
    "brassDust",
    "bronzeDust",
    "uraniumDust",
    "siliconDust",
    "blueDye",
    "brownDye",
    "blackDye",
    "darkBrownDye",
    "cyanDye",
    "greenDye",
    "limeDye",
    "darkGreenDye",
    "yellowGreenDye",
    "magentaDye",
    "yellowDye",
    "redDye",
    "lightRedDye",
    "coralDye",
    "orangeDye",
    "darkYellowDye",
    "lightYellowDye",
    "tealDye",
    "darkBlueDye",
    "violetDye",
    "purpleDye",
    "darkPinkDye",
    "pinkDye",
    "redOrangeDye",
    "darkRedDye",
    "whiteDye",
    "bronzePickaxe",
    "bronzeAxe",
    "capsuleSmallTin",
    "capsuleLargeTin",
    "capsuleSmallLead",
    "capsuleLargeLead",
    "charcoal",
    "coal",
    "screwdriver",
    "battery",
    "chargedBattery",
    "downArrow",
    "switchUI",
    "chemicalReactorChamberIcon",
    "recipeBookIcon",
    "coil",
    "infoIcon",
    "steelPickaxe",
    "steelAxe",
    "diamond",
    "diamondPickaxe",
    "diamondAxe",
    "engineeringTableIcon",
    "distiller",
    "speedUpgrade",
    "efficiencyUpgrade",
    "electricDrill",
    "rake",
    "wheat",
    "rightArrow",
    "singleplayer",
    "multiplayer",
    "settings",
    "exitIcon",
    "random",
    "cheatBattery",
    "waterCheatCapsule",
    "oilCheatCapsule",
    "petrolCheatCapsule",
    "refuCheatCapsule",
    "plutoniumCheatCapsule",
    "trash",
    "create",
    "clone",
    "quarrytideAvatar",
    "blobAvatar",
    "zypeAvatar",
    "frogAvatar",
    "tovikAvatar",
    "lumbrelAvatar",
    "diamondAvatar",
    "maceratorAvatar",
    "alert",
    "badAvatar",
    "rubberTreeSap",
    "rubber",
    "quartz",
    "none",
    "redChannel",
    "greenChannel",
    "blueChannel",
    "magentaChannel",
    "dataInputs",
    "dataOutputs",
    "wireActivated",
    "wireDeactivated",
    "steelClaws",
    "filterIcon",
    "filterRemove",
    "tinCopperBundle",
    "brassCopperBundle",
    "emerald",
    "laser",
    "outputBeltDefault",
    "outputBeltNeg",
    "outputBeltPos",
    "statsIcon",
    "moveUp",
    "moveDown",
    "graphicsSettings",
    "audioSettings",
    "pingError",
    "ping1",
    "ping2",
    "ping3",
    "ping4",
    "dropdown",
    "achievementsTab",
    "pebble",
    "stoneAgeIcon",
    "treeIcon",
    "copperOreIcon",
    "tinOreIcon",
    "stonePotIconTodo",
    "stonePotIconDone",
    "nuclearReactorChamberIcon",
    "cheatCoolant",
    "heatSink",
    "uraniumFissionCell",
    "tempCelsius",
    "tempFahrenheit",
    "tempKelvin",
    "turbine",
    "alternator",
    "fan1",
    "blackHoleBattery",
    "siliconSheet",
    "keyBindings",
    "scancodePicker",
    "edit",
    "reset",
    "worldBasics",
    "worldAdvanced",
    "cheatFertilizer",
    "quartzFork",
    "spawnPoint",
    "paperSheet",
    "compass",
    "carvedMap",
    "paperMap",
    "cheatMap",
    "jetpack",
    "woodPulp",
    "mapPin",
    "mapPanTool",
    "textCursor",
    "accept",
    "mushroomLeather",
    "runningShoes",
    "plutoniumCaptureCell",
    "plutoniumFissionCell",
} };

// The engine's macro applies the macro it is handed to each of its sounds, so a sound added there
// appears here without an edit.
std::vector<std::string> sounds()
{
    std::vector<std::string> names;
// The # operator turns the identifier into a string literal, so the asset's name is spelled
// exactly like the identifier in the engine's list.
#define QUARRYTIDE_SOUND_NAME(identifier) names.emplace_back(#identifier);
    QUARRYTIDE_NAMED_SOUNDS(QUARRYTIDE_SOUND_NAME)
#undef QUARRYTIDE_SOUND_NAME
    return names;
}

const std::array<std::string_view, 15> sprites { {
    "player",
    "blockSelectorEnabled",
    "blockSelectorDisabled",
    "cracks1",
    "cracks2",
    "cracks3",
    "cracks4",
    "cracks5",
    "cracks6",
    "cracks7",
    "miningRigAxelX",
    "miningRigAxelY",
    "miningRigJoint",
    "miningRigPipe",
    "miningRigLaser",
} };

const std::array<std::string_view, 2> cubemaps { { "sky", "sunmap" } };
// These entries carry their file extension, unlike the other tables here, which hold bare names.
const std::array<std::string_view, 6> cubeFaces { {
    "right.jpg",
    "left.jpg",
    "top.jpg",
    "bottom.jpg",
    "front.jpg",
    "back.jpg",
} };
const std::array<std::string_view, 2> animations { { "logo", "pinging" } };

// Used as prefixes: blockTextures makes "tealBricks" and "tealGlass" from "teal". The materials
// table spells the same colours out with "Dye" at the end, so a new colour has to be entered there
// as well.
const std::array<std::string_view, 26> dyeColours { {
    "blue",
    "brown",
    "black",
    "darkBrown",
    "cyan",
    "green",
    "lime",
    "darkGreen",
    "yellowGreen",
    "magenta",
    "yellow",
    "red",
    "lightRed",
    "coral",
    "orange",
    "darkYellow",
    "lightYellow",
    "teal",
    "darkBlue",
    "violet",
    "purple",
    "darkPink",
    "pink",
    "redOrange",
    "darkRed",
    "white",
} };

// The folder is already part of each name, so blockTextures takes them over unchanged.
const std::array<std::string_view, 5> fluidTextures { {
    "fluid/water",
    "fluid/oil",
    "fluid/petrol",
    "fluid/refu",
    "fluid/plutonium",
} };

// Walks every registered block and fluid and gathers names into a set, which drops repeats and
// leaves them sorted whatever order the registries are visited in.
std::vector<std::string> registeredTextures()
{
    std::set<std::string> names;
    // An empty name and the invalid-icon marker both stand for "no texture"; letting either
    // through would put a file that nobody needs on the generator's list.
    const auto add = [&names](const std::string& name) {
        if (!name.empty() && name != SpriteBlock::invalidIconTexture)
            names.insert(name);
    };
    // Registries of our own, so the engine's global ones stay untouched.
    BlockRegistry blocks;
    blocks.registerAllBlocks();
    blocks.forEachBlock([&add](Block& block) {
        // Only sprite blocks have the icon and sprite accessors used below; other kinds of block
        // add no names.
        const auto* spriteBlock = dynamic_cast<const SpriteBlock*>(&block);
        if (!spriteBlock)
            return;
        add(spriteBlock->getIconTexture());
        // A block can have several sprites, each with face textures of its own, so all of them are
        // visited and not just the first.
        for (const SpriteBlock::Sprite& sprite : spriteBlock->getSprites()) {
            for (const std::string& texture : sprite.textures)
                add(texture);
            // Boxes within a sprite can name further textures. Only those names matter here; the
            // box itself is not used.
            for (const auto& [box, textures] : sprite.boxTextures) {
                for (const std::string& texture : textures)
                    add(texture);
            }
        }
    });
    FluidRegistry fluids;
    fluids.registerAllFluids();
    // A fluid has a single texture, which passes through the same filter as the block textures.
    fluids.forEachFluid([&add](Fluid* fluid) { add(fluid->texture); });
    return { names.begin(), names.end() };
}

// The parts may overlap, for instance a listed texture that a registered block names too, so
// duplicates are allowed while collecting and removed once at the end.
std::vector<std::string> blockTextures()
{
    std::vector<std::string> names {
        "stone",
        "basalt",
        "marble",
        "limestone",
        "granite",
        "lapis",
        "ringwoodite",
        "sand",
        "clay",
        "dirt",
        "planks",
        "grass/side",
        "grass/top",
        "ore/copper",
        "ore/iron",
        "ore/lead",
        "ore/tin",
        "ore/silver",
        "ore/uranium",
        "ore/nickel",
        "ore/diamond",
        "ore/gold",
        "ore/coal",
        "ore/silicon",
        "bricks",
        "stoneBricks",
        "marbleBricks",
        "basaltBricks",
        "glass",
        "mirror",
        "temperedGlass",
        "leaves",
        "mapleLeaves",
        "quartzCrystal",
        "emeraldCrystal",
        "copperWire",
        "fluidPipe",
        "chemicalReactor/burnt",
        "accumulator/input",
        "accumulator/output",
        "beltJunction/data",
        "beltJunction/icon",
        "beltJunction/input",
        "beltJunction/outputDefault",
        "beltJunction/outputNeg",
        "beltJunction/outputPos",
        "blockPlacer/bottom",
        "blockPlacer/icon",
        "blockPlacer/placing",
        "blockPlacer/side",
        "blockPlacer/top",
        "casing/tin/blank",
        "casing/tin/data",
        "combustionGenerator/front",
        "combustionGenerator/frontOn",
        "combustionGenerator/output",
        "combustionGenerator/side",
        "combustionGenerator/top",
        "dynamo/bottom",
        "dynamo/icon",
        "dynamo/side",
        "electricLamp/off/white",
        "engineeringTable/bottom",
        "engineeringTable/electricInput",
        "engineeringTable/side",
        "engineeringTable/top",
        "incinerator/bottom",
        "incinerator/icon",
        "incinerator/side",
        "incinerator/top",
        "indicatorLights/state15",
        "itemExtractor/data",
        "itemExtractor/electricInput",
        "itemExtractor/output",
        "itemExtractor/side",
        "logicBox/dataInput",
        "logicBox/dataOutput",
        "logicBox/side",
        "oilRefinery/electricInput",
        "oilRefinery/input",
        "oilRefinery/output",
        "oilRefinery/side",
        "oilRefinery/top",
        "pump/electricInput",
        "pump/input",
        "pump/output",
        "pump/side",
        "quartzClock/bottom",
        "quartzClock/dataOutput",
        "quartzClock/side",
        "quartzClock/top",
        "steamGenerator/front",
        "steamGenerator/frontOn",
        "steamGenerator/output",
        "steamGenerator/top",
        "electricLamp/on/white",
    };
    // The empty entry is deliberate: it gives the plain names "LogSide" and "LogTopBottom", beside
    // "oakLogSide" and the others.
    for (std::string_view wood : { "oak", "birch", "rubber", "", "pine", "maple" }) {
        names.push_back(std::string(wood) + "LogSide");
        names.push_back(std::string(wood) + "LogTopBottom");
    }
    // Adds two names for each of the 26 colours, 52 in all. The undyed "bricks" and "glass" are
    // separate entries in the list above.
    for (std::string_view colour : dyeColours) {
        names.push_back(std::string(colour) + "Bricks");
        names.push_back(std::string(colour) + "Glass");
    }
    // emplace_back is needed because a string_view does not convert to std::string implicitly;
    // push_back would not compile.
    for (std::string_view fluid : fluidTextures)
        names.emplace_back(fluid);
    // The loop keeps the returned temporary vector alive until it ends, and nothing else refers to
    // it, so its strings can be moved out.
    for (std::string& registered : registeredTextures())
        names.push_back(std::move(registered));
    // Sorted and each once: the order of the files does not depend on the engine's hash maps.
    const std::set<std::string> unique(names.begin(), names.end());
    return { unique.begin(), unique.end() };
}

} // namespace quarrytide::assetnames
