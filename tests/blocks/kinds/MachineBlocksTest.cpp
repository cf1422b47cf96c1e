// The machine block kinds in a real local world: their identity, placement, screwdriver turns,
// uses and panels, harvests, light and sound, and sprite states.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/MachineBlockFixture.h"
#include "blocks/kinds/ParticleEffects.h"

namespace quarrytide {

using namespace machineBlockTest;

namespace {
// The sound sets a row of the kinds table can expect. The last one keeps the glass footsteps but
// takes the metal placing and breaking sounds.
enum class Sounds { none, wood, metal, stone, glass, glassPlacedAsMetal };

// A kind with nothing but the sound set, to compare the kinds' sounds with.
struct SoundReference {
    // Sounds are compared by address, so a kind matches when it refers to the very same Sound
    // objects as the reference.
    Sound* placing;
    Sound* breaking;
    std::vector<Sound*> footsteps;
};

// The reference has the kind's name, since a name can bring sounds of its own, and its base.
SoundReference soundsOf(const std::string& name, bool basic, Sounds set)
{
    std::unique_ptr<Block> made;
    // The base is chosen to match the kind's, so that any sounds the base class sets by itself are
    // in the reference too and don't count as a difference.
    if (basic)
        made = std::make_unique<BasicBlock>(name, name, 1.0f, "reference");
    else
        made = std::make_unique<PlainBlock>(name, 1.0f);
    Block& reference = *made;
    switch (set) {
    case Sounds::none:
        // Nothing is added, so the reference keeps just what its name and base give it. The
        // grinding bowl is compared this way.
        break;
    case Sounds::wood:
        reference.withWoodSounds();
        break;
    case Sounds::metal:
        reference.withMetalSounds();
        break;
    case Sounds::stone:
        reference.withStoneSounds();
        break;
    case Sounds::glass:
        reference.withGlassSounds();
        break;
    case Sounds::glassPlacedAsMetal:
        // The two metal sounds are set after the glass set, so that they replace its choices for
        // placing and breaking. In the other order the glass set could overwrite them.
        reference.withGlassSounds().withPlacingSound(Sound::placingMetal).withBreakingSound(Sound::breakingMetal);
        break;
    }
    // The reference block is destroyed on return. The result stays valid because it holds pointers
    // to the sounds and its own vector of footsteps, and nothing that belongs to the block.
    return { reference.getPlacingSound(), reference.getBreakingSound(), reference.getFootstepSounds() };
}

// Tells from the block's type which machine it makes, without a world or a placed machine: the
// cast succeeds when the block derives from the mixin for exactly M.
template <typename M> bool creates(Block& block) { return dynamic_cast<MachineBlockMixin<M>*>(&block) != nullptr; }

// For a kind with no machine at all, such as the construction table: it must lack the interface
// itself, not just one particular mixin.
bool createsNothing(Block& block) { return dynamic_cast<IMachineBlock*>(&block) == nullptr; }

std::vector<std::string> stateNames(const std::vector<SpriteBlock::Sprite>& sprites)
{
    std::vector<std::string> names;
    for (const SpriteBlock::Sprite& sprite : sprites)
        names.push_back(sprite.name);
    return names;
}

using MachineKindsInWorld = MachineBlockFixture;
} // namespace

TEST(MachineBlockKinds, EachKindHasItsNameHardnessBaseSoundsAndMachine)
{
    // These plain tests have no fixture whose base class registers the kinds, so they do it
    // themselves. Repeated calls do nothing, whichever test runs first.
    registerMachineBlockKinds();
    struct Case {
        const char* name;
        const char* displayName;
        float hardness;
        bool basic;
        Sounds sounds;
        // Holds either an instance of creates or createsNothing, so that a row can name its
        // machine type although the loop handles all rows alike.
        std::function<bool(Block&)> machine;
    };
    const Case cases[] = {
        { "main:accumulator", "Accumulator", 30, false, Sounds::metal, creates<MAccumulator> },
        { "main:woodenBarrel", "Wooden barrel", 15, false, Sounds::wood, creates<MBarrel> },
        { "main:steelBarrel", "Steel barrel", 90, false, Sounds::metal, creates<MBarrel> },
        { "main:leadBarrel", "Lead barrel", 90, false, Sounds::metal, creates<MBarrel> },
        { "main:constructTable", "Construction Table", 15, true, Sounds::wood, createsNothing },
        { "main:crate", "Crate", 90, true, Sounds::wood, creates<MCrate> },
        { "main:grindingBowl", "Grinding bowl", 60, true, Sounds::none, creates<MGrindingBowl> },
        { "main:incinerator", "Incinerator", 90, true, Sounds::metal, creates<MIncinerator> },
        { "main:blockBreaker", "Block Breaker", 60, false, Sounds::metal, creates<MBlockBreaker> },
        { "main:blockPlacer", "Block Placer", 60, false, Sounds::metal, creates<MBlockPlacer> },
        { "main:combustionGenerator", "Combustion generator", 90, false, Sounds::metal, creates<MCombustionGenerator> },
        { "main:dynamo", "Dynamo", 60, false, Sounds::metal, creates<MDynamo> },
        { "main:electricLamp", "Electric Lamp", 15, false, Sounds::glass, creates<MElectricLamp> },
        { "main:engineeringTable", "Engineering Table", 90, false, Sounds::metal, creates<MEngineeringTable> },
        { "main:fluidDispenser", "Fluid Dispenser", 60, false, Sounds::metal, creates<MFluidDispenser> },
        { "main:indicatorLights", "Indicator Lights", 60, false, Sounds::metal, creates<MIndicatorLights> },
        { "main:itemDeployer", "Item Deployer", 90, false, Sounds::metal, creates<MItemDeployer> },
        { "main:logicBox", "Logic Box", 90, false, Sounds::metal, creates<MLogicBox> },
        { "main:oilRefinery", "Oil Refinery", 30, false, Sounds::metal, creates<MOilRefinery> },
        { "main:stonePot", "Stone Pot", 60, false, Sounds::stone, creates<MPot> },
        { "main:ironPot", "Iron Pot", 60, false, Sounds::metal, creates<MPot> },
        { "main:pump", "Pump", 90, false, Sounds::metal, creates<MPump> },
        { "main:quartzClock", "Quartz Clock", 90, false, Sounds::metal, creates<MQuartzClock> },
        { "main:solarPanel", "Solar Panel", 30, false, Sounds::glassPlacedAsMetal, creates<MSolarPanel> },
        { "main:steamGenerator", "Steam generator", 90, false, Sounds::stone, creates<MSteamGenerator> },
    };
    // Catches a row lost or added by accident, which the loop alone would not notice.
    ASSERT_EQ(std::size(cases), 25u);
    for (const Case& test : cases) {
        Block& block = *blockRegistry.getBlockByName(test.name);
        // Stops the test here if the lookup gave another block, since the checks below would then
        // be about the wrong kind.
        ASSERT_EQ(block.getId(), test.name);
        EXPECT_EQ(block.getDisplayName(), test.displayName) << test.name;
        EXPECT_EQ(block.getHardness(), test.hardness) << test.name;
        EXPECT_EQ(dynamic_cast<BasicBlock*>(&block) != nullptr, test.basic) << test.name;
        EXPECT_NE(dynamic_cast<SpriteBlock*>(&block), nullptr) << test.name;
        // Built afresh for each row, because the name, the base and the set all affect the sounds
        // to expect.
        const SoundReference sounds = soundsOf(test.name, test.basic, test.sounds);
        EXPECT_EQ(block.getPlacingSound(), sounds.placing) << test.name;
        EXPECT_EQ(block.getBreakingSound(), sounds.breaking) << test.name;
        EXPECT_EQ(block.getFootstepSounds(), sounds.footsteps) << test.name;
        EXPECT_TRUE(test.machine(block)) << test.name;
        EXPECT_TRUE(block.canManuallyDig()) << test.name;
    }
    // All three barrels create an MBarrel, so the table can't tell their tiers apart; the same
    // goes for the two pots and their iron flag.
    EXPECT_EQ(dynamic_cast<Barrel&>(kind("main:leadBarrel")).getBarrelTier(), BarrelTier::Lead);
    EXPECT_TRUE(dynamic_cast<Pot&>(kind("main:ironPot")).iron);
}

TEST_F(MachineKindsInWorld, PlacementTakesTheActorsFacingOrTheSupportedSide)
{
    FacingActor east(Side::East);
    // Starts at a value that neither kind should choose, so the 0 below proves that canPlace wrote
    // it.
    uint8_t chosen = 9;
    ASSERT_TRUE(kind("main:accumulator").canPlace(*world, east, cell, Side::West, chosen));
    // State 0 of the accumulator is inputWest, so for an actor facing east the input is on the
    // side towards the actor. The block breaker gets 1 from the same actor and side: each kind
    // maps the facing in its own way.
    EXPECT_EQ(chosen, 0);
    ASSERT_TRUE(kind("main:blockBreaker").canPlace(*world, east, cell, Side::West, chosen));
    EXPECT_EQ(chosen, 1);

    // A player's placement hands the clicked face's opposite to canPlace.
    const glm::ivec3 floor = cell - glm::ivec3(0, 0, 1);
    place(floor, "main:testStone", 0);
    // Two dispensers, one for each of the two placements below.
    hold(kind("main:fluidDispenser").toItemStack(2));
    use(floor, Side::Top);
    ASSERT_EQ(nameAt(cell), "main:fluidDispenser");
    // Clicking the floor's top face gives the bottom as the supported side, and the meta is 5.
    // Further down, clicking a stone's west face gives the east side, and the meta is 0. The
    // player is the same in both, so the support decides.
    EXPECT_EQ(meta(cell), 5);
    const glm::ivec3 west = cell + glm::ivec3(3, 0, 0);
    place(west + glm::ivec3(1, 0, 0), "main:testStone", 0);
    use(west + glm::ivec3(1, 0, 0), Side::West);
    ASSERT_EQ(nameAt(west), "main:fluidDispenser");
    EXPECT_EQ(meta(west), 0);

    place(cell + glm::ivec3(0, 3, 0), "main:electricLamp", 0);
    // Placed with meta 0, the lamp changes it to 7 itself: the white colour, unlit.
    EXPECT_EQ(meta(cell + glm::ivec3(0, 3, 0)), 7);
}

TEST_F(MachineKindsInWorld, TheScrewdriverTurnsByEachKindsRule)
{
    // The meta before and after one use with the screwdriver. The rows pick wrap-arounds and flag
    // bits. The accumulator's six states wrap from 5 to 0. The combustion generator turns its low
    // two bits and keeps the 4, so 7 becomes 4, while the refinery's 7 becomes 0. The lamp steps
    // through colours 1 to 7 and keeps its lit bit 8, so 15 becomes 9. The item deployer flips 32,
    // so 6 becomes 38 and then 6 again.
    struct Case {
        const char* name;
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {
        { "main:accumulator", 5, 0 },
        { "main:accumulator", 3, 4 },
        { "main:combustionGenerator", 7, 4 },
        { "main:steamGenerator", 6, 7 },
        { "main:blockPlacer", 3, 0 },
        { "main:oilRefinery", 2, 3 },
        { "main:oilRefinery", 7, 0 },
        { "main:electricLamp", 15, 9 },
        { "main:electricLamp", 0, 1 },
        { "main:itemDeployer", 6, 38 },
        { "main:itemDeployer", 38, 6 },
        { "main:fluidDispenser", 5, 0 },
        { "main:quartzClock", 3, 0 },
        // Kinds without a rule leave the meta alone.
        { "main:woodenBarrel", 0, 0 },
        { "main:stonePot", 2, 2 },
        { "main:blockBreaker", 22, 22 },
    };
    holdScrewdriver();
    for (const Case& test : cases) {
        // The starting meta has to be written past onPlaced: a lamp placed in the ordinary way
        // with 0 would already stand at 7 before the turn.
        placeWithMeta(cell, test.name, test.before);
        use(cell);
        EXPECT_EQ(meta(cell), test.after) << test.name << " from " << int(test.before);
    }
}

TEST_F(MachineKindsInWorld, EveryDynamoUseRechargesAndTurnsTheCrank)
{
    place(cell, "main:dynamo", 0);
    MDynamo& dynamo = machineAt<MDynamo>(cell);
    const uint8_t expected[] = { 1, 2, 3, 0 };
    // Alternates between a screwdriver and a stone block to show that the held item makes no
    // difference: both recharge the dynamo and move the crank one step, from 3 back to 0.
    for (size_t turn = 0; turn < std::size(expected); ++turn) {
        if (turn % 2 == 0)
            holdScrewdriver();
        else
            hold(stoneBlocks(1));
        // Takes out all the energy, so that the full charge found after the use must come from
        // that use and not from the turn before.
        ASSERT_TRUE(electric(dynamo).tryConsume(electric(dynamo).getEnergy()));
        use(cell);
        EXPECT_EQ(dynamo.getEnergy(), MDynamo::capacity);
        EXPECT_EQ(meta(cell), expected[turn]);
    }
}

TEST_F(MachineKindsInWorld, SomeKindsIgnoreTheHeldBlockAndOthersPlaceIt)
{
    const glm::ivec3 above = cell + glm::ivec3(0, 0, 1);
    for (const char* name : { "main:blockBreaker", "main:blockPlacer", "main:fluidDispenser" }) {
        place(cell, name, 0);
        // A fresh block for each kind, so the count of 1 checked below shows that this use did not
        // spend it.
        hold(stoneBlocks(1));
        use(cell, Side::Top);
        EXPECT_EQ(nameAt(above), "main:air") << name;
        EXPECT_EQ(player().holdingStack().count, 1) << name;
    }
    for (const char* name : { "main:incinerator", "main:indicatorLights", "main:solarPanel" }) {
        // The kind before left its stone here. Without clearing, the name check could pass on that
        // old block.
        clear(above);
        place(cell, name, 0);
        hold(stoneBlocks(1));
        use(cell, Side::Top);
        EXPECT_EQ(nameAt(above), "main:testStone") << name;
    }
}

TEST_F(MachineKindsInWorld, PanelsOpenUnderTheirNamesAndOnlyOneAtATime)
{
    // Both pots open a PotController, so the panel's type can't tell them apart. The names noted
    // by the registered factories can.
    const struct {
        const char* kind;
        const char* panel;
    } cases[] = {
        { "main:stonePot", "main:StonePotController" },
        { "main:ironPot", "main:IronPotController" },
        { "main:constructTable", "main:ConstructionTableController" },
        { "main:accumulator", "main:AccumulatorController" },
    };
    // A placeable block in hand, to show that these kinds open their panel instead of letting the
    // block be placed.
    hold(stoneBlocks(1));
    for (const auto& test : cases) {
        place(cell, test.kind, 0);
        use(cell);
        ASSERT_FALSE(openedPanels.empty()) << test.kind;
        EXPECT_EQ(openedPanels.back(), test.panel);
        ASSERT_NE(player().getController(), nullptr);
        // An open panel keeps the next one from opening, so each has to be closed before the loop
        // goes on.
        player().disconnectController();
    }
    // The fixture's constructor empties the list, so an equal count means that each use opened one
    // panel and no more.
    EXPECT_EQ(openedPanels.size(), std::size(cases));

    place(cell, "main:constructTable", 0);
    use(cell);
    auto* const crafting = dynamic_cast<InventoryController*>(player().getController());
    ASSERT_NE(crafting, nullptr);
    // The controller class is named for the inventory in general; the level is what makes this one
    // the construction table's.
    EXPECT_EQ(crafting->getLevel(), ItemRecipe::Level::ConstructionTable);

    // With the crafting panel open, a pot's use opens nothing.
    place(cell + glm::ivec3(2, 0, 0), "main:ironPot", 0);
    use(cell + glm::ivec3(2, 0, 0));
    EXPECT_EQ(openedPanels.back(), "main:ConstructionTableController");
    // The same pointer shows that the first panel was kept, not closed and replaced by another of
    // its type.
    EXPECT_EQ(player().getController(), crafting);
    player().disconnectController();

    // A machine panel keeps the machine it was opened for.
    place(cell, "main:woodenBarrel", 0);
    use(cell);
    auto* const barrel = dynamic_cast<BarrelController*>(player().getController());
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->getMachine(), world->getMachine(cell));
    EXPECT_EQ(barrel->getMachinePos(), cell);
}

TEST_F(MachineKindsInWorld, HarvestsTakeWhatTheMachineHolds)
{
    MCrate& crate = placeMachine<MCrate>(cell, "main:crate");
    // Slots 0 and 5 are filled and those between stay empty. The drops are the crate and two
    // stacks, in slot order, so empty slots add nothing.
    crate.setStackInSlot(0, pebbles(3));
    crate.setStackInSlot(5, stoneItems(2));
    std::vector<ItemStack> drops;
    kind("main:crate").getHarvestedStacks(*world, cell, drops);
    ASSERT_EQ(drops.size(), 3u);
    // The block is read out of the stack through its BlockItem, which shows that the kind dropped
    // itself and not just some block.
    EXPECT_EQ(dynamic_cast<BlockItem*>(drops[0].item)->getBlockInStack(drops[0]), &kind("main:crate"));
    EXPECT_EQ(drops[1].item, &pebble());
    EXPECT_EQ(drops[1].count, 3);
    EXPECT_EQ(drops[2].item->getId(), "main:testStoneItem");
    // Taken, not copied: the world finds nothing more to drop when the machine goes.
    EXPECT_TRUE(crate.getStackInSlot(0).isEmpty());
    EXPECT_TRUE(crate.getStackInSlot(5).isEmpty());

    // The clock's one slot comes out with it.
    MQuartzClock& clock = placeMachine<MQuartzClock>(cell, "main:quartzClock");
    clock.setStackInSlot(0, pebbles(1));
    // getHarvestedStacks appends to the vector it is given, so the crate's drops must go before
    // the clock's are counted.
    drops.clear();
    kind("main:quartzClock").getHarvestedStacks(*world, cell, drops);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(dynamic_cast<BlockItem*>(drops[0].item)->getBlockInStack(drops[0]), &kind("main:quartzClock"));
    EXPECT_EQ(drops[1].item, &pebble());
    EXPECT_TRUE(clock.getStackInSlot(0).isEmpty());

    place(cell, "main:incinerator", 0);
    drops.clear();
    kind("main:incinerator").getHarvestedStacks(*world, cell, drops);
    // A machine that holds nothing yields just its own block, with no empty stacks after it.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(dynamic_cast<BlockItem*>(drops[0].item)->getBlockInStack(drops[0]), &kind("main:incinerator"));
}

TEST(MachineBlockKinds, LightSoundAndEffectsFollowTheMeta)
{
    registerMachineBlockKinds();
    Block& combustion = kind("main:combustionGenerator");
    // Meta 6 is 4 for running plus orientation 2. Meta 2 below is the same orientation idle: no
    // light, and the silent Sound::NONE.
    EXPECT_EQ(combustion.getLightColor(6), glm::vec3(0.0f, 0.2f, 0.5f));
    EXPECT_EQ(combustion.getLightOffset(6), glm::ivec3(4, 8, 4));
    EXPECT_EQ(&combustion.getBackgroundSound(6), &Sound::combustion);
    EXPECT_EQ(combustion.getLightColor(2), glm::vec3(0.0f));
    EXPECT_EQ(&combustion.getBackgroundSound(2), &Sound::NONE);
    EXPECT_EQ(combustion.getLightVariance(6), 0.0f);
    // Indexed by meta: the east, west, north and south faces, on a scale of 0 to 8. The light sits
    // on the front, opposite the output: meta 2 has its output to the south and its light to the
    // north. These metas are idle, so the offset follows the orientation alone.
    const glm::ivec3 offsets[] = { { 8, 4, 4 }, { 0, 4, 4 }, { 4, 8, 4 }, { 4, 0, 4 } };
    for (uint8_t meta = 0; meta < 4; ++meta)
        EXPECT_EQ(kind("main:steamGenerator").getLightOffset(meta), offsets[meta]);
    EXPECT_EQ(kind("main:steamGenerator").getLightVariance(4), 0.1f);
    EXPECT_EQ(&kind("main:engineeringTable").getBackgroundSound(4), &Sound::construct);

    Block& pot = kind("main:stonePot");
    // In the pot's meta the low two bits are the temperature and 4 means lit. Meta 3 is therefore
    // hot but unlit: it glows steadily, without flicker, fire sound or effect. Meta 7 is as hot
    // and lit, and has all three.
    const glm::vec3 warm = pot.getLightColor(3);
    // Compared with a tolerance of a few units in the last place, since 0.6 and 0.36 have no exact
    // binary form.
    EXPECT_FLOAT_EQ(warm.r, 0.6f);
    EXPECT_FLOAT_EQ(warm.g, 0.36f);
    EXPECT_EQ(warm.b, 0.0f);
    EXPECT_EQ(pot.getLightVariance(3), 0.0f);
    EXPECT_EQ(&pot.getBackgroundSound(3), &Sound::NONE);
    std::vector<std::shared_ptr<BlockEffect>> effects;
    pot.getEffects(3, glm::vec3(1.0f), effects);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(pot.getLightVariance(7), 0.1f);
    EXPECT_EQ(&pot.getBackgroundSound(7), &Sound::fire);
    pot.getEffects(7, glm::vec3(1.0f), effects);
    // The same vector was still empty after the unlit call, so the one effect in it comes from the
    // lit pot.
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_NE(dynamic_cast<PotEffect*>(effects[0].get()), nullptr);
    EXPECT_EQ(pot.getLightOffset(7), glm::ivec3(4, 4, 1));

    Block& lamp = kind("main:electricLamp");
    EXPECT_EQ(lamp.getLightColor(15), glm::vec3(1.0f));
    // 9 is the lit bit 8 plus colour 1, red. 7 is white without the lit bit, so the lamp gives no
    // light.
    EXPECT_EQ(lamp.getLightColor(9), glm::vec3(1.0f, 0.15f, 0.15f));
    EXPECT_EQ(lamp.getLightColor(7), glm::vec3(0.0f));
}

TEST_F(MachineKindsInWorld, ThePotCollidesUpToSevenEighths)
{
    place(cell, "main:ironPot", 0);
    std::vector<BoundingBox<double>> boxes;
    kind("main:ironPot").getCollisionBoxes(*world, cell, boxes);
    // One box over the whole footprint, in world coordinates, although the sprite is drawn from
    // seven boxes. Exact comparison works because 0.875 is 7/8, which a double holds exactly.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].min, glm::dvec3(cell));
    EXPECT_EQ(boxes[0].max, glm::dvec3(cell) + glm::dvec3(1.0, 1.0, 0.875));
}

TEST(MachineBlockKinds, StatesNameAndTextureEachMeta)
{
    registerMachineBlockKinds();
    // Finds a sprite the way a meta does, through selectState, so the expected names also cover
    // the mapping from meta to index. It returns a reference into the kind's own sprites, not a
    // copy.
    const auto stateOf = [](const char* name, uint8_t meta) -> const SpriteBlock::Sprite& {
        const auto& sprites = dynamic_cast<SpriteBlock&>(kind(name)).getSprites();
        return sprites[SpriteBlock::selectState(meta, sprites.size())];
    };
    // Does the same with the list of state names, for kinds where the name is all that is checked.
    const auto nameOf = [](const char* name, uint8_t meta) {
        const auto& names = dynamic_cast<SpriteBlock&>(kind(name)).getStateNames();
        return names[SpriteBlock::selectState(meta, names.size())];
    };

    // Textures go in the order west, east, south, north, bottom, top. Meta 5 is 4 for running plus
    // 1 for an output to the east, so the output texture is at 1 and the lit front opposite it at
    // 0.
    const SpriteBlock::Sprite& combustion = stateOf("main:combustionGenerator", 5);
    EXPECT_EQ(combustion.name, "outputEastOn");
    EXPECT_EQ(combustion.textures[1], "combustionGenerator/output");
    EXPECT_EQ(combustion.textures[0], "combustionGenerator/frontOn");

    const SpriteBlock::Sprite& steam = stateOf("main:steamGenerator", 2);
    EXPECT_EQ(steam.name, "outputSouthOff");
    const std::array<std::string, 6> steamFaces = { "brownBricks", "brownBricks", "steamGenerator/output",
        "steamGenerator/front", "brownBricks", "steamGenerator/top" };
    EXPECT_EQ(steam.textures, steamFaces);

    // Metas 0 and 1 share a name: 0 is drawn as unlit red although colours count from 1.
    EXPECT_EQ(stateOf("main:electricLamp", 0).name, "redOff");
    EXPECT_EQ(stateOf("main:electricLamp", 1).name, "redOff");
    EXPECT_EQ(stateOf("main:electricLamp", 15).name, "whiteOn");
    EXPECT_EQ(stateOf("main:electricLamp", 15).textures[4], "electricLamp/on/white");

    // The output lies opposite the input. The electric input is on the north face while the input
    // is at the bottom, and moves to the bottom when the input is to the west. The pump counts
    // from the bottom, so its 2 is west, unlike the accumulator's.
    const SpriteBlock::Sprite& pump = stateOf("main:pump", 0);
    EXPECT_EQ(pump.name, "inputBottom");
    EXPECT_EQ(pump.textures[4], "pump/input");
    EXPECT_EQ(pump.textures[5], "pump/output");
    EXPECT_EQ(pump.textures[3], "pump/electricInput");
    const SpriteBlock::Sprite& pumpWest = stateOf("main:pump", 2);
    EXPECT_EQ(pumpWest.name, "inputWest");
    EXPECT_EQ(pumpWest.textures[0], "pump/input");
    EXPECT_EQ(pumpWest.textures[1], "pump/output");
    EXPECT_EQ(pumpWest.textures[4], "pump/electricInput");

    const SpriteBlock::Sprite& logic = stateOf("main:logicBox", 0);
    EXPECT_EQ(logic.name, "outputEast");
    EXPECT_EQ(logic.textures[0], "logicBox/dataInput");
    EXPECT_EQ(logic.textures[1], "logicBox/dataOutput");

    EXPECT_EQ(nameOf("main:itemDeployer", 37), "inactiveEast1Pos");
    EXPECT_EQ(nameOf("main:blockBreaker", 22), "activeSouth1");
    // Equal addresses show that the names are one shared list and are not built again at each
    // call.
    EXPECT_EQ(&BlockBreaker::getStateNames(), &BlockBreaker::getStateNames());
    EXPECT_EQ(ItemDeployer::getStateNames().size(), 64u);

    // 6 is lit (4) plus temperature 2. The side texture is numbered by the whole meta, so a lit
    // and an unlit pot of the same temperature differ.
    const SpriteBlock::Sprite& pot = stateOf("main:ironPot", 6);
    EXPECT_EQ(pot.name, "lit-temp2");
    EXPECT_EQ(pot.textures[0], "pot/iron/side6");
    EXPECT_EQ(pot.textures[4], "planks");
    EXPECT_EQ(pot.textures[5], "pot/iron/top");
    EXPECT_EQ(pot.boxes.size(), 7u);

    const SpriteBlock::Sprite& lights = stateOf("main:indicatorLights", 9);
    EXPECT_EQ(lights.name, "state9");
    EXPECT_EQ(lights.textures[2], "indicatorLights/state9");

    EXPECT_EQ(stateOf("main:engineeringTable", 6).name, "inputSouth");
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // commas inside would split the macro's arguments.
    EXPECT_EQ(stateOf("main:dynamo", 2).boxes.at(2), (BoundingBox<int> { { 5, 3, 6 }, { 8, 5, 8 } }));
    EXPECT_EQ(stateNames(Accumulator::makeSprites()),
        (std::vector<std::string> { "inputWest", "inputEast", "inputSouth", "inputNorth", "inputBottom", "inputTop" }));
    EXPECT_EQ(dynamic_cast<SpriteBlock&>(kind("main:steelBarrel")).getSprites()[0].textures[0], "barrel/steel/side");
    // A tier cast from the bare number 7 still gets a texture name, lead, instead of failing.
    EXPECT_EQ(Barrel::getTexName(BarrelTier(7)), "lead");
    EXPECT_EQ(dynamic_cast<SpriteBlock&>(kind("main:crate")).getIconTexture(), "crateSide");
}

} // namespace quarrytide
