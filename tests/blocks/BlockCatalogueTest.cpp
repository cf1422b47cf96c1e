// The block catalogue: its size and order, a sample of kinds with their classes, names and
// hardness, the dyed sets, the sounds the catalogue gives, and loading every kind's collision
// data without any art. What the kinds grind into is checked with the macerator rules.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/BasicBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidBlock.h"
#include "blocks/kinds/Bricks.h"
#include "blocks/kinds/Casing.h"
#include "blocks/kinds/Chain.h"
#include "blocks/kinds/ChemicalReactor.h"
#include "blocks/kinds/Crystal.h"
#include "blocks/kinds/DataCable.h"
#include "blocks/kinds/Dirt.h"
#include "blocks/kinds/FluidPipe.h"
#include "blocks/kinds/Glass.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/MachineBlocks.h"
#include "blocks/kinds/Mushroom.h"
#include "blocks/kinds/Pebble.h"
#include "blocks/kinds/Sapling.h"
#include "blocks/kinds/Wire.h"
#include "foundation/Sound.h"
#include "support/ChildCrash.h"
#include "support/PlainBlock.h"

namespace quarrytide {

namespace {
// Filled once, on first use, and then shared by the tests that only read it. A test that loads
// data or registers kinds of its own builds a separate registry, so that these stay untouched.
const BlockRegistry& catalogue()
{
    static BlockRegistry registry;
    // A static initialised by a lambda runs its body once, however often the function is called;
    // registering a second time would hit the duplicate check.
    static const bool filled = [] {
        registry.registerAllBlocks();
        return true;
    }();
    (void)filled;
    return registry;
}

// An index into this list is the kind's catalogue position, counted from 0 with air first.
std::vector<std::string> namesInOrder()
{
    std::vector<std::string> names;
    catalogue().forEachBlock([&](Block& block) { names.push_back(block.getId()); });
    return names;
}

// Gives names.size() for a name that is not in the list, so a caller has to check the range before
// using the result as an index.
size_t positionOf(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The registry is const, but the block comes back writable. It belongs to the shared catalogue, so
// a test must not change it.
Block& kind(const std::string& name)
{
    EXPECT_TRUE(catalogue().isValidBlock(name)) << name;
    return *catalogue().getBlockByName(name);
}

// The cast also succeeds for classes derived from T, so a match means the kind is a T or something
// built on it.
template <typename T> bool isA(Block& block) { return dynamic_cast<T*>(&block) != nullptr; }

// The ids of the kinds of one class, in forEachBlock order.
template <typename T> std::vector<std::string> idsOfClass()
{
    std::vector<std::string> ids;
    catalogue().forEachBlock([&](Block& block) {
        if (isA<T>(block))
            ids.push_back(block.getId());
    });
    return ids;
}
} // namespace

TEST(BlockCatalogue, HoldsEveryKindOnceInCatalogueOrder)
{
    // The total is 1 air kind, 26 x 12 = 312 dyed kinds and 139 others: 105 listed kinds and the
    // 34 slabs and stairs of 17 of them.
    const std::vector<std::string> names = namesInOrder();
    EXPECT_EQ(names.size(), 452u);
    EXPECT_EQ(catalogue().getTotalBlocks(), 452u);
    // A set drops repeats, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
        (std::vector<std::string> {
            "main:air", "main:blueBricks", "main:blueBricksSlab", "main:blueBricksStairs", "main:blueGlass" }));
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
        (std::vector<std::string> { "main:itemDeployer", "main:logicBox" }));
    // 26 colours of 12 kinds after the air kind; white is the last colour.
    EXPECT_EQ(positionOf(names, "main:sand"), 313u);
    // The dyed kinds fill positions 1 to 312, so white, the last colour, ends at 312. Its twelve
    // kinds therefore start at 301, with the bricks first.
    EXPECT_EQ(names[312], "main:whiteClayStairs");
    EXPECT_EQ(names[301], "main:whiteBricks");
    // The listed kinds keep the table's positions up to the first item processor.
    EXPECT_EQ(positionOf(names, "main:combustionGenerator"), 313u + 70u + 2u * 17u);
    // From here on positions are given relative to a neighbour, so a kind added further up shifts
    // both sides alike and does not upset these checks.
    EXPECT_EQ(positionOf(names, "main:macerator"), positionOf(names, "main:combustionGenerator") + 1);
    EXPECT_EQ(positionOf(names, "main:electricFurnace"), positionOf(names, "main:macerator") + 1);
    EXPECT_EQ(positionOf(names, "main:miningRig"), positionOf(names, "main:dynamo") + 1);
    EXPECT_EQ(positionOf(names, "main:uraniumRefinery"), positionOf(names, "main:oakDoor") + 1);
    EXPECT_EQ(positionOf(names, "main:nuclearReactor"), positionOf(names, "main:centrifuge") + 1);
    EXPECT_EQ(positionOf(names, "main:substation"), positionOf(names, "main:nuclearReactor") + 1);
}

TEST(BlockCatalogue, SlabAndStairsFollowTheirBaseOnlyWhereTheTableSaysSo)
{
    const std::vector<std::string> names = namesInOrder();
    // The first 17 names are all the listed kinds that have a slab and stairs; the last two stand
    // for the 104 dyed ones.
    for (const char* base : { "main:clay", "main:stone", "main:stoneBasalt", "main:stoneMarble", "main:stoneLimestone",
             "main:stoneGranite", "main:planks", "main:bricks", "main:stoneBricks", "main:stoneMarbleBricks",
             "main:stoneBasaltBricks", "main:lapis", "main:ringwoodite", "main:glass", "main:mirror",
             "main:temperedGlass", "main:dirt", "main:blueClay", "main:yellowGreenPlanks" }) {
        const size_t position = positionOf(names, base);
        // Also catches a base that is not in the catalogue, since its position is then
        // names.size(). It is fatal because the next lines read two entries further on.
        ASSERT_LT(position + 2, names.size()) << base;
        EXPECT_EQ(names[position + 1], std::string(base) + "Slab");
        EXPECT_EQ(names[position + 2], std::string(base) + "Stairs");
        auto* const slab = dynamic_cast<Slab*>(&kind(std::string(base) + "Slab"));
        ASSERT_NE(slab, nullptr) << base;
        // The slab must refer to the registered base block itself, so the addresses are compared
        // and not the names.
        EXPECT_EQ(&slab->getBase(), &kind(base));
        EXPECT_EQ(slab->getDisplayName(), kind(base).getDisplayName() + " Slab");
    }
    // Includes plain kinds that have no derived ones, and "main:stoneSlabSlab", which would exist
    // if slabs were derived from slabs.
    for (const char* missing : { "main:sandSlab", "main:ironOreSlab", "main:grassStairs", "main:oakLogSlab",
             "main:pebbleSlab", "main:leavesStairs", "main:stoneSlabSlab" })
        EXPECT_FALSE(catalogue().isValidBlock(missing)) << missing;
    // Two derived kinds for each of 17 listed kinds and 104 dyed ones, nothing else.
    EXPECT_EQ(idsOfClass<Slab>().size(), 121u);
    // 17 listed bases and 26 colours of 4 dyed bases make 17 + 104 = 121, and each base has one of
    // either shape.
    EXPECT_EQ(idsOfClass<Stairs>().size(), 121u);
}

TEST(BlockCatalogue, SampleKindsHaveTheirClassNameAndHardness)
{
    struct Case {
        const char* id;
        // Holds an instance of isA, so each row can name its class although the rows share one
        // type.
        std::function<bool(Block&)> hasClass;
        const char* displayName;
        float hardness;
    };
    // The rows cover listed, dyed and derived kinds. Several show that the display name is not
    // simply the id: "main:diamondOreX" reads "Diamond Ore", and "main:oysterMushroom" reads "King
    // Oyster Mushroom". The white clay slab has the 30 of the dyed clay it is made from.
    const Case cases[] = {
        { "main:air", isA<AirBlock>, "<AIR>", 1.0f },
        { "main:sand", isA<BasicBlock>, "Sand", 30.0f },
        { "main:stoneGranite", isA<BasicBlock>, "Granite", 300.0f },
        { "main:stoneLimestone", isA<BasicBlock>, "Limestone", 100.0f },
        { "main:diamondOreX", isA<BasicBlock>, "Diamond Ore", 800.0f },
        { "main:uraniumOreMantle", isA<BasicBlock>, "Uranium Ore", 400.0f },
        { "main:planks", isA<BasicBlock>, "Wooden planks", 90.0f },
        { "main:stoneMarbleBricks", isA<Bricks>, "Marble bricks", 200.0f },
        { "main:ringwoodite", isA<BasicBlock>, "Ringwoodite", 8000.0f },
        { "main:pebble", isA<Pebble>, "Pebble", 8.0f },
        { "main:glass", isA<Glass>, "Glass", 15.0f },
        { "main:mirror", isA<Glass>, "Mirror", 15.0f },
        { "main:temperedGlass", isA<Glass>, "Tempered Glass", 90.0f },
        { "main:dirt", isA<Dirt>, "Dirt", 90.0f },
        { "main:steelCasing", isA<Casing>, "Steel Casing", 60.0f },
        { "main:cactusLog", isA<LogBlock>, "Cactus", 200.0f },
        { "main:mapleSapling", isA<Sapling>, "Maple Sapling", 30.0f },
        { "main:ironPot", isA<Pot>, "Iron Pot", 60.0f },
        { "main:stonePot", isA<Pot>, "Stone Pot", 60.0f },
        { "main:oilBlock", isA<FluidBlock>, "<FLUID BLOCK>", 0.0f },
        { "main:woodenBarrel", isA<Barrel>, "Wooden barrel", 15.0f },
        { "main:leadBarrel", isA<Barrel>, "Lead barrel", 90.0f },
        { "main:fluidPipe", isA<FluidPipe>, "Fluid pipe", 1.0f },
        { "main:copperWire", isA<Wire>, "Copper wire", 1.0f },
        { "main:dataCable", isA<DataCable>, "Data cable", 1.0f },
        { "main:chemicalReactor", isA<ChemicalReactor>, "Chemical reactor", 60.0f },
        { "main:oysterMushroom", isA<Mushroom>, "King Oyster Mushroom", 1.0f },
        { "main:quartzCrystal", isA<Crystal>, "Quartz Crystal", 500.0f },
        { "main:chain", isA<Chain>, "Chain", 0.5f },
        { "main:constructTable", isA<ConstructTable>, "Construction Table", 15.0f },
        { "main:logicBox", isA<LogicBox>, "Logic Box", 90.0f },
        { "main:blueBricks", isA<Bricks>, "Blue Bricks", 200.0f },
        { "main:blueGlass", isA<Glass>, "Blue Glass", 15.0f },
        { "main:bluePlanks", isA<BasicBlock>, "Blue Wooden Planks", 90.0f },
        { "main:yellowGreenClay", isA<BasicBlock>, "Yellow-green Clay", 30.0f },
        { "main:whiteClaySlab", isA<Slab>, "White Clay Slab", 30.0f },
    };
    for (const Case& c : cases) {
        // The lookup reports an unknown id by name, which tells a missing kind apart from one with
        // wrong data.
        Block& block = kind(c.id);
        EXPECT_TRUE(c.hasClass(block)) << c.id;
        EXPECT_EQ(block.getDisplayName(), c.displayName) << c.id;
        EXPECT_FLOAT_EQ(block.getHardness(), c.hardness) << c.id;
    }
}

TEST(BlockCatalogue, KindsOfOneClassKeepCatalogueOrder)
{
    // Each list is exact, so a new log, mushroom or sapling has to be added here at its catalogue
    // position.
    EXPECT_EQ(idsOfClass<LogBlock>(),
        (std::vector<std::string> {
            "main:oakLog", "main:birchLog", "main:rubberLog", "main:cactusLog", "main:pineLog", "main:mapleLog" }));
    EXPECT_EQ(idsOfClass<Mushroom>(),
        (std::vector<std::string> { "main:oysterMushroom", "main:agaricMushroom", "main:mycenaMushroom" }));
    EXPECT_EQ(idsOfClass<Sapling>(),
        (std::vector<std::string> {
            "main:oakSapling", "main:birchSapling", "main:rubberSapling", "main:cactusSapling", "main:mapleSapling" }));

    // The static_cast is unchecked and relies on the list above having shown that this kind is a
    // LogBlock.
    auto& cactus = static_cast<LogBlock&>(kind("main:cactusLog"));
    EXPECT_EQ(cactus.getSaplingName(), "main:cactusSapling");
    EXPECT_EQ(cactus.getSprites().front().textures[0], "LogSide");
    // An empty name means that the log names no sapling. That holds for rubber although
    // "main:rubberSapling" is in the catalogue, whereas pine has no sapling kind at all.
    EXPECT_EQ(static_cast<LogBlock&>(kind("main:rubberLog")).getSaplingName(), "");
    EXPECT_EQ(static_cast<LogBlock&>(kind("main:pineLog")).getSaplingName(), "");
    EXPECT_FALSE(catalogue().isValidBlock("main:pineSapling"));
    // Compares addresses: the sapling must refer to the shared Tree::cactus object and not to a
    // copy.
    EXPECT_EQ(&static_cast<Sapling&>(kind("main:cactusSapling")).getSculpture(), &Tree::cactus);
    EXPECT_EQ(static_cast<Crystal&>(kind("main:emeraldCrystal")).getDropName(), "main:emerald");
}

TEST(BlockCatalogue, DyedKindsTakeTheirColourFromTheDyeLists)
{
    // Dyed glass has an icon texture of its own, unlike the dyed clay further down.
    EXPECT_EQ(static_cast<SpriteBlock&>(kind("main:blueGlass")).getIconTexture(), "blueGlass");
    // The id joins the two words of the colour and the display name separates them with a hyphen,
    // so the shown name cannot be made by merely capitalising the id.
    EXPECT_EQ(kind("main:yellowGreenBricks").getDisplayName(), "Yellow-green Bricks");
    auto& planks = static_cast<BasicBlock&>(kind("main:redOrangePlanks"));
    EXPECT_EQ(planks.getFallbackScript(), "dyedPlanks.lua");
    // Compared with the plain planks and not with a fixed sound, so the dyed kind must follow if
    // the plain one is given another.
    EXPECT_EQ(planks.getPlacingSound(), kind("main:planks").getPlacingSound());
    auto& clay = static_cast<BasicBlock&>(kind("main:blackClay"));
    EXPECT_EQ(clay.getFallbackScript(), "dyedClay.lua");
    EXPECT_TRUE(clay.canManuallyDig());
    EXPECT_EQ(&clay.getManualDiggingSound(), &Sound::clay);
    EXPECT_EQ(clay.getBreakingSound(), &Sound::clay);
    EXPECT_EQ(clay.getFootstepSounds(), kind("main:clay").getFootstepSounds());
    // The faces name the plain clay for the design script to paint over; the icon and the map
    // colour come from the painted sprite, so they show the dye.
    EXPECT_EQ(clay.getIconTexture(), SpriteBlock::invalidIconTexture);
    EXPECT_EQ(clay.getSprites().front().textures.front(), "clay");
    // The plain kind does name its texture as icon, which shows that the missing icon above
    // belongs to the dyed kind and not to clay in general.
    EXPECT_EQ(static_cast<SpriteBlock&>(kind("main:clay")).getIconTexture(), "clay");
}

TEST(BlockCatalogue, SoundsAndDiggingByHand)
{
    Block& copperOre = kind("main:stoneCopperOre");
    Block& tinOre = kind("main:stoneTinOre");
    // Two ores are compared with each other, so the check holds whichever sound they share, as
    // long as it is the same one.
    EXPECT_EQ(copperOre.getBreakingSound(), tinOre.getBreakingSound());
    EXPECT_EQ(copperOre.getPlacingSound(), tinOre.getPlacingSound());
    EXPECT_EQ(copperOre.getFootstepSounds(), kind("main:stone").getFootstepSounds());
    // Without this, the comparison above would also pass if both footstep lists were empty.
    EXPECT_FALSE(copperOre.getFootstepSounds().empty());

    // Being diggable by hand and having a digging sound are separate properties: these kinds allow
    // the digging but give the NONE sound.
    for (const char* silent : { "main:pebble", "main:burntChemicalReactor" }) {
        Block& block = kind(silent);
        EXPECT_TRUE(block.canManuallyDig()) << silent;
        EXPECT_TRUE(block.getManualDiggingSound().isNone()) << silent;
    }
    EXPECT_EQ(&kind("main:sand").getManualDiggingSound(), &Sound::dirtDigging);
    // The opposite case, a kind that cannot be dug by hand.
    EXPECT_FALSE(kind("main:stone").canManuallyDig());
}

TEST(BlockCatalogue, ServerLoadingGivesEveryKindItsBoxesWithoutArt)
{
    // A registry of its own, because loading writes into the blocks and the shared catalogue must
    // stay unloaded for the other tests.
    BlockRegistry registry;
    registry.registerAllBlocks();
    // Has to follow the registration, since it works on the kinds already in the registry.
    registry.loadBoxesOnServer();
    for (const char* name : { "main:stone", "main:blueGlass", "main:stoneSlab", "main:oakLog" }) {
        auto& block = static_cast<SpriteBlock&>(*registry.getBlockByName(name));
        // There is one set of boxes for each sprite, so a state's index is valid in both lists.
        // The sample takes a plain cube, a dyed kind, a slab and a log.
        EXPECT_EQ(block.getStateCollisionBoxes().size(), block.getSprites().size()) << name;
    }
    auto& casing = static_cast<SpriteBlock&>(*registry.getBlockByName("main:tinCasing"));
    // A casing has many states, and each needs its own sprite id even when no art is loaded.
    EXPECT_EQ(casing.getSpriteIds().size(), Casing::stateCount);
}

TEST(BlockCatalogue, AnIdRegisteredBeforeTheCatalogueStopsStartUpNamingIt)
{
    // Runs in a child because a duplicate id ends the process. The plain block takes the id first,
    // so the clash arises inside registerAllBlocks when the catalogue reaches its own torch.
    const ChildCrash result = runInChildExpectingCrash([] {
        BlockRegistry registry;
        registry.registerBlock<PlainBlock>("main:torch", 1.0f);
        registry.registerAllBlocks();
    });
    EXPECT_TRUE(result.aborted);
    // The message has to name the id, or whoever added the clashing block would not know which one
    // to change.
    EXPECT_NE(result.log.find("Block 'main:torch' is registered twice"), std::string::npos) << result.log;
}

} // namespace quarrytide
