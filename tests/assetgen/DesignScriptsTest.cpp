// The game's design scripts over the generated tree, loaded the way a server loads the catalogue.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AssetFamilies.h"
#include "blocks/BlockRegistry.h"
#include "blocks/BlockSpriteDesigner.h"
#include "blocks/SpriteBlock.h"
#include "blocks/kinds/Slab.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/TempDir.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// One generated tree and one catalogue loaded over it, shared by the tests below.
class DesignedCatalogue : public testing::Test {
protected:
    // Runs once before the first test. The assets folder must point at the fresh tree before the
    // registry loads its boxes, and the log is complete only when finish() has been called after
    // that.
    static void SetUpTestSuite()
    {
        directory = new TempDir();
        const std::string error = generateAssets(directory->path() / "assets");
        EXPECT_EQ(error, "");
        savedAssets = new std::string(envVars.assetsDir);
        envVars.assetsDir = (directory->path() / "assets").string();
        registry = new BlockRegistry();
        registry->registerAllBlocks();
        BlockSpriteDesigner::takeRunTally();
        // The runs are counted from their debug lines.
        const ScopedDebugLines debugLines;
        CaptureStdout capture;
        registry->loadBoxesOnServer();
        log = new std::string(capture.finish());
    }
    // The saved folder is copied back before its string is deleted, and the directory goes last.
    static void TearDownTestSuite()
    {
        envVars.assetsDir = *savedAssets;
        delete log;
        delete registry;
        delete savedAssets;
        delete directory;
    }
    // The cast is unchecked, so the name must belong to a registered kind derived from
    // SpriteBlock.
    static SpriteBlock& kind(const std::string& name)
    {
        return static_cast<SpriteBlock&>(*registry->getBlockByName(name));
    }
    // Looks at the first frame only. A state that doesn't exist makes at() throw instead of
    // reading past the end.
    static const VoxelSprite& colormap(const std::string& name, size_t state = 0)
    {
        return kind(name).getBlockSprites().at(state)->frames.at(0).colormap;
    }

    // Static because gtest creates a new fixture object for each test, while the costly loading
    // should happen once.
    static TempDir* directory;
    static std::string* savedAssets;
    static BlockRegistry* registry;
    static std::string* log;
};

TempDir* DesignedCatalogue::directory = nullptr;
std::string* DesignedCatalogue::savedAssets = nullptr;
BlockRegistry* DesignedCatalogue::registry = nullptr;
std::string* DesignedCatalogue::log = nullptr;
} // namespace

TEST_F(DesignedCatalogue, EveryStateHasArtWithoutWarningsOrScriptErrors)
{
    EXPECT_EQ(log->find("Using a dummy sprite."), std::string::npos) << *log;
    EXPECT_EQ(log->find("[WARN]"), std::string::npos) << *log;
    EXPECT_EQ(log->find("[ERROR]"), std::string::npos) << *log;
    // Each run is a debug line; the operator reads one line with their count.
    const size_t runs = countOccurrences(*log, "[DEBUG] Executing block sprite design script");
    // A lower bound, so that equal counts of zero can't satisfy the comparison with the summary
    // line below.
    EXPECT_GT(runs, 100u);
    EXPECT_EQ(log->find("[INFO] Executing"), std::string::npos);
    EXPECT_EQ(countOccurrences(*log, "[INFO] Ran "), 1u) << *log;
    EXPECT_NE(log->find(formatString("[INFO] Ran $+ block sprite design scripts.\n", runs)), std::string::npos);
}

TEST_F(DesignedCatalogue, SlabsAndStairsAreCutFromTheirBase)
{
    // The hook hands the script a copy of the base's colour map.
    BlockSpriteDesigner designer("stoneSlab");
    Slab& slab = static_cast<Slab&>(kind("main:stoneSlab"));
    // Calls the hook by hand on a designer of the test's own, which gives the script engine the
    // variable used in the next line.
    slab.onDesignerInitializing(designer, designer.getScriptEngine());
    // A script variable can't be read from here directly, so the script exports it as a frame
    // named probe.
    ASSERT_TRUE(designer.getEngine().execFromString("export_frame('probe', { colormap = SLAB_BASE_COLORMAP })"));
    EXPECT_EQ(designer.tryGetSprite("probe")->frames.at(0).colormap, colormap("main:stone"));

    const auto& slabBoxes = slab.getStateCollisionBoxes();
    for (size_t side = 0; side < 6; ++side) {
        // Sides come in pairs, so side / 2 is the axis: 0 and 1 give x, 2 and 3 give y, 4 and 5
        // give z. Along it a box may be at most half a cell thick.
        for (const BoundingBox<double>& box : slabBoxes[side])
            EXPECT_LE(box.max[side / 2] - box.min[side / 2], 0.5) << side;
    }
    const auto& stairs = kind("main:stoneStairs").getStateCollisionBoxes();
    ASSERT_EQ(stairs.size(), 4u);
    EXPECT_NE(stairs[0], stairs[1]);
    EXPECT_NE(stairs[2], stairs[3]);
    EXPECT_NE(stairs[0], stairs[2]);
}

TEST_F(DesignedCatalogue, DyedKindsTakeTheColourTheirNameSays)
{
    // Samples one voxel near the middle and compares channels, so the exact shade may change.
    const RGBABytes blue = colormap("main:bluePlanks").at(4, 4, 4);
    EXPECT_GT(blue.b, blue.r);
    EXPECT_GT(blue.b, blue.g);
    const RGBABytes red = colormap("main:redClay").at(4, 4, 4);
    EXPECT_GT(red.r, red.b);
    EXPECT_EQ(kind("main:blueBricks").getBlockSprites().size(), 16u);
}

TEST_F(DesignedCatalogue, ARayOnAConveyorBeltHitsGreenSurfaceOrRedRoller)
{
    TestWorld world;
    world.onBlockTableLoaded({ "main:air" });
    // Puts index 1 of the chunk's table at the origin, which is the cell the rays below are tested
    // against.
    world.requestChunk(glm::ivec3(0), nullptr, 0.0f)->setMeta(glm::ivec3(0), 1);
    SpriteBlock& belt = kind("main:conveyorBelt");
    Side side = Side::Top;
    RGBABytes hit {};
    ASSERT_TRUE(belt.isIntersectedByRay(world, glm::ivec3(0), { 0.5, 0.5, 1.0 }, { 0.0, 0.0, -1.0 }, side, hit));
    EXPECT_NE(hit.g, 0);
    EXPECT_EQ(hit.r, 0);
    // The call takes side by reference, so it is set again before the second ray.
    side = Side::Top;
    // The first ray falls on the middle of the belt, this one close to the edge at x = 0.99, where
    // the roller lies.
    ASSERT_TRUE(belt.isIntersectedByRay(world, glm::ivec3(0), { 0.99, 0.5, 1.0 }, { 0.0, 0.0, -1.0 }, side, hit));
    EXPECT_NE(hit.r, 0);
}

} // namespace quarrytide
