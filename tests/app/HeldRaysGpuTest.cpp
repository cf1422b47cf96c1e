// A flat world on the client's own path, over the generated assets with the validation layer on,
// the player standing still: grass turned to stone in view and behind the player changes the
// window's octree in cubes of a block, as a chunk streaming in changes it in cubes of its own. The frames after them
// march again only the rays of the screen's tiles that can see a change, and each frame the camera then holds is the
// one every ray marched afresh draws.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "entities/Player.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "view/ChunkWindow.h"
#include "view/GBufferReadback.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// The pixels whose march came out otherwise: what the terrain pass wrote of the hit (albedo,
// normal, position from the eye, depth), or the sky where the other hit something. The sky's
// colour and the light target follow the sun, which moves between two frames of a running world.
int differingHits(const GBuffer& a, const GBuffer& b)
{
    int differing = 0;
    for (size_t i = 0; i < b.depth.size(); ++i) {
        const bool sky = a.depth[i] == 1.0f && b.depth[i] == 1.0f;
        differing += a.depth[i] != b.depth[i]
                || (!sky
                    && (a.albedo[i] != b.albedo[i] || a.normal[i] != b.normal[i] || a.position[i] != b.position[i]))
            ? 1
            : 0;
    }
    return differing;
}
} // namespace

TEST(HeldRaysOnTheClientPath, ChangesKeepTheRaysOfTheTilesThatCannotSeeThemAndTheFramesAreMarchedAfresh)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=3\nverticalViewDistance=2\nframebufferResolution=100\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking north at the horizon: sky above, ground below.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.0f));
        SmallClientWindow small;
        ASSERT_NO_FATAL_FAILURE(openSmallClientWindow(small));
        GraphicsContext& context = *small.context;
        ArtLoader artLoader(context);
        ClientMainLoop loop(*small.frames);
        std::shared_ptr<WorldDisplay> display = loadIntoWorld(loop, client, context, artLoader);
        ASSERT_TRUE(display);
        auto* const world = dynamic_cast<LocalWorld*>(display->getWorld().get());
        ASSERT_NE(world, nullptr);
        Player& player = *display->getPlayer();
        // The display may replace its render objects (built for the window's size) at any pass.
        const auto heldHits
            = [&]() -> WorldRenderObjects::HeldHitHistory& { return display->getRenderObjects().heldHits; };
        using Mode = WorldRenderObjects::HeldHitMode;

        // Runs passes until one draws a frame (a pass draws none while its frame slot is taken).
        const auto drawOne = [&] {
            const auto end = std::chrono::steady_clock::now() + hangGuard;
            while (!loop.runPass() && std::chrono::steady_clock::now() < end) { }
        };
        const auto runUntil = [&](const std::function<bool()>& condition) {
            const auto end = std::chrono::steady_clock::now() + hangGuard;
            while (std::chrono::steady_clock::now() < end) {
                drawOne();
                if (condition())
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(runUntil([&] {
            return player.onGround && display->getChunkWindow().getBoxCompleteSeconds()
                && heldHits().lastMode == Mode::read;
        })) << "the box never came in with the camera standing and its hits held";

        // Sets the blocks, then draws frames until the window's octree has them and a frame reads
        // the hits again; returns how many tiles the frames that updated the hits kept whole, and
        // how many they marched again, at the least.
        struct Kept {
            size_t wholeTiles = HeldReach::columns * HeldReach::rows;
            size_t reachedTiles = HeldReach::columns * HeldReach::rows;
            int updates = 0;
            int writes = 0;
        };
        const auto setAndDraw = [&](const std::vector<glm::ivec3>& blocks) {
            VoxelTree& tree = display->getChunkWindow().getVoxelTree();
            const uint64_t uploadsBefore = tree.getUploadCount();
            for (const glm::ivec3& block : blocks)
                world->setBlockAt(block, "main:stone", 0, true);
            Kept kept;
            EXPECT_TRUE(runUntil([&] {
                if (heldHits().lastMode == Mode::update) {
                    const auto whole = static_cast<size_t>(std::count_if(heldHits().lastReach.begin(),
                        heldHits().lastReach.end(), [](float tile) { return std::isinf(tile); }));
                    kept.wholeTiles = std::min(kept.wholeTiles, whole);
                    kept.reachedTiles = std::min(kept.reachedTiles, heldHits().lastReach.size() - whole);
                    ++kept.updates;
                } else if (heldHits().lastMode == Mode::write || heldHits().lastMode == Mode::none) {
                    ++kept.writes;
                }
                return tree.getUploadCount() > uploadsBefore && heldHits().lastMode == Mode::read;
            })) << "the change never reached the window's octree";
            return kept;
        };
        // The frame the held hits give beside the one every ray marched afresh gives.
        const auto expectMarchedAfresh = [&]() -> GBuffer {
            context.getDevice()->waitIdle();
            const GBuffer fromHeld = readGBuffer(context, display->getRenderObjects());
            heldHits() = {};
            drawOne();
            EXPECT_NE(heldHits().lastMode, Mode::read);
            context.getDevice()->waitIdle();
            const GBuffer marched = readGBuffer(context, display->getRenderObjects());
            EXPECT_EQ(differingHits(fromHeld, marched), 0) << "of " << marched.depth.size() << " pixels";
            EXPECT_TRUE(runUntil([&] { return heldHits().lastMode == Mode::read; }));
            return marched;
        };

        // Grass turned to stone, on the ground's top layer, whose leaves are a block each: a block
        // set in the air above would split the air's one large leaf, whose cube holds the camera.
        const auto patch = [](int x, int y) {
            std::vector<glm::ivec3> blocks;
            for (int dx = 0; dx < 3; ++dx)
                for (int dy = 0; dy < 3; ++dy)
                    blocks.push_back({ x + dx, y + dy, -1 });
            return blocks;
        };
        {
            SCOPED_TRACE("a patch ahead to the right");
            const Kept kept = setAndDraw(patch(6, 10));
            EXPECT_GT(kept.updates, 0) << kept.writes << " frames marched every ray";
            EXPECT_GT(kept.wholeTiles, kept.reachedTiles) << "most of the screen cannot see the patch";
            EXPECT_GT(kept.reachedTiles, 0u);
            const GBuffer marched = expectMarchedAfresh();
            // The patch is drawn: pixels show points of its top.
            const glm::dvec3 eye = player.getEyePos();
            int patchPixels = 0;
            for (size_t i = 0; i < marched.depth.size(); ++i) {
                const glm::dvec3 point = eye + glm::dvec3(glm::vec3(marched.position[i]));
                patchPixels += marched.depth[i] < 1.0f && point.x > 6.0 && point.x < 9.0 && point.y > 10.0
                    && point.y < 13.0 && std::abs(point.z) < 0.01;
            }
            EXPECT_GT(patchPixels, 20);
        }
        {
            SCOPED_TRACE("a patch behind the player");
            const Kept kept = setAndDraw(patch(-4, -14));
            EXPECT_EQ(kept.updates, 0) << "no ray can see it";
            EXPECT_EQ(kept.writes, 0) << "no ray can see it";
            expectMarchedAfresh();
        }
        EXPECT_EQ(warningsAndErrors(readWholeFile("quarrytide-client.log")), "");
    });
}

} // namespace quarrytide
