// The shipped client as a user starts it: under the test's X server, over the generated assets,
// with the validation layer on. Each case loads every asset, block art included, so each takes
// most of a minute on a busy machine with the software Vulkan driver.
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "app/ClientRunChecks.h"
#include "app/TerrainDumpWorlds.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
constexpr std::chrono::seconds startTimeout { 240 };
constexpr std::chrono::seconds exitTimeout { 60 };

const LaunchedProgram::Environment clientEnvironment {
    { "QUARRYTIDE_ASSETS_DIR", generatedAssetsDir() },
    { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt },
    { "ALSOFT_DRIVERS", "null" },
};

// The validation layer reports through the log, so a silent layer leaves no warning there.
void writeClientSettings(const std::filesystem::path& dir, const std::string& extra = "")
{
    writeWholeFile(dir / "quarrytide-client.conf", "validationLayers=on\n" + extra);
}

bool isSky(glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; }
} // namespace

TEST(ClientEndToEnd, LoadsTheGeneratedAssetsWithTheValidationLayerSilent)
{
    TempDir dir;
    writeClientSettings(dir.path());
    LaunchedProgram client(
        QUARRYTIDE_CLIENT_PATH, { "--singleplayer", "missing.quarrytide" }, dir.path(), clientEnvironment);
    const std::string errorLine = "[ERROR] Error loading 'missing.quarrytide': Failed to open the world file.\n";
    ASSERT_TRUE(client.waitForOutput(errorLine, startTimeout)) << client.getOutput();
    client.sendSignal(SIGINT);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_NE(log.find("Enabling Vulkan validation layers."), std::string::npos) << log;
    EXPECT_EQ(warningsAndErrors(log, errorLine), "") << log;
    EXPECT_TRUE(holdsLineWithNoErrorAfter(log, errorLine));
}

// A survival world with the player's record 20 blocks above the ground at (0, 0): F10 is pressed
// through the X test extension until a screenshot shows the terrain below the horizon and the
// sky above it.
TEST(ClientEndToEnd, ASurvivalWorldIsDrawnWithTerrainBelowAndSkyAbove)
{
    TempDir dir;
    // A small view, a coarse picture and a combine pass without FXAA and god rays (it runs at the
    // window's size) keep each frame short on the software driver.
    writeClientSettings(dir.path(),
        "horizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\nfxaa=off\ngodRaySamples=0\n");
    const std::string worldPath
        = makeTypedWorld(dir / "survival.quarrytide", "main:survival", SurvivalWorldType::Settings(42));
    // The world is opened here once, to put the player's record above the generator's ground; its
    // closing commit runs on the worker pool.
    startTestPool();
    kindsOnce::registerFluidsOnce();
    kindsOnce::registerWorldComponentsOnce();
    blockRegistry.registerAllBlocks();
    worldTypeRegistry.registerAllWorldTypes();
    {
        SinglePlayerWorld world(worldPath);
        ASSERT_EQ(world.getFatalError(), "");
        auto* generator = dynamic_cast<SurvivalWorldGenerator*>(world.getGenerator());
        ASSERT_NE(generator, nullptr);
        // Below sea level the surface is the water's, which fills every column up to z = -1.
        const TerrainGenerator::Cell column = generator->terrainGenerator.getCell(0, 0);
        const int surface = column.fluid != 0 ? std::max(column.height, -1) : column.height;
        std::cout << "Ground at (0, 0): z = " << column.height << ", surface z = " << surface << "\n";
        Player& player = *world.getThePlayer();
        player.position = { 0.5, 0.5, surface + 1.0 + 20.0 };
        player.pitch = 0.0f;
        world.onPlayerUpdateOver(player);
        // Closing is what commits the plan, as a session does when it quits.
        world.setClosing();
        world.close();
        ASSERT_TRUE(waitForTestPool());
    }
    ASSERT_TRUE(waitForTestPool());

    LaunchedProgram client(
        QUARRYTIDE_CLIENT_PATH, { "--singleplayer", "survival.quarrytide" }, dir.path(), clientEnvironment);
    ASSERT_TRUE(client.waitForOutput("View distance: ", startTimeout)) << client.getOutput();
    const std::filesystem::path shots = dir / "screenshots";
    const std::filesystem::path kept = std::filesystem::temp_directory_path() / "survival-on-screen-failed";
    std::filesystem::remove_all(kept);
    std::filesystem::create_directories(kept);
    std::optional<Bitmap> shot;
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        const ProgramResult pressed = runProgram("/usr/bin/env", { "xdotool", "key", "F10" }, dir.path());
        ASSERT_EQ(pressed.exitCode, 0) << pressed.output;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (!std::filesystem::is_directory(shots))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            shot = Bitmap::fromFile(entry.path().string());
            std::filesystem::rename(entry.path(), kept / entry.path().filename());
            if (!shot)
                continue;
            const auto [top, bottom] = topAndBottom(*shot);
            seen = seen || (isSky(top) && !isSky(bottom) && countMagenta(*shot) == 0);
        }
    }
    // Closing the window in a world saves it and goes back to the screen below once the world is
    // gone; closing the window there ends the program, as a player would do it twice.
    client.sendSignal(SIGTERM);
    EXPECT_TRUE(client.waitForOutput("Closing world...", exitTimeout)) << client.getOutput();
    const auto quitDeadline = std::chrono::steady_clock::now() + exitTimeout;
    while (!client.outputClosesWithin(std::chrono::seconds(1)) && std::chrono::steady_clock::now() < quitDeadline)
        client.sendSignal(SIGTERM);
    const ProgramResult result = client.waitForExit(exitTimeout);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(shot) << "no screenshot was written\n" << result.output;
    if (seen)
        std::filesystem::remove_all(kept);
    else {
        shot->writeToPNG((kept / "screenshot.png").string());
        std::filesystem::copy_file(
            dir / "quarrytide-client.log", kept / "quarrytide-client.log", std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(seen) << "the last screenshot and the log are kept in "
                      << std::filesystem::temp_directory_path() / "survival-on-screen-failed";
    EXPECT_EQ(countMagenta(*shot), 0);
    const std::string log = readWholeFile(dir / "quarrytide-client.log");
    EXPECT_EQ(log.find("[CRASH]"), std::string::npos) << log;
    // Where the client left the player, for a picture that shows something else.
    SinglePlayerWorld reopened(worldPath);
    const glm::dvec3 end = reopened.getThePlayer()->position;
    std::cout << "The player ended at (" << end.x << ", " << end.y << ", " << end.z << ")\n";
}

}  // namespace quarrytide
