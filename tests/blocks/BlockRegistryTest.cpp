/*
 * Registers block kinds in a fresh registry per test and checks lookup by name, registration
 * order, the table of names and the server's loading pass. The derived kinds are then checked
 * twice: through the registry, where a flag argument makes them, and directly, built from a base
 * block held on the stack. Registration must come before the step under test, because lookups fall
 * back to the registered air kind and loading walks the kinds in the order they were added. Log
 * text is compared after its times are masked, and the duplicate name runs in a child process
 * because it aborts.
 */
#include "blocks/BlockRegistry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/BasicBlock.h"
#include "foundation/Sound.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/LogLines.h"
#include "support/PlainBlock.h"

namespace quarrytide {

namespace {
// Asks whether a call with a flag number before the name is accepted by the declarations alone.
// The operand is unevaluated, so nothing is registered, and the single string need not match a
// kind's full constructor arguments.
template <typename T>
concept RegistersWithFlags = requires(BlockRegistry& registry)
{
    registry.registerBlock<T>(3, std::string());
};

static_assert(RegistersWithFlags<BasicBlock>);
static_assert(RegistersWithFlags<SpriteBlock>);
// These two hold only while the flagged call is ruled out in the declaration of registerBlock. If
// the refusal sat in the function's body, the concept would still be satisfied and the build would
// stop here.
static_assert(!RegistersWithFlags<AirBlock>);
static_assert(!RegistersWithFlags<PlainBlock>);

// Collects names through forEachBlock, so the result shows the order in which the registry visits
// its kinds, derived ones included.
std::vector<std::string> namesInOrder(const BlockRegistry& registry)
{
    std::vector<std::string> names;
    registry.forEachBlock([&](Block& block) { names.push_back(block.getId()); });
    return names;
}

// Records the order in which the kinds are loaded.
class LoadRecorder : public PlainBlock {
public:
    // The list is held by reference and must outlive the registry that owns this kind; the test
    // declares it before the registry for that reason.
    LoadRecorder(const std::string& name, std::vector<std::string>& loads)
        : PlainBlock(name, 1.0f)
        , loads(loads)
    {
    }

    void loadBlockSprites(IBlockAtlas&, Bitmap&, VoxelSprite& itemSprite) override
    {
        // The volume shows that loading hands over an item sprite of full size: 8 * 8 * 8 gives
        // the 512 expected after each name.
        loads.push_back(getId() + " " + std::to_string(itemSprite.getVolume()));
    }

private:
    std::vector<std::string>& loads;
};
} // namespace

TEST(BlockRegistry, UnknownNamesGiveTheAirKind)
{
    BlockRegistry registry;
    // With no air kind registered there is nothing to fall back to, so both lookups give null.
    // Registering it changes the answer for unknown names.
    EXPECT_EQ(registry.getAirBlock(), nullptr);
    EXPECT_EQ(registry.getBlockByName("main:stone"), nullptr);
    AirBlock& air = registry.registerBlock<AirBlock>("main:air");
    Block& stone = registry.registerBlock<BasicBlock>("main:stone", "Stone", 15.0f, "stone");

    struct Case {
        const char* name;
        Block* kind;
        bool valid;
    };
    // A lookup alone cannot tell the real air kind from the fallback: "main:never" and "main:air"
    // give the same pointer, and isValidBlock is what separates them. The last case shows that
    // names are compared with their letter case.
    for (const Case& c :
        { Case { "main:never", &air, false }, Case { "", &air, false }, Case { "main:air", &air, true },
            Case { "main:stone", &stone, true }, Case { "main:Stone", &air, false } }) {
        EXPECT_EQ(registry.getBlockByName(c.name), c.kind) << c.name;
        EXPECT_EQ(registry.isValidBlock(c.name), c.valid) << c.name;
    }
    EXPECT_EQ(registry.getAirBlock(), &air);
    EXPECT_EQ(registry.getTotalBlocks(), 2u);
}

TEST(BlockRegistry, TheCatalogueBeginsWithTheAirKind)
{
    BlockRegistry registry;
    registry.registerAllBlocks();
    ASSERT_NE(dynamic_cast<AirBlock*>(registry.getAirBlock()), nullptr);
    EXPECT_EQ(registry.getAirBlock()->getId(), "main:air");
    EXPECT_EQ(namesInOrder(registry).front(), "main:air");
    EXPECT_EQ(registry.getBlockByName("main:unknown"), registry.getAirBlock());
}

TEST(BlockRegistry, FlagsAddSlabThenStairsRightAfterTheKind)
{
    BlockRegistry registry;
    registry.registerBlock<AirBlock>("main:air");
    // The flags are bits: 1 adds the slab and 2 the stairs, so 3 adds both. The 4 given to gravel
    // sets neither bit and adds nothing. Five flagged kinds with two slabs and two stairs, plus
    // air, make the ten names expected below.
    BasicBlock& stone = registry.registerBlock<BasicBlock>(3, "main:stone", "Stone", 15.0f, "stone");
    registry.registerBlock<BasicBlock>(1, "main:clay", "Clay", 10.0f, "clay");
    registry.registerBlock<BasicBlock>(2, "main:planks", "Planks", 20.0f, "planks");
    registry.registerBlock<BasicBlock>(0, "main:sand", "Sand", 10.0f, "sand");
    registry.registerBlock<BasicBlock>(4, "main:gravel", "Gravel", 10.0f, "gravel");
    EXPECT_EQ(namesInOrder(registry),
        (std::vector<std::string> { "main:air", "main:stone", "main:stoneSlab", "main:stoneStairs", "main:clay",
            "main:claySlab", "main:planks", "main:planksStairs", "main:sand", "main:gravel" }));
    EXPECT_EQ(registry.getTotalBlocks(), 10u);

    auto* const slab = dynamic_cast<Slab*>(registry.getBlockByName("main:stoneSlab"));
    ASSERT_NE(slab, nullptr);
    // Compares addresses, not names: the derived kind must refer to the registered base object
    // itself, not to a copy of it.
    EXPECT_EQ(&slab->getBase(), &stone);
    auto* const stairs = dynamic_cast<Stairs*>(registry.getBlockByName("main:stoneStairs"));
    ASSERT_NE(stairs, nullptr);
    EXPECT_EQ(&stairs->getBase(), &stone);
}

TEST(BlockRegistry, ANameRegisteredTwiceStopsStartUpNamingIt)
{
    // The two stones differ in hardness and have another kind between them, so the name by itself,
    // anywhere in the registry, decides what counts as a duplicate.
    const ChildCrash result = runInChildExpectingCrash([] {
        BlockRegistry registry;
        registry.registerBlock<PlainBlock>("main:stone", 1.0f);
        registry.registerBlock<PlainBlock>("main:dirt", 1.0f);
        registry.registerBlock<PlainBlock>("main:stone", 2.0f);
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("Block 'main:stone' is registered twice"), std::string::npos) << result.log;
}

TEST(BlockRegistry, AssignBlockIdsAppendsOnlyMissingNames)
{
    BlockRegistry registry;
    registry.registerBlock<AirBlock>("main:air");
    registry.registerBlock<BasicBlock>(3, "main:stone", "Stone", 15.0f, "stone");
    registry.registerBlock<BasicBlock>("main:dirt", "Dirt", 10.0f, "dirt");

    // Two of the five registered names are present already. The other three are appended in
    // registration order, and a second call on the completed table adds nothing.
    std::vector<std::string> table { "main:air", "main:stone" };
    registry.assignBlockIds(table);
    EXPECT_EQ(table,
        (std::vector<std::string> { "main:air", "main:stone", "main:stoneSlab", "main:stoneStairs", "main:dirt" }));
    registry.assignBlockIds(table);
    EXPECT_EQ(table.size(), 5u);

    // Existing entries keep their positions even when their order differs from the registry's or
    // their kind is gone. Here the first three stay put and the three missing names follow, which
    // makes six.
    std::vector<std::string> old { "main:dirt", "main:retired", "main:air" };
    registry.assignBlockIds(old);
    EXPECT_EQ(old,
        (std::vector<std::string> {
            "main:dirt", "main:retired", "main:air", "main:stone", "main:stoneSlab", "main:stoneStairs" }));
    // A name kept in the table without a registered kind resolves to air.
    EXPECT_EQ(registry.getBlockByName(old[1]), registry.getAirBlock());

    std::vector<std::string> empty;
    const BlockRegistry unfilled;
    // With no kinds registered the call leaves an empty table empty; not even an air name is
    // added.
    unfilled.assignBlockIds(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(BlockRegistry, ServerLoadingLogsOnceThenLoadsEachKindInOrder)
{
    std::vector<std::string> loads;
    BlockRegistry registry;
    CaptureStdout nothingRegistered;
    registry.loadBoxesOnServer();
    EXPECT_EQ(
        maskLogTimes(nothingRegistered.finish()), "[Quarrytide] [TIME] [INFO] Loading block collision boxes...\n");

    // Registered out of alphabetical order, so a registry that sorted its names would fail the
    // comparison of loads.
    registry.registerBlock<LoadRecorder>("main:b", loads);
    registry.registerBlock<LoadRecorder>("main:a", loads);
    registry.registerBlock<LoadRecorder>("main:c", loads);
    CaptureStdout capture;
    registry.loadBoxesOnServer();
    EXPECT_EQ(maskLogTimes(capture.finish()), "[Quarrytide] [TIME] [INFO] Loading block collision boxes...\n");
    EXPECT_EQ(loads, (std::vector<std::string> { "main:b 512", "main:a 512", "main:c 512" }));
}

TEST(BlockRegistry, ServerLoadingGivesSpriteKindsTheirBoxes)
{
    BlockRegistry registry;
    registry.registerBlock<AirBlock>("main:air");
    auto& stone = registry.registerBlock<BasicBlock>(3, "main:stone", "Stone", 15.0f, "stone");
    auto& named = registry.registerBlock<SpriteBlock>("main:lamp", "Lamp", 1.0f, std::vector<std::string> { "off" });
    CaptureStdout capture;
    registry.loadBoxesOnServer();
    const std::string log = maskLogTimes(capture.finish());
    // Without assets the stone's texture is missing, once for the stone and once for its slab,
    // and the stairs, whose states have names only, get the dummy art.
    EXPECT_EQ(log,
        "[Quarrytide] [TIME] [INFO] Loading block collision boxes...\n"
        "[Quarrytide] [TIME] [WARN] Bitmap::fromFileOrDefault: Failed to load 'assets/blocktex/stone.png' - the "
        "default bitmap will be used.\n"
        "[Quarrytide] [TIME] [WARN] Bitmap::fromFileOrDefault: Failed to load 'assets/blocktex/stone.png' - the "
        "default bitmap will be used.\n"
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'entryWest' of 'stoneStairs', and "
        "it does not define rules for generating from textures. Using a dummy sprite.\n"
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'entryEast' of 'stoneStairs', and "
        "it does not define rules for generating from textures. Using a dummy sprite.\n"
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'entrySouth' of 'stoneStairs', and "
        "it does not define rules for generating from textures. Using a dummy sprite.\n"
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'entryNorth' of 'stoneStairs', and "
        "it does not define rules for generating from textures. Using a dummy sprite.\n"
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'off' of 'lamp', and it does not "
        "define rules for generating from textures. Using a dummy sprite.\n");
    using Boxes = std::vector<BoundingBox<double>>;
    // Collision boxes are in units of one block, while sprites have eight voxels to a side. The
    // missing texture and the dummy art both yield this one full box.
    const Boxes cell { { glm::dvec3(0), glm::dvec3(1) } };
    EXPECT_EQ(stone.getStateCollisionBoxes(), std::vector<Boxes> { cell });
    EXPECT_EQ(named.getStateCollisionBoxes(), std::vector<Boxes> { cell });
    // The server fills the registry's atlas too: the stone's one state is a node of it.
    ASSERT_EQ(stone.getSpriteIds().size(), 1u);
    // A sprite id indexes the atlas's nodes, so it must lie below their count.
    EXPECT_LT(stone.getSpriteIds()[0], registry.getAtlasNodes().size());
    EXPECT_GT(registry.getAtlas().getVoxels().size(), 1u);

    // An unknown name would give the air kind here, and the reference cast would then throw
    // instead of letting the test read the wrong block.
    auto& slab = dynamic_cast<SpriteBlock&>(*registry.getBlockByName("main:stoneSlab"));
    ASSERT_EQ(slab.getStateCollisionBoxes().size(), 7u);
    // State 4 is the low half along z: its voxel box ends at z = 4, and 4 / 8 gives 0.5. State 6
    // is the full block.
    EXPECT_EQ(slab.getStateCollisionBoxes()[4], (Boxes { { glm::dvec3(0), glm::dvec3(1, 1, 0.5) } }));
    EXPECT_EQ(slab.getStateCollisionBoxes()[6], cell);
}

TEST(Slab, MadeFromTheBasesFirstState)
{
    BasicBlock stone("main:stone", "Stone", 15.0f, "stone");
    stone.withWoodSounds();
    Slab slab("main:stoneSlab", stone);
    EXPECT_EQ(slab.getDisplayName(), "Stone Slab");
    EXPECT_EQ(slab.getHardness(), 15.0f);
    EXPECT_EQ(slab.getIconTexture(), "stone");
    // The stone rule applies to the slab's own name; its base's later sounds are copied only
    // when its art is designed.
    EXPECT_EQ(slab.getPlacingSound(), &Sound::placingStone);
    EXPECT_EQ(slab.getStateNames(),
        (std::vector<std::string> { "filled0", "filled1", "filled2", "filled3", "filled4", "filled5", "full" }));
    // The half states go in pairs along x, y and z, the low half first. For "filled3", 3 / 2 picks
    // axis 1, which is y, and the odd number picks the upper half, so its box runs from y = 4 to
    // 8.
    const std::vector<BoundingBox<int>> expected {
        { { 0, 0, 0 }, { 4, 8, 8 } },
        { { 4, 0, 0 }, { 8, 8, 8 } },
        { { 0, 0, 0 }, { 8, 4, 8 } },
        { { 0, 4, 0 }, { 8, 8, 8 } },
        { { 0, 0, 0 }, { 8, 8, 4 } },
        { { 0, 0, 4 }, { 8, 8, 8 } },
        { { 0, 0, 0 }, { 8, 8, 8 } },
    };
    for (size_t state = 0; state < expected.size(); ++state) {
        EXPECT_EQ(slab.getSprites()[state].boxes, std::vector { expected[state] }) << state;
        // Each state reuses the textures of the base's first state; just the box differs.
        EXPECT_EQ(slab.getSprites()[state].textures, stone.getSprites()[0].textures);
    }

    // The slab asks its base each time instead of copying the answer when it is made, so a change
    // to the base shows at once. The base must therefore outlive the slab.
    EXPECT_FALSE(slab.canManuallyDig());
    stone.digManually(Sound::NONE);
    EXPECT_TRUE(slab.canManuallyDig());
}

TEST(Stairs, FourEntryStatesByName)
{
    BasicBlock planks("main:planks", "Planks", 20.0f, "planks");
    // Set before the stairs are made, yet they still answer false below: unlike a slab, stairs do
    // not follow their base in this.
    planks.digManually(Sound::NONE);
    Stairs stairs("main:planksStairs", planks);
    EXPECT_EQ(stairs.getDisplayName(), "Planks Stairs");
    EXPECT_EQ(stairs.getHardness(), 20.0f);
    // The display name and hardness come from the base, but its icon texture is not taken over.
    EXPECT_EQ(stairs.getIconTexture(), "<invalid>");
    EXPECT_EQ(
        stairs.getStateNames(), (std::vector<std::string> { "entryWest", "entryEast", "entrySouth", "entryNorth" }));
    EXPECT_FALSE(stairs.canManuallyDig());
}

} // namespace quarrytide
