// A single-player flat world of the shipped kinds, opened from the command line as the client
// does, with both view distances at 2: the world display's fast updates link the whole view box
// into the window's octree with the kinds' real block art, a torch adds its light and flame and
// gives the light back when broken, and quitting leaves only the block atlas in the tree.
#include <SDL2/SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/Settings.h"
#include "app/TerrainDumpWorlds.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Running.h"
#include "foundation/Utilities.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "view/ChunkEncoder.h"
#include "view/ChunkWindow.h"
#include "view/TreeLeaf.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {

class ChunkWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        savedAssetsDir = envVars.assetsDir;
        envVars.assetsDir = generatedAssetsDir();
        startTestPool();
        kindsOnce::registerFluidsOnce();
        kindsOnce::registerWorldComponentsOnce();
        blockRegistry.registerAllBlocks();
        // The block art's sprites, as the client's loading screen leaves them in the atlas.
        blockRegistry.loadBoxesOnServer();
        worldTypeRegistry.registerAllWorldTypes();
        settings.horizontalViewDistance = 2;
        settings.verticalViewDistance = 2;
        makeTypedWorld(
            dir / "flat.quarrytide", "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    }
    void TearDown() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        running = true;
        settings.horizontalViewDistance = 16;
        settings.verticalViewDistance = 16;
        envVars.assetsDir = savedAssetsDir;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Runs the display's updates, fast and fixed, until the condition holds; false only once the hang
    // guard ran out.
    static bool updateUntil(WorldDisplay& display, const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + hangGuard;
        while (std::chrono::steady_clock::now() < end) {
            display.fastUpdate();
            display.update();
            if (condition())
                return true;
        }
        return false;
    }

    TempDir dir;
    std::string savedAssetsDir;
};

} // namespace

TEST_F(ChunkWindowEndToEnd, AFlatWorldIsLinkedWithItsBlockArtAndATorchLightsItUntilBroken)
{
    handleClientCommandLine({ "client", "--singleplayer", (dir / "flat.quarrytide").string() });
    const auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    auto* const world = dynamic_cast<LocalWorld*>(display->getWorld().get());
    ASSERT_NE(world, nullptr);
    ChunkWindow& window = display->getChunkWindow();
    const BoundingBox<int> box = display->getPlayer()->getViewBox();
    ASSERT_EQ(box.max - box.min, glm::ivec3(80));
    ASSERT_TRUE(updateUntil(*display, [&] { return window.getEncodedChunks().size() == 125; }))
        << window.getEncodedChunks().size() << " of 125 chunks linked";
    for (int queue = 0; queue < ChunkWindow::numEncodingQueues; ++queue)
        EXPECT_TRUE(window.getEncodingQueue(queue).empty()) << queue;

    Block& grass = *blockRegistry.getBlockByName("main:grass");
    Block& dirt = *blockRegistry.getBlockByName("main:dirt");
    const uint32_t grassRef = grass.getBlockSprite({ 0, 0, -1 }, 0, *world);
    const uint32_t dirtRef = dirt.getBlockSprite({ 0, 0, -5 }, 0, *world);
    ASSERT_NE(grassRef, dirtRef);
    EXPECT_LT(grassRef, blockRegistry.getAtlasNodes().size()) << "an atlas node";
    EXPECT_EQ(treeLeafAt(window.voxelTree, { 0, 0, -1 }), grassRef);
    EXPECT_EQ(treeLeafAt(window.voxelTree, { 0, 0, -5 }), dirtRef);
    EXPECT_EQ(treeLeafAt(window.voxelTree, { 0, 0, 0 }), ChunkEncoder::air);
    EXPECT_EQ(window.getActiveLights(), 0u);

    // A torch standing on the grass (meta 4: on the floor).
    world->setBlockAt({ 0, 0, 0 }, "main:torch", 4, true);
    EXPECT_EQ(window.getActiveLights(), 1u);
    const LightingStage::LightSource& light = window.getBlockLights()[0];
    EXPECT_EQ(light.position / 8u, glm::uvec3(0));
    EXPECT_TRUE(updateUntil(*display, [&] { return window.getParticles().count > 0; })) << "the flame never showed";
    EXPECT_EQ(window.getChunksWithEffects().size(), 1u);

    world->breakBlock({ 0, 0, 0 }, true);
    EXPECT_EQ(window.getActiveLights(), 0u);
    EXPECT_EQ(treeLeafAt(window.voxelTree, { 0, 0, 0 }), ChunkEncoder::air);

    display->onQuit();
    EXPECT_EQ(window.voxelTree.getNodesInUse(), blockRegistry.getAtlasNodes().size());
    EXPECT_TRUE(window.getEncodedChunks().empty());
}

} // namespace quarrytide
