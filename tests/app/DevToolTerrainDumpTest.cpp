// The terrain dump's parts: height bands, one tile job on a real survival generator, the report
// lines, and the refusals of the command line.

#include <gtest/gtest.h>

#include "TerrainDumpWorlds.h"
#include "app/DevToolCommands.h"
#include "foundation/Bitmap.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace {
// Entry n is the colour of band n + 1. Each has alpha 255, so a coloured pixel can be told from
// one no tile has touched, whose alpha is 0.
const RGBABytes bandColours[9]
    = { { 0, 68, 221, 255 }, { 152, 251, 152, 255 }, { 255, 255, 0, 255 }, { 255, 165, 0, 255 }, { 255, 69, 0, 255 },
          { 139, 69, 19, 255 }, { 210, 180, 140, 255 }, { 169, 169, 169, 255 }, { 211, 211, 211, 255 } };
} // namespace

TEST(DevToolTerrainDump, HeightsFallIntoTheirBands)
{
    // The pairs sit on band edges: a lower bound belongs to its band, so 4 is still in band 2 and
    // 5 opens band 3. The two extremes show that the outer bands have no end.
    const std::pair<int32_t, int> cases[] = { { INT32_MIN, 1 }, { -1, 1 }, { 0, 2 }, { 4, 2 }, { 5, 3 }, { 99, 3 },
        { 100, 4 }, { 199, 4 }, { 200, 5 }, { 399, 6 }, { 400, 7 }, { 599, 8 }, { 600, 9 }, { INT32_MAX, 9 } };
    for (const auto& [height, band] : cases)
        EXPECT_EQ(DevTool::terrainHeightBand(height), band) << height;
}

using DevToolTerrainTile = worldgenTest::WorldgenFixture;

TEST_F(DevToolTerrainTile, ATileColoursItsColumnsAndCountsThem)
{
    SurvivalWorldGenerator& generator = makeGenerator(0x7E44A1);
    Bitmap image({ DevTool::terrainDumpWidth, DevTool::terrainDumpHeight }, nullptr);
    DevTool::TerrainDumpStatistics statistics;
    // At 256 columns a tile, the 16384x4096 image holds 64 by 16 tiles. Tile { 63, 15 } is thus
    // the last one, ending at pixel (16383, 4095), where a wrong offset would leave the image.
    const std::pair<uint32_t, uint32_t> tiles[] = { { 0, 0 }, { 63, 15 }, { 17, 4 } };
    // Both start at 0, so over terrain that lies wholly above 0 the expected minimum is 0 and not
    // the smallest height met.
    int32_t lowest = 0, highest = 0;
    std::array<int32_t, 9> expectedCounts {};
    for (const auto& [column, row] : tiles) {
        DevTool::dumpTerrainTile(image, generator.terrainGenerator, statistics, column, row);
        const auto grid = generator.terrainGenerator.gridAt(int(column * 256), int(row * 256));
        for (uint32_t i = 0; i < 256; ++i) {
            for (uint32_t j = 0; j < 256; ++j) {
                // The grid is stored row by row: j = 3, i = 2 is entry 515, and in tile { 17, 4 }
                // it belongs to pixel (4355, 1026).
                const int32_t height = (*grid)[j + 256 * i].height;
                const int band = DevTool::terrainHeightBand(height);
                ++expectedCounts[band - 1];
                lowest = std::min(lowest, height);
                highest = std::max(highest, height);
                // An ASSERT, because the three tiles have 196608 pixels and one wrong colour would
                // otherwise print a failure for each.
                ASSERT_EQ(image.getColor({ column * 256 + j, row * 256 + i }), bandColours[band - 1]) << height;
            }
        }
    }
    // One statistics object served all three tiles, so the counts must add up across calls instead
    // of starting anew with each tile.
    for (int band = 0; band < 9; ++band)
        EXPECT_EQ(statistics.bandCounts[band].load(), expectedCounts[band]) << band + 1;
    EXPECT_EQ(statistics.minPeak, lowest);
    EXPECT_EQ(statistics.maxPeak, highest);
    // Pixels of tiles not run stay transparent.
    EXPECT_EQ(image.getColor({ 256, 0 }).a, 0);
}

TEST(DevToolTerrainDump, ReportLines)
{
    DevTool::TerrainDumpStatistics statistics;
    // 67108864 is 16384 * 4096, the whole image. The five counts add up to it: three pixels are
    // taken from band 2 and given to band 5, which shows as 4.47035e-06% while band 2 still rounds
    // to 12.5%.
    statistics.bandCounts[0] = 67108864 / 4;
    statistics.bandCounts[2] = 67108864 / 2;
    statistics.bandCounts[8] = 67108864 / 8;
    statistics.bandCounts[1] = 67108864 / 8 - 3;
    statistics.bandCounts[4] = 3;
    statistics.minPeak = -120;
    statistics.maxPeak = 713;
    const std::vector<std::string> expected = { "Terrain dump generated, took 0 seconds",
        "  Generated size:   16384x4096", "  Water:            25%", "  Flat (<5):        12.5%",
        "  Elevation (<100): 50%", "  Elevation (<200): 0%", "  Elevation (<300): 4.47035e-06%",
        "  Elevation (<400): 0%", "  Elevation (<500): 0%", "  Elevation (<600): 0%", "  Elevation (>600): 12.5%",
        "  Min peak:         -120", "  Max peak:         713" };
    // Milliseconds are cut to whole seconds, not rounded: 999 gives 0 and 61999 gives 61.
    EXPECT_EQ(DevTool::terrainDumpReport(statistics, 999), expected);
    EXPECT_EQ(DevTool::terrainDumpReport(statistics, 61999)[0], "Terrain dump generated, took 61 seconds");
}

TEST(DevToolTerrainDump, RefusesWorldsItCannotMap)
{
    TempDir dir;
    writeWholeFile(dir / "broken.qtw", "not a world file");
    makeTypedWorld(dir / "flat.qtw", "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Desert));
    const std::pair<const char*, const char*> cases[] = {
        { "missing.qtw", "Failed to open the world 'missing.qtw': " },
        { "broken.qtw", "Failed to open the world 'broken.qtw': " },
        { "flat.qtw", "The world has no survival world generator; terraindump maps only survival worlds.\n" },
    };
    for (const auto& [world, message] : cases) {
        // A missing file leaves this empty, which also skips the comparison below; the other two
        // files must keep their bytes.
        const std::string before = std::filesystem::exists(dir / world) ? readWholeFile(dir / world) : "";
        const ProgramResult result = runDevTool({ "terraindump", world, "out.png" }, dir.path());
        EXPECT_EQ(result.exitCode, 1) << world;
        EXPECT_NE(result.output.find(std::string("[ERROR] ") + message), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << world;
        if (!before.empty()) {
            EXPECT_EQ(readWholeFile(dir / world), before) << world;
        }
    }
}

// An image that cannot be written is found out before the tiles are computed, not after.
TEST(DevToolTerrainDump, RefusesAnImageItCannotWriteBeforeComputing)
{
    TempDir dir;
    // The world is a real survival world, so the image path is the only thing left to refuse.
    makeTypedWorld(dir / "survival.qtw", "main:survival", SurvivalWorldType::Settings(12345));
    std::filesystem::create_directory(dir / "folder.png");
    for (const char* image : { "no/such/folder/out.png", "folder.png" }) {
        const ProgramResult result = runDevTool({ "terraindump", "survival.qtw", image }, dir.path());
        EXPECT_EQ(result.exitCode, 1) << image;
        EXPECT_NE(result.output.find(std::string("[ERROR] Failed to write '") + image + "'\n"), std::string::npos)
            << result.output;
        // This line of output would show that the tile work had begun before the path was tried.
        EXPECT_EQ(result.output.find("Waiting for generation"), std::string::npos) << result.output;
    }
    // Trying the path must neither remove the directory in its place nor create the missing
    // parents.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

} // namespace quarrytide
