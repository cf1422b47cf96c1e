// The whole terrain dump of a survival world through the shipped launcher: the image, every log
// line, and a world file left byte for byte as it was.

#include <regex>

#include <gtest/gtest.h>

#include "TerrainDumpWorlds.h"
#include "foundation/Bitmap.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

// Runs the dump once, then checks its three results in turn: the world file's bytes, the
// statistics in the log and the pixels of the picture.
TEST(DevToolTerrainDumpSlow, MapsASurvivalWorldAndLeavesItsFileAlone)
{
    TempDir dir;
    const std::string world = makeTypedWorld(dir / "survival.qtw", "main:survival", SurvivalWorldType::Settings(12345));
    const std::string before = readWholeFile(world);
    const ProgramResult result = runDevTool({ "terraindump", "survival.qtw", "terrain.png" }, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWholeFile(world), before);
    std::cout << "terraindump peak memory: " << result.peakMemoryKiB / 1024 << " MiB\n";

    const std::string number = "(-?[0-9.e+-]+)";
    // A dot never matches a newline here, so each ".*" covers just the prefix of one log line. The
    // lazy group lets other lines come before "Terrain dump generated"; from there on the lines
    // must follow one another directly. Groups 1 to 9 hold percentages, 10 and 11 the peaks.
    const std::regex lines("\\[INFO\\] Waiting for generation\\.\n"
                           "(?:.*\n)*?"
                           ".*\\[INFO\\] Terrain dump generated, took [0-9]+ seconds\n"
                           ".*\\[INFO\\]   Generated size:   16384x4096\n"
                           ".*\\[INFO\\]   Water:            "
        + number + "%\n.*\\[INFO\\]   Flat \\(<5\\):        " + number + "%\n.*\\[INFO\\]   Elevation \\(<100\\): "
        + number + "%\n.*\\[INFO\\]   Elevation \\(<200\\): " + number + "%\n.*\\[INFO\\]   Elevation \\(<300\\): "
        + number + "%\n.*\\[INFO\\]   Elevation \\(<400\\): " + number + "%\n.*\\[INFO\\]   Elevation \\(<500\\): "
        + number + "%\n.*\\[INFO\\]   Elevation \\(<600\\): " + number + "%\n.*\\[INFO\\]   Elevation \\(>600\\): "
        + number + "%\n.*\\[INFO\\]   Min peak:         (-?[0-9]+)\n.*\\[INFO\\]   Max peak:         (-?[0-9]+)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.output, match, lines)) << result.output;
    double total = 0.0;
    for (size_t band = 1; band <= 9; ++band)
        total += std::stod(match[band].str());
    // A sum of 100 means that the bands do not overlap: "<200" leaves out what "<100" has counted.
    // The tolerance absorbs the rounding of the printed decimals.
    EXPECT_NEAR(total, 100.0, 1e-3);
    EXPECT_LE(std::stoi(match[10].str()), 0);
    EXPECT_GE(std::stoi(match[11].str()), 0);

    const std::optional<Bitmap> image = Bitmap::fromFile((dir / "terrain.png").string(), uint64_t(16384) * 4096);
    ASSERT_TRUE(image);
    // The loops below use these fixed bounds, so a picture of another size must end the test here.
    ASSERT_EQ(image->getSize(), glm::uvec2(16384, 4096));
    const std::vector<RGBABytes> colours = { { 0, 68, 221, 255 }, { 152, 251, 152, 255 }, { 255, 255, 0, 255 },
        { 255, 165, 0, 255 }, { 255, 69, 0, 255 }, { 139, 69, 19, 255 }, { 210, 180, 140, 255 }, { 169, 169, 169, 255 },
        { 211, 211, 211, 255 } };
    // Odd steps share no factor with power-of-two sizes, so the samples drift across any such
    // grid: 43 rows of 185 pixels, 7955 instead of 67 million.
    for (uint32_t y = 0; y < 4096; y += 97) {
        for (uint32_t x = 0; x < 16384; x += 89) {
            const RGBABytes pixel = image->getColor({ x, y });
            ASSERT_NE(std::find(colours.begin(), colours.end(), pixel), colours.end()) << x << ", " << y;
        }
    }
}

} // namespace quarrytide
