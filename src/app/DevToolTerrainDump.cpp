/*
 * Draws the surface heights of a survival world as a PNG and logs how much of the map each height
 * band takes. dumpTerrain checks the world, its generator and the image path first, then queues
 * one task for each tile of 256 by 256 columns, 64 by 16 tiles in all. Each task colours its own
 * pixels and adds to shared statistics, with atomic counters for the bands and a lock for the
 * peaks. The image and the statistics are locals of dumpTerrain that the tasks use by reference,
 * so it must wait for the barrier before it writes, reports or returns.
 */
#include "app/DevToolCommands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "foundation/Async.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SdlFunctions.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/TerrainGenerator.h"

namespace quarrytide {

namespace DevTool {

namespace {
// The label is also the format string of the band's report line; its $+ takes the percentage.
struct HeightBand {
    const char* label;
    uint8_t red, green, blue;
};

// Indexed by band - 1, so the rows must keep the order of terrainHeightBand's results.
const HeightBand heightBands[terrainDumpBandCount] = {
    { "  Water:            $+%", 0, 68, 221 },
    { "  Flat (<5):        $+%", 152, 251, 152 },
    { "  Elevation (<100): $+%", 255, 255, 0 },
    { "  Elevation (<200): $+%", 255, 165, 0 },
    { "  Elevation (<300): $+%", 255, 69, 0 },
    { "  Elevation (<400): $+%", 139, 69, 19 },
    { "  Elevation (<500): $+%", 210, 180, 140 },
    { "  Elevation (<600): $+%", 169, 169, 169 },
    { "  Elevation (>600): $+%", 211, 211, 211 },
};
} // namespace

// From 5 up, each 100 is a band: 99 gives 0 + 3 = 3, 100 gives 4, 599 gives 8, and 1200 would give
// 15 but is held at 9. Negative heights must leave first, because -50 / 100 is 0 and would land in
// band 3.
int terrainHeightBand(int32_t height)
{
    if (height < 0)
        return 1;
    if (height < 5)
        return 2;
    return std::min(height / 100 + 3, 9);
}

void dumpTerrainTile(
    Bitmap& image, TerrainGenerator& terrain, TerrainDumpStatistics& statistics, uint32_t column, uint32_t row)
{
    const uint32_t x0 = column * terrainDumpTileSize;
    const uint32_t y0 = row * terrainDumpTileSize;
    const auto grid = terrain.gridAt(static_cast<int>(x0), static_cast<int>(y0));
    // Peaks are gathered locally so that the lock is taken once per tile, not once for each of its
    // 65536 columns.
    int32_t tileMin = 0;
    int32_t tileMax = 0;
    for (uint32_t i = 0; i < terrainDumpTileSize; ++i) {
        for (uint32_t j = 0; j < terrainDumpTileSize; ++j) {
            // The grid is stored row by row, i along y and j along x. In tile column 2, row 1, i =
            // 3 and j = 5 read element 773 and colour pixel (517, 259).
            const int32_t height = (*grid)[j + terrainDumpTileSize * i].height;
            const int band = terrainHeightBand(height);
            statistics.bandCounts[band - 1].fetch_add(1);
            const HeightBand& colour = heightBands[band - 1];
            image.setColor({ x0 + j, y0 + i }, colour.red, colour.green, colour.blue, 255);
            tileMin = std::min(tileMin, height);
            tileMax = std::max(tileMax, height);
        }
    }
    const std::lock_guard lock(statistics.peakLock);
    statistics.minPeak = std::min(statistics.minPeak, tileMin);
    statistics.maxPeak = std::max(statistics.maxPeak, tileMax);
}

// Reads the peaks without taking their lock, so the tile jobs must have finished. The seconds are
// cut, not rounded: 1999 ms is reported as 1.
std::vector<std::string> terrainDumpReport(const TerrainDumpStatistics& statistics, uint32_t elapsedMilliseconds)
{
    std::vector<std::string> lines;
    lines.push_back(
        formatString("Terrain dump generated, took $+ seconds", static_cast<int32_t>(elapsedMilliseconds / 1000)));
    lines.push_back(formatString("  Generated size:   $+x$+", terrainDumpWidth, terrainDumpHeight));
    for (int band = 0; band < terrainDumpBandCount; ++band) {
        // 67108864 is 16384 * 4096, the number of columns mapped, and must change with the dump's
        // dimensions. A count of 16777216 gives 25 percent.
        const double share = statistics.bandCounts[band].load() * (1.0 / 67108864.0) * 100.0;
        lines.push_back(formatString(heightBands[band].label, share));
    }
    lines.push_back(formatString("  Min peak:         $+", statistics.minPeak));
    lines.push_back(formatString("  Max peak:         $+", statistics.maxPeak));
    return lines;
}

namespace {
// Whether the image can be written at the path, asked before a minute of computation rather
// than after. Opening for appending leaves an existing file as it was; a file made only for
// the question is removed again.
bool canWriteImage(const std::string& imagePath)
{
    std::error_code error;
    // Asked before fopen, which creates a missing file; afterwards the two cases could not be told
    // apart.
    const bool existed = std::filesystem::exists(imagePath, error);
    std::FILE* const file = std::fopen(imagePath.c_str(), "ab");
    if (!file)
        return false;
    std::fclose(file);
    if (!existed)
        std::filesystem::remove(imagePath, error);
    return true;
}

void logWriteFailure(const std::string& imagePath)
{
    Log::error(formatString("Failed to write '$+'", escapeOutsideText(imagePath)));
}
} // namespace

int dumpTerrain(const std::string& worldPath, const std::string& imagePath)
{
    SinglePlayerWorld world(worldPath);
    if (const std::string error = world.getFatalError(); !error.empty()) {
        Log::error(formatString("Failed to open the world '$+': $+", escapeOutsideText(worldPath), error));
        return 1;
    }
    // The cast gives null for a generator of another kind and for no generator at all, so one
    // check covers both.
    auto* generator = dynamic_cast<SurvivalWorldGenerator*>(world.getGenerator());
    if (!generator) {
        Log::error("The world has no survival world generator; terraindump maps only survival worlds.");
        return 1;
    }
    if (!canWriteImage(imagePath)) {
        logWriteFailure(imagePath);
        return 1;
    }
    Bitmap image({ terrainDumpWidth, terrainDumpHeight }, nullptr);
    TerrainDumpStatistics statistics;
    TerrainGenerator& terrain = generator->terrainGenerator;
    const uint32_t columns = terrainDumpWidth / terrainDumpTileSize;
    const uint32_t rows = terrainDumpHeight / terrainDumpTileSize;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            // column and row are copied because the loop moves on before the task runs.
            dispatchTask([&image, &terrain, &statistics, column,
                             row] { dumpTerrainTile(image, terrain, statistics, column, row); },
                1.0f, PriorityClass::Fifo);
        }
    }
    Log::info("Waiting for generation.");
    const uint32_t start = static_cast<uint32_t>(sdl::SDL_GetTicks());
    std::atomic<bool> finished { false };
    // Registered after the loop, so that the barrier stands behind all the tile tasks.
    afterAsyncBarrier(AsyncBarrier::AllTasks, [&finished] { finished = true; });
    // std::this_thread::sleep_for resumes after a signal for the rest of its time.
    while (!finished.load())
        std::this_thread::sleep_for(std::chrono::seconds(1));
    // The time includes up to a second of waiting between polls. The unsigned difference stays
    // right if the 32-bit count wraps: from 4294967000 to 704 is 1000.
    const uint32_t end = static_cast<uint32_t>(sdl::SDL_GetTicks());
    if (!image.writeToPNG(imagePath)) {
        logWriteFailure(imagePath);
        return 1;
    }
    for (const std::string& line : terrainDumpReport(statistics, end - start))
        Log::info(line);
    return 0;
}

} // namespace DevTool

} // namespace quarrytide
