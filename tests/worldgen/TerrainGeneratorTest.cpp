/*
 * Pins down how terrain columns are computed, cached and written into chunks. A test gets a seeded
 * generator from makeGenerator, then reads cells through gridAt, getCell or getTopZ, or lets
 * generate fill chunks and compares the blocks with the cell of the same column. Grids span 256 by
 * 256 columns and are handed out as shared pointers, so a test can hold one while the cache drops
 * it. The computed and cached counters tell a cache hit from a new computation, which makes the
 * order of the gridAt calls part of what is tested. Erosion is plain arithmetic and is checked
 * without a generator.
 */
#include "worldgen/TerrainGenerator.h"

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"
#include "worldgen/WorldgenFixture.h"

namespace quarrytide {

namespace worldgenTest {

using TerrainTest = WorldgenFixture;

namespace {
// The first column with that height in the region at (0, 1024), a coast with seed 11.
std::optional<glm::ivec2> findColumn(TerrainGenerator& terrain, int height)
{
    // Holding the shared pointer keeps the grid alive for as long as the reference below is used.
    const std::shared_ptr<TerrainGenerator::TerrainGrid> region = terrain.gridAt(0, 1024);
    const TerrainGenerator::TerrainGrid& grid = *region;
    // The grid is row-major with 256 columns to a row: index 515 is x 3 in row 2, which is world
    // column (3, 1026).
    for (size_t index = 0; index < grid.size(); ++index) {
        if (grid[index].height == height)
            return glm::ivec2(int(index % 256), 1024 + int(index / 256));
    }
    return std::nullopt;
}

// One block expected at world height z. The words top, filler, underwaterTop and fluid are
// resolved from the cell of the column under test; other strings are looked up as block names.
struct Expected {
    int z;
    std::string block;
    uint8_t meta;
};
} // namespace

// The value is split into whole steps and a remainder, and the power applies to the remainder
// alone. 96 with step 64 is 1.5 steps; 0.5 squared is 0.25, and 1.25 steps make 80. 16 is a
// quarter step, whose square root 0.5 gives 32.
TEST(TerrainErode, WholeMultiplesOfTheStepStay)
{
    // Power 0 is the delicate case: std::pow(0, 0) is 1, so raising the zero remainder of a whole
    // multiple would move it by a full step.
    for (const float power : { 0.0f, 0.5f, 1.0f, 3.7f }) {
        for (const float value : { 0.0f, 64.0f, -128.0f, 4.0f, -4.0f, 6400.0f })
            EXPECT_EQ(TerrainGenerator::erode(value, power, value == 4.0f || value == -4.0f ? 4.0f : 64.0f), value);
    }
    // Between the steps a power above 1 pulls toward the whole part, below 1 away from it.
    EXPECT_FLOAT_EQ(TerrainGenerator::erode(96.0f, 2.0f, 64.0f), 80.0f);
    // The split rounds toward zero, so results mirror around 0. Rounding down would take -1.5 as
    // -2 plus 0.5 and give -112.
    EXPECT_FLOAT_EQ(TerrainGenerator::erode(-96.0f, 2.0f, 64.0f), -80.0f);
    EXPECT_FLOAT_EQ(TerrainGenerator::erode(16.0f, 0.5f, 64.0f), 32.0f);
}

TEST_F(TerrainTest, ColumnsAreFilledByTheirHeight)
{
    TerrainGenerator& terrain = makeGenerator(11).terrainGenerator;
    // Height -5 leaves room for fluid from -4 to -1, above an underwater top. At height -1 the
    // next block up is already z 0, so there is no fluid and the ordinary top is used. At height
    // 10 the filler spans z 0 to 9, with stone at -1.
    const std::vector<std::pair<int, std::vector<Expected>>> cases = {
        { -5,
            { { -6, "main:stone", 0 }, { -5, "underwaterTop", 0 }, { -4, "fluid", 255 }, { -1, "fluid", 255 },
                { 0, "main:air", 0 }, { 15, "main:air", 0 } } },
        { -1, { { -2, "main:stone", 0 }, { -1, "top", 0 }, { 0, "main:air", 0 } } },
        { 10,
            { { -1, "main:stone", 0 }, { 0, "filler", 0 }, { 9, "filler", 0 }, { 10, "top", 0 },
                { 11, "main:air", 0 } } },
    };
    for (const auto& [height, expectations] : cases) {
        // The test relies on seed 11 having each of these heights in the searched region; the
        // ASSERT stops before an empty optional is dereferenced.
        const std::optional<glm::ivec2> column = findColumn(terrain, height);
        ASSERT_TRUE(column) << "no column of height " << height;
        const TerrainGenerator::Cell cell = terrain.getCell(column->x, column->y);
        // Clearing the low four bits rounds down to the chunk corner, for negative coordinates as
        // well. The two chunks made from it cover z -16 to 15, which takes in every z of the
        // table.
        const glm::ivec2 chunkXY = *column & ~15;
        std::shared_ptr<Chunk> below = makeChunk({ chunkXY.x, chunkXY.y, -16 });
        std::shared_ptr<Chunk> above = makeChunk({ chunkXY.x, chunkXY.y, 0 });
        terrain.generate(*below);
        terrain.generate(*above);
        for (const Expected& expected : expectations) {
            int expectedId = 0;
            if (expected.block == "underwaterTop")
                expectedId = cell.underwaterTop;
            else if (expected.block == "top")
                expectedId = cell.top;
            else if (expected.block == "filler")
                expectedId = cell.filler;
            else if (expected.block == "fluid")
                expectedId = cell.fluid;
            else
                expectedId = id(expected.block);
            const Chunk& chunk = expected.z < 0 ? *below : *above;
            // The mask turns world into local coordinates below zero too: -5 becomes 11, and 11
            // above the lower chunk's base of -16 is -5 again.
            const glm::ivec3 local(column->x & 15, column->y & 15, expected.z & 15);
            EXPECT_EQ(chunk.getBlockId(local), expectedId) << height << " at z " << expected.z;
            EXPECT_EQ(chunk.getMeta(local), expected.meta) << height << " at z " << expected.z;
        }
    }
    const TerrainGenerator::Cell any = terrain.getCell(0, 0);
    EXPECT_EQ(any.fluid, id("main:waterBlock"));
    EXPECT_EQ(any.underwaterTop == id("main:clay") || any.underwaterTop == id("main:sand"), true);
}

TEST_F(TerrainTest, OnlyChunksFromOriginZMinus16UpAreWritten)
{
    TerrainGenerator& terrain = makeGenerator(5).terrainGenerator;
    std::shared_ptr<Chunk> deep = makeChunk({ 32, -16, -32 });
    terrain.generate(*deep);
    // An untouched chunk at the same position serves as the reference for what generate must leave
    // alone.
    EXPECT_EQ(chunkDigest(*deep), chunkDigest(*makeChunk({ 32, -16, -32 })));
    std::shared_ptr<Chunk> shallow = makeChunk({ 32, -16, -16 });
    terrain.generate(*shallow);
    // Every column is solid at z -16 or water above its top.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            EXPECT_NE(shallow->getBlockId({ x, y, 0 }), 0) << x << " " << y;
    }
}

// The cache keeps the most recently used regions; a grid still held outlives its eviction, and
// an evicted region comes back with the same cells.
TEST_F(TerrainTest, TheRegionCacheEvictsTheLeastRecentlyUsed)
{
    TerrainGenerator& terrain = makeGenerator(21).terrainGenerator;
    terrain.setCacheLimit(2);
    const std::shared_ptr<TerrainGenerator::TerrainGrid> first = terrain.gridAt(0, 0);
    // This copy is taken before any eviction, so the later checks compare against cells that no
    // longer depend on the cached grid.
    const TerrainGenerator::TerrainGrid firstCells = *first;
    terrain.gridAt(256, 0);
    // A hit counts as a use and moves (0, 0) ahead of (256, 0); without this call the next new
    // region would push out (0, 0).
    terrain.gridAt(0, 0);
    terrain.gridAt(0, 256);
    EXPECT_EQ(terrain.getCachedRegionCount(), 2u);
    EXPECT_EQ(terrain.getComputedRegionCount(), 3u);
    // (256, 0) was the least recently used and went; (0, 0) stayed.
    EXPECT_EQ(terrain.gridAt(0, 0), first);
    EXPECT_EQ(terrain.getComputedRegionCount(), 3u);
    terrain.gridAt(256, 0);
    EXPECT_EQ(terrain.getComputedRegionCount(), 4u);
    // (0, 0) was last used before (256, 0), so this fifth computation evicts it, and asking for it
    // again is the sixth.
    terrain.gridAt(-256, 0);
    const std::shared_ptr<TerrainGenerator::TerrainGrid> again = terrain.gridAt(0, 0);
    EXPECT_EQ(terrain.getComputedRegionCount(), 6u);
    // The first grid is still held, so its address cannot be reused and a different pointer really
    // means a new grid.
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, firstCells);
    EXPECT_EQ(*first, firstCells);
    EXPECT_LE(terrain.getCachedRegionCount(), 2u);
}

TEST_F(TerrainTest, RegionsHoldTheirColumnsAndAreComputedOnce)
{
    TerrainGenerator& terrain = makeGenerator(21).terrainGenerator;
    EXPECT_EQ(terrain.getComputedRegionCount(), 0u);
    const std::shared_ptr<TerrainGenerator::TerrainGrid> westRegion = terrain.gridAt(-256, 0);
    const TerrainGenerator::TerrainGrid& west = *westRegion;
    EXPECT_EQ(west.size(), 65536u);
    // Column -1 is the last one of the region starting at -256, with local x 255. Dividing with
    // rounding toward zero would put it into the region at 0.
    EXPECT_EQ(terrain.getCell(-1, 3), west[3 * 256 + 255]);
    EXPECT_EQ(terrain.getTopZ(-1, 3), west[3 * 256 + 255].height);
    EXPECT_EQ(terrain.getCell(-256, 255), west[255 * 256]);
    EXPECT_EQ(terrain.gridAt(-256, 0), westRegion);
    EXPECT_EQ(terrain.getComputedRegionCount(), 1u);

    std::vector<std::shared_ptr<TerrainGenerator::TerrainGrid>> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes its own slot and takes i by value, because the loop goes on changing it
    // while threads run. The slots are read only after the joins.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = terrain.gridAt(512, -768); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& grid : seen)
        EXPECT_EQ(grid, seen[0]);
    EXPECT_EQ(terrain.getComputedRegionCount(), 2u);

    // The cells follow the block rules: sand only low down, the highest tops are rock.
    const std::set<int> rock = { id("main:stone"), id("main:stoneBasalt"), id("main:stoneGranite") };
    // The cast gives both pointers the same const type, which the braced list needs to deduce its
    // element type.
    for (const TerrainGenerator::TerrainGrid* grid :
        { &west, static_cast<const TerrainGenerator::TerrainGrid*>(seen[0].get()) }) {
        for (const TerrainGenerator::Cell& cell : *grid) {
            if (cell.top == id("main:sand")) {
                EXPECT_LT(cell.height, 32);
            }
            if (cell.height >= 301) {
                EXPECT_TRUE(rock.contains(cell.top));
            }
            EXPECT_GE(cell.roughness, 0.1f);
            EXPECT_LE(cell.roughness, 3.6f);
        }
    }
}

TEST_F(TerrainTest, SameSeedSameCells)
{
    TerrainGenerator& first = makeGenerator(99).terrainGenerator;
    TerrainGenerator& second = makeGenerator(99).terrainGenerator;
    TerrainGenerator& other = makeGenerator(100).terrainGenerator;
    // Reduces a region to its heights, so neighbouring seeds must differ in the shape of the land
    // and not merely in block choices.
    const auto heights = [](TerrainGenerator& terrain) {
        std::vector<int> out;
        for (const TerrainGenerator::Cell& cell : *terrain.gridAt(0, -256))
            out.push_back(cell.height);
        return out;
    };
    EXPECT_EQ(heights(first), heights(second));
    EXPECT_NE(heights(first), heights(other));
}

TEST_F(TerrainTest, DumpSwitchWritesSixNoiseMaps)
{
    // The dump paths are relative, so the working directory has to change before the folder is
    // created and the maps are written.
    const ScopedWorkingDirectory inDirectory(directory.path());
    std::filesystem::create_directory("dumps");
    // The switch is needed only while the generator is made. It goes off again before the first
    // ASSERT, whose early return would otherwise leave it set for later tests.
    envVars.dumpTerrainNoise = true;
    TerrainGenerator& terrain = makeGenerator(3).terrainGenerator;
    envVars.dumpTerrainNoise = false;
    for (const char* name :
        { "terrainNoise", "temperatureNoise", "fertilityNoise", "humidityNoise", "bumpinessNoise", "heightNoise" }) {
        const std::optional<Bitmap> map = Bitmap::fromFile(std::string("dumps/") + name + ".png");
        ASSERT_TRUE(map) << name;
        EXPECT_EQ(map->getSize(), glm::uvec2(512, 512)) << name;
    }
    // Pixel (col, row) shows the cell of column (16 col, 16 row).
    const std::optional<Bitmap> heights = Bitmap::fromFile("dumps/heightNoise.png");
    const std::optional<Bitmap> climate = Bitmap::fromFile("dumps/terrainNoise.png");
    for (const glm::uvec2 pixel : { glm::uvec2(0, 0), glm::uvec2(3, 2), glm::uvec2(100, 17), glm::uvec2(511, 511) }) {
        const TerrainGenerator::Cell cell = terrain.getCell(int(pixel.x) * 16, int(pixel.y) * 16);
        // Writing the expected values into a small bitmap and reading them back puts them through
        // the bitmap's own colour conversion, so stored colours are compared with stored colours.
        Bitmap expected(glm::uvec2(1, 2), nullptr);
        // The factor is 1/128, so a height of 64 becomes grey 0.5.
        const float grey = static_cast<float>(cell.height * 0.0078125);
        expected.setLinearColor({ 0, 0 }, glm::vec4(grey, grey, grey, 1.0f));
        expected.setLinearColor({ 0, 1 }, glm::vec4(cell.temperature, cell.vegetation, cell.humidity, 1.0f));
        EXPECT_EQ(heights->getColor(pixel), expected.getColor({ 0, 0 }));
        EXPECT_EQ(climate->getColor(pixel), expected.getColor({ 0, 1 }));
    }
}

} // namespace worldgenTest

} // namespace quarrytide
