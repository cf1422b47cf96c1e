/*
 * Checks sprite-backed blocks from loading to use: the sprites, masks and boxes built for their
 * states, then the sprite ids, collision boxes and ray hits they report for a cell. A test builds
 * a block, runs it through load(), which points the global assets directory at small white
 * textures and hands back the log, and then queries it against a LoadedWorld whose cell meta picks
 * the state. These queries rest on what loading stored in the block, so load() comes first. The
 * BasicBlock tests at the end look at what the constructor and setters establish without loading.
 */
#include "blocks/SpriteBlock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/BasicBlock.h"
#include "blocks/BlockSpriteDesigner.h"
#include "blocks/BlockTestShapes.h"
#include "blocks/IBlockAtlas.h"
#include "foundation/Bitmap.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
using Boxes = std::vector<BoundingBox<double>>;

constexpr RGBABytes white { 255, 255, 255, 255 };

// Numbers the sprites it is given from 100 up and keeps their frame counts.
class NumberingAtlas : public IBlockAtlas {
public:
    uint32_t addSprite(const BlockSprite& sprite) override
    {
        // The count is taken after the push, so the first sprite gets 100 and the third gets 102.
        frameCounts.push_back(sprite.frames.size());
        return 100 + static_cast<uint32_t>(frameCounts.size() - 1);
    }

    std::vector<size_t> frameCounts;
};

// The face textures the kinds of these tests name, white 8 x 8 images.
const std::string& textureTree()
{
    // Function-local statics write the images once, on the first call, and keep the directory
    // until the program ends. The order matters: the lambda writes into tree, and path is taken
    // once the images exist.
    static TempDir tree;
    static const bool written = [] {
        for (const char* name : { "plain", "low", "cube" })
            writeSolidImage(tree / "blocktex" / (std::string(name) + ".png"), { 8, 8 }, 0xFFFFFFFF);
        return true;
    }();
    static const std::string path = written ? tree.path().string() : "";
    return path;
}

// Loads the kind the way a server does over the textures above and returns what it logged.
std::string load(Block& block, IBlockAtlas& atlas)
{
    // A copy, because the global is overwritten on the next line and has to be put back for the
    // tests that run later in the same process.
    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = textureTree();
    CaptureStdout capture;
    // Targets the call demands; they are dropped on return, so no test here depends on their
    // contents.
    Bitmap icon(glm::uvec2(8), nullptr);
    VoxelSprite itemSprite(glm::ivec3(8));
    block.loadBlockSprites(atlas, icon, itemSprite);
    envVars.assetsDir = savedAssetsDir;
    return maskLogTimes(capture.finish());
}

std::string load(Block& block)
{
    // The atlas lives only while loading runs. The block keeps the ids it received, so blocks
    // loaded through this overload each count from 100 again.
    NumberingAtlas atlas;
    return load(block, atlas);
}

SpriteBlock::Sprite boxState(const std::string& name, std::vector<BoundingBox<int>> boxes)
{
    return { { "plain", "plain", "plain", "plain", "plain", "plain" }, std::move(boxes), name, {} };
}

// Bounds are in voxels, eight to a block, with min included and max excluded: 3 to 5 covers voxels
// 3 and 4.
BoundingBox<int> voxelBox(glm::ivec3 min, glm::ivec3 max) { return { min, max }; }

// A world whose chunk at the origin is loaded and holds the given meta in every cell used here.
struct LoadedWorld {
    explicit LoadedWorld(uint8_t meta = 0)
    {
        world.onBlockTableLoaded({ "main:air" });
        setMeta({ 0, 0, 0 }, meta);
    }

    void setMeta(glm::ivec3 pos, uint8_t meta)
    {
        // Masking splits a position into chunk origin and cell within the chunk, and also works
        // below zero: -20 gives origin -32 and cell 12. The request is what brings the chunk in,
        // so a test using a cell outside the origin chunk calls this first, even for meta 0.
        world.requestChunk(pos & ~15, nullptr, 0.0f)->setMeta(pos & 15, meta);
    }

    TestWorld world;
};

// The message names the block without its "main:" prefix, and [TIME] stands where maskLogTimes()
// removed the clock.
const std::string dummyWarning = "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'idle' of "
                                 "'testNamed', and it does not define rules for generating from textures. Using a "
                                 "dummy sprite.\n";
} // namespace

TEST(SpriteBlockLoading, ANameOnlyStateGetsTheDummyWithItsWarningAndOneFullCellBox)
{
    // Only state names are given, with no textures or boxes, so loading has nothing to build a
    // sprite from.
    SpriteBlock block("main:testNamed", "Named", 1.0f, std::vector<std::string> { "idle" });
    EXPECT_EQ(block.getIconTexture(), "<invalid>");
    EXPECT_EQ(load(block), dummyWarning);

    ASSERT_EQ(block.getBlockSprites().size(), 1u);
    const BlockSprite& sprite = *block.getBlockSprites()[0];
    ASSERT_EQ(sprite.frames.size(), 1u);
    const VoxelSprite& colormap = sprite.frames[0].colormap;
    // The four samples fit a checkerboard of 4-voxel cubes: adding x / 4, y / 4 and z / 4 gives 0
    // and 2 for the magenta voxels, 1 and 3 for the white ones.
    EXPECT_EQ(colormap.at(0, 0, 0), (RGBABytes { 255, 0, 255, 255 }));
    EXPECT_EQ(colormap.at(4, 0, 0), white);
    EXPECT_EQ(colormap.at(4, 4, 0), (RGBABytes { 255, 0, 255, 255 }));
    EXPECT_EQ(colormap.at(7, 7, 7), white);
    EXPECT_EQ(sprite.collisionMask.getSize(), glm::ivec3(8));
    EXPECT_EQ(block.getStateCollisionBoxes(), (std::vector<Boxes> { { box({ 0, 0, 0 }, { 1, 1, 1 }) } }));
    EXPECT_TRUE(block.isFullyOpaque());

    LoadedWorld loaded;
    Boxes boxes;
    block.getCollisionBoxes(loaded.world, { 0, 0, 0 }, boxes);
    EXPECT_EQ(boxes, (Boxes { box({ 0, 0, 0 }, { 1, 1, 1 }) }));
}

TEST(SpriteBlockLoading, AnEmptyNamedStateIsMagentaWithoutMaskOrBoxes)
{
    SpriteBlock block("main:testHollow", "Hollow", 1.0f, std::vector<std::string> { "", "solid" });
    // The log holds one warning, for 'solid'. The state with the empty name takes its own path and
    // must stay silent.
    EXPECT_EQ(load(block),
        "[Quarrytide] [TIME] [WARN] No design or blocksprite is defined for state 'solid' of 'testHollow', and it "
        "does not define rules for generating from textures. Using a dummy sprite.\n");
    const BlockSprite& hollow = *block.getBlockSprites()[0];
    ASSERT_EQ(hollow.frames.size(), 1u);
    for (const RGBABytes& voxel : hollow.frames[0].colormap.getVoxels())
        ASSERT_EQ(voxel, (RGBABytes { 255, 0, 255, 255 }));
    // The mask has no volume at all, which differs from a full-size mask without solid voxels; the
    // ray tests cover both.
    EXPECT_EQ(hollow.collisionMask.getVolume(), 0);
    EXPECT_TRUE(block.getStateCollisionBoxes()[0].empty());
    EXPECT_EQ(block.getStateCollisionBoxes()[1].size(), 1u);
}

TEST(SpriteBlockLoading, BoxesOfADescriptionBecomeSolidAndScaledToBlockUnits)
{
    // Dividing by 8 turns voxels into block units: 3 becomes 0.375, 5 becomes 0.625 and 2 becomes
    // 0.25.
    BasicBlock low("main:testLow", "Low", 1.0f, "low", voxelBox({ 3, 3, 0 }, { 5, 5, 2 }));
    EXPECT_EQ(load(low), "");
    EXPECT_EQ(
        low.getStateCollisionBoxes(), (std::vector<Boxes> { { box({ 0.375, 0.375, 0.0 }, { 0.625, 0.625, 0.25 }) } }));
    EXPECT_FALSE(low.isFullyOpaque());
    const BlockSprite& sprite = *low.getBlockSprites()[0];
    // The mask is solid at the box's min corner and open at x = 5, since max is excluded. The
    // colour map is checked for the same cut, so what is drawn agrees with what collides.
    EXPECT_EQ(sprite.collisionMask.at(3, 3, 0), white);
    EXPECT_EQ(sprite.collisionMask.at(5, 3, 0).a, 0);
    EXPECT_EQ(sprite.frames[0].colormap.at(3, 3, 0).a, 255);
    EXPECT_EQ(sprite.frames[0].colormap.at(2, 3, 0).a, 0);

    LoadedWorld loaded;
    Boxes boxes;
    low.getCollisionBoxes(loaded.world, { 0, 0, 0 }, boxes);
    EXPECT_EQ(boxes, (Boxes { box({ 0.375, 0.375, 0.0 }, { 0.625, 0.625, 0.25 }) }));

    BasicBlock cube("main:testCube", "Cube", 1.0f, "cube");
    EXPECT_EQ(load(cube), "");
    EXPECT_TRUE(cube.isFullyOpaque());
    EXPECT_EQ(cube.getStateCollisionBoxes(), (std::vector<Boxes> { { box({ 0, 0, 0 }, { 1, 1, 1 }) } }));
}

TEST(SpriteBlockLoading, OpacityEndsFalseWhenAnyStateIsOpenAndIdsFollowTheStates)
{
    // The open state sits between two full ones, so a result that only reflected the first or the
    // last state would come out true and fail.
    SpriteBlock block("main:testMixed", "Mixed", 1.0f, "mixed",
        { boxState("whole", { voxelBox({ 0, 0, 0 }, { 8, 8, 8 }) }),
            boxState("half", { voxelBox({ 0, 0, 0 }, { 8, 8, 4 }) }),
            boxState("whole2", { voxelBox({ 0, 0, 0 }, { 8, 8, 8 }) }) });
    NumberingAtlas atlas;
    EXPECT_EQ(load(block, atlas), "");
    EXPECT_FALSE(block.isFullyOpaque());
    EXPECT_EQ(block.getSpriteIds(), (std::vector<uint32_t> { 100, 101, 102 }));
    EXPECT_EQ(atlas.frameCounts, (std::vector<size_t> { 1, 1, 1 }));
    EXPECT_EQ(block.getStateCollisionBoxes()[1], (Boxes { box({ 0, 0, 0 }, { 1, 1, 0.5 }) }));
}

TEST(SpriteBlockCells, TheMetaSelectsTheStateModuloTheStateCount)
{
    SpriteBlock block("main:testThree", "Three", 1.0f, "three",
        { boxState("a", { voxelBox({ 0, 0, 0 }, { 8, 8, 8 }) }), boxState("b", { voxelBox({ 0, 0, 0 }, { 8, 8, 2 }) }),
            boxState("c", { voxelBox({ 0, 0, 0 }, { 2, 2, 2 }) }) });
    load(block);
    LoadedWorld loaded;
    // The sprite is the expected atlas id, and top is the height of the box above the cell's floor
    // in block units.
    struct Case {
        uint8_t meta;
        uint32_t sprite;
        double top;
    };
    // With three states, meta 7 gives 7 % 3 = 1 and so sprite 101, while 255 % 3 = 0 gives sprite
    // 100. States b and c are equally high, 2 / 8 = 0.25, so it is the id that tells them apart.
    for (const Case& c : { Case { 0, 100, 1.0 }, Case { 1, 101, 0.25 }, Case { 2, 102, 0.25 }, Case { 7, 101, 0.25 },
             Case { 255, 100, 1.0 } }) {
        EXPECT_EQ(block.getBlockSprite({ 0, 0, 0 }, c.meta, loaded.world), c.sprite) << int(c.meta);
        const glm::ivec3 pos { 1, 2, 3 };
        // getBlockSprite() is handed the meta, but getCollisionBoxes() reads it from the world, so
        // it must be stored first. The position is not zero, which shows that the box is moved to
        // its cell.
        loaded.setMeta(pos, c.meta);
        Boxes boxes;
        block.getCollisionBoxes(loaded.world, pos, boxes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].min, glm::dvec3(pos));
        EXPECT_EQ(boxes[0].max.z, 3 + c.top) << int(c.meta);
    }
}

TEST(SpriteBlockCells, BoxesFarOutKeepTheCellPositionExact)
{
    BasicBlock cube("main:testCube", "Cube", 1.0f, "cube");
    load(cube);
    LoadedWorld loaded;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it would round to
    // 16777216. All three coordinates would shift in single precision, whereas a double holds each
    // of them exactly.
    const glm::ivec3 far { 16777217, -16777219, 2000000001 };
    loaded.setMeta(far, 0);
    Boxes boxes;
    cube.getCollisionBoxes(loaded.world, far, boxes);
    EXPECT_EQ(
        boxes, (Boxes { box({ 16777217.0, -16777219.0, 2000000001.0 }, { 16777218.0, -16777218.0, 2000000002.0 }) }));
}

TEST(SpriteBlockCells, ACellWhoseChunkIsNotReadyHasNoBoxesAndNoHit)
{
    BasicBlock cube("main:testCube", "Cube", 1.0f, "cube");
    load(cube);
    TestWorld waiting;
    // Set before anything asks for a chunk. The block is a full cube, and both the box and the ray
    // below would meet it in a loaded chunk, so the misses come from the chunk alone.
    waiting.loadChunksAtOnce = false;
    waiting.onBlockTableLoaded({ "main:air" });
    Boxes boxes;
    cube.getCollisionBoxes(waiting, { 0, 0, 0 }, boxes);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(cube.isIntersectedBy(waiting, { 0, 0, 0 }, box({ 0, 0, 0 }, { 1, 1, 1 })));
    Side side = Side::West;
    RGBABytes colour;
    EXPECT_FALSE(cube.isIntersectedByRay(waiting, { 0, 0, 0 }, { 0.0, 0.5, 0.5 }, { 1.0, 0.0, 0.0 }, side, colour));
}

TEST(SpriteBlockRay, VoxelWalkCases)
{
    BasicBlock cube("main:testCube", "Cube", 1.0f, "cube");
    SpriteBlock single(
        "main:testSingle", "Single", 1.0f, "single", { boxState("voxel", { voxelBox({ 5, 3, 3 }, { 6, 4, 4 }) }) });
    SpriteBlock nearer(
        "main:testNearer", "Nearer", 1.0f, "nearer", { boxState("voxel", { voxelBox({ 4, 3, 3 }, { 5, 4, 4 }) }) });
    SpriteBlock clear(
        "main:testClear", "Clear", 1.0f, "clear", { boxState("clear", { voxelBox({ 2, 2, 2 }, { 2, 2, 2 }) }) });
    SpriteBlock empty("main:testEmpty", "Empty", 1.0f, std::vector<std::string> { "" });
    for (Block* block : std::initializer_list<Block*> { &cube, &single, &nearer, &clear, &empty })
        load(*block);
    // Makes sure the two blocks without solid voxels differ as the cases need: a box with equal
    // min and max still yields an 8 x 8 x 8 mask, an unnamed state yields none.
    ASSERT_EQ(clear.getBlockSprites()[0]->collisionMask.getSize(), glm::ivec3(8));
    ASSERT_EQ(empty.getBlockSprites()[0]->collisionMask.getVolume(), 0);

    const glm::ivec3 cell { 10, -20, 30 };
    LoadedWorld loaded;
    loaded.setMeta(cell, 0);
    // Enters the cell's West face at the height of voxel row (y, z) = (3, 3).
    const glm::dvec3 westEntry = glm::dvec3(cell) + glm::dvec3(0.0, 3.5 / 8, 3.5 / 8);
    // A colour none of these blocks produces, so finding it afterwards proves that the call left
    // the caller's value alone.
    const RGBABytes untouched { 9, 9, 9, 9 };
    struct Case {
        const char* label;
        SpriteBlock* block;
        glm::dvec3 dir;
        bool hit;
        Side side;
        RGBABytes colour;
    };
    // The slanted ray drifts by 0.01 * 5 / 8 = 0.00625 blocks, or 0.05 voxels, before it reaches
    // voxel 5, so it stays in row (3, 3). Rays moving towards +x enter a later voxel through its
    // West face.
    const Case cases[] = {
        // The first voxel examined is solid: the side stays as the caller set it.
        { "full", &cube, { 1, 0, 0 }, true, Side::Top, white },
        { "single", &single, { 1, 0, 0 }, true, Side::West, white },
        { "single, slanted", &single, { 1, 0.01, -0.01 }, true, Side::West, white },
        { "transparent mask", &clear, { 1, 0, 0 }, false, Side::East, { 0, 0, 0, 0 } },
        { "empty mask", &empty, { 1, 0, 0 }, false, Side::East, untouched },
        // A direction of length 0.5 walks two parameter units per voxel: voxel 4 is entered at
        // t = 8 and examined, voxel 5 at t = 10, past the end of the walk.
        { "slow, voxel 4", &nearer, { 0.5, 0, 0 }, true, Side::West, white },
        { "slow, voxel 5", &single, { 0.5, 0, 0 }, false, Side::East, { 0, 0, 0, 0 } },
        { "no direction", &single, { 0, 0, 0 }, false, Side::Bottom, { 0, 0, 0, 0 } },
        { "huge direction", &single, { 0, 1e12, 0 }, false, Side::South, { 0, 0, 0, 0 } },
        { "away", &single, { -1, 0, 0 }, false, Side::East, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        // The "full" case expects exactly this starting value back, so the two have to change
        // together.
        Side side = Side::Top;
        RGBABytes colour = untouched;
        EXPECT_EQ(c.block->isIntersectedByRay(loaded.world, cell, westEntry, c.dir, side, colour), c.hit) << c.label;
        if (c.hit) {
            EXPECT_EQ(side, c.side) << c.label;
        }
        // On a miss the side is not compared, and the colour only where the case expects it
        // untouched; the other colours listed for misses are not checked.
        if (c.hit || c.colour == untouched) {
            EXPECT_EQ(colour, c.colour) << c.label;
        }
    }

    Side side = Side::Top;
    RGBABytes colour;
    // Neither 1e300 nor NaN fits an integer voxel index, and C++ leaves such a conversion
    // undefined. The cube is solid everywhere, so an origin wrongly mapped into the mask would
    // show up as a hit.
    EXPECT_FALSE(cube.isIntersectedByRay(loaded.world, cell, { 1e300, 0.0, 0.0 }, { 1, 0, 0 }, side, colour));
    EXPECT_FALSE(cube.isIntersectedByRay(
        loaded.world, cell, glm::dvec3(std::numeric_limits<double>::quiet_NaN()), { 1, 0, 0 }, side, colour));
}

TEST(SpriteBlockRay, EntersAVoxelThroughTheFaceAgainstItsDirection)
{
    SpriteBlock single(
        "main:testSingle", "Single", 1.0f, "single", { boxState("voxel", { voxelBox({ 5, 3, 3 }, { 6, 4, 4 }) }) });
    load(single);
    LoadedWorld loaded;
    // The middle of voxel (5, 3, 3) in block units, (0.6875, 0.4375, 0.4375). Rays along an axis
    // through it cannot graze a neighbouring row.
    const glm::dvec3 centre(5.5 / 8, 3.5 / 8, 3.5 / 8);
    struct Case {
        glm::dvec3 origin;
        glm::dvec3 dir;
        Side side;
    };
    // An origin at 1.0 is voxel coordinate 8, one past the last voxel, yet a ray pointing inwards
    // must still enter the cell.
    const Case cases[] = {
        { { 1.0, centre.y, centre.z }, { -1, 0, 0 }, Side::East },
        { { centre.x, 0.0, centre.z }, { 0, 1, 0 }, Side::South },
        { { centre.x, 1.0, centre.z }, { 0, -1, 0 }, Side::North },
        { { centre.x, centre.y, 0.0 }, { 0, 0, 1 }, Side::Bottom },
        { { centre.x, centre.y, 1.0 }, { 0, 0, -1 }, Side::Top },
    };
    for (const Case& c : cases) {
        // West is not expected by any case here, so a walk that fails to write the side is
        // noticed. The West face itself is covered by VoxelWalkCases.
        Side side = Side::West;
        RGBABytes colour;
        EXPECT_TRUE(single.isIntersectedByRay(loaded.world, { 0, 0, 0 }, c.origin, c.dir, side, colour)) << c.side;
        EXPECT_EQ(side, c.side);
    }
}

TEST(BasicBlock, OneTextureOnEveryFaceAndTheDefaultState)
{
    BasicBlock sand("main:sand", "Sand", 10.0f, "sand");
    ASSERT_EQ(sand.getSprites().size(), 1u);
    const SpriteBlock::Sprite& state = sand.getSprites()[0];
    EXPECT_EQ(state.textures, (std::array<std::string, 6> { "sand", "sand", "sand", "sand", "sand", "sand" }));
    EXPECT_EQ(state.boxes, (std::vector { voxelBox({ 0, 0, 0 }, { 8, 8, 8 }) }));
    EXPECT_EQ(state.name, "default");
    EXPECT_TRUE(state.boxTextures.empty());
    EXPECT_EQ(sand.getStateNames(), (std::vector<std::string> { "default" }));
    EXPECT_EQ(sand.getIconTexture(), "sand");
    EXPECT_EQ(sand.getBreakingSound(), &Sound::rockBreak);
    // The block has not been loaded at this point; the flag already reads true.
    EXPECT_TRUE(sand.isFullyOpaque());

    const std::array<std::string, 6> faces { "w", "e", "s", "n", "b", "t" };
    BasicBlock sided("main:sided", "Sided", 1.0f, faces, voxelBox({ 0, 0, 0 }, { 8, 8, 4 }), "");
    EXPECT_EQ(sided.getSprites()[0].textures, faces);
    // Without an icon name the third face, "s", serves as the icon; a name that is given wins, as
    // the next block shows.
    EXPECT_EQ(sided.getIconTexture(), "s");
    BasicBlock iconed("main:iconed", "Iconed", 1.0f, faces, BasicBlock::wholeCube, "icon");
    EXPECT_EQ(iconed.getIconTexture(), "icon");
}

TEST(BasicBlock, DiggingByHandAndTheFallbackScript)
{
    BasicBlock dirt("main:dirt", "Dirt", 10.0f, "dirt");
    EXPECT_FALSE(dirt.canManuallyDig());
    EXPECT_EQ(&dirt.getManualDiggingSound(), &Sound::NONE);
    EXPECT_EQ(&dirt.digManually(Sound::dirtDigging), &dirt);
    EXPECT_TRUE(dirt.canManuallyDig());
    EXPECT_EQ(&dirt.getManualDiggingSound(), &Sound::dirtDigging);
    BasicBlock quiet("main:quiet", "Quiet", 1.0f, "quiet");
    // Being diggable is kept apart from the sound: passing NONE still switches digging on, so the
    // sound cannot be used to test for it.
    quiet.digManually(Sound::NONE);
    EXPECT_TRUE(quiet.canManuallyDig());
    EXPECT_EQ(&quiet.getManualDiggingSound(), &Sound::NONE);

    BlockSpriteDesigner designer("dirt");
    const std::string ownScript = designer.getScriptPath();
    // Without a fallback script the hook leaves the designer's path as it was. Once one is set,
    // the same call replaces the path with the name under the assets directory's spritegen folder.
    dirt.onDesignerInitializing(designer, designer.getEngine());
    EXPECT_EQ(designer.getScriptPath(), ownScript);
    EXPECT_EQ(&dirt.withFallbackScript("dyedPlanks.lua"), &dirt);
    dirt.onDesignerInitializing(designer, designer.getEngine());
    EXPECT_EQ(designer.getScriptPath(), envVars.assetsDir + "/spritegen/dyedPlanks.lua");
}

} // namespace quarrytide
