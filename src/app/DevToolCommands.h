#pragma once
// The developer tool's world-file commands: create, set the version, import a directory, unpack,
// dump and test a store. QuarrytideDevTool::run checks the command line and calls them with the
// command's own arguments; each returns the process exit code. Reports go to `out` (standard
// output), the few lines meant for standard error to `err`, messages through the log.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarrytide {

class Bitmap;
class FileIO;
class TerrainGenerator;

namespace DevTool {

int createWorldFile(const std::string& path);
int setWorldVersion(const std::string& path, const std::string& versionText);
int importDirectory(const std::string& path, const std::string& directory);
int unpackWorldFile(const std::string& path, const std::string& targetDirectory, std::ostream& out);
int dumpWorldFile(const std::string& path, std::ostream& out, std::ostream& err);
// The number of problems found, at most 255 so that a process status never reads a count as 0: in
// the store's ranges and files, and in the world's index and type settings, without which the
// world does not open. Records the world would open without (scheduled signals, belts, the
// machine table, machines' and players' files) that fail to decode are warnings.
int testWorldFile(const std::string& path, std::ostream& out, std::ostream& err);
// testWorldFile without the world's records: the store's ranges, tables and files alone, for a
// store that holds no world.
int testStoreFile(const std::string& path, std::ostream& out, std::ostream& err);

// terraindump: a map of the surface heights of a survival world's columns x 0 to 16383, y 0 to
// 4095, one pixel per column coloured by height band, written as a PNG, with the share of each
// band and the lowest and highest surface in the log. No chunk is generated and the world file is
// not written. A world that fails to open or has no survival generator ends with an error, exit 1.
int dumpTerrain(const std::string& worldPath, const std::string& imagePath);

constexpr uint32_t terrainDumpWidth = 16384;
constexpr uint32_t terrainDumpHeight = 4096;
constexpr uint32_t terrainDumpTileSize = 256;
constexpr int terrainDumpBandCount = 9;

// What the tile jobs gather: a column count per height band, the lowest and highest surface.
// Both peaks start at 0, so they never lie on the far side of 0.
struct TerrainDumpStatistics {
    std::array<std::atomic<int32_t>, terrainDumpBandCount> bandCounts {};
    std::mutex peakLock;
    int32_t minPeak = 0;
    int32_t maxPeak = 0;
};

// The height band of a surface height, 1 (below 0) to 9 (600 and above).
int terrainHeightBand(int32_t height);
// Colours the pixels of one tile (column 0 to 63, row 0 to 15) and adds its columns to the
// statistics. Tiles write disjoint pixels, so any number may run at once.
void dumpTerrainTile(
    Bitmap& image, TerrainGenerator& terrain, TerrainDumpStatistics& statistics, uint32_t column, uint32_t row);
// The lines logged after the image is written.
std::vector<std::string> terrainDumpReport(const TerrainDumpStatistics& statistics, uint32_t elapsedMilliseconds);

// One byte range of the file in wtest's map.
struct Region {
    uint64_t base = 0;
    uint64_t size = 0;
    std::string description;
    bool isProblem = false;
};

// Keeps a walk over a store's table tree finite on a damaged file: every table is entered once
// (a sound tree reaches each table from exactly one parent, so a second visit means a cycle or a
// shared table), and no deeper than any sound tree goes.
class TableWalkGuard {
public:
    enum class Step { Enter, Revisit, TooDeep };
    Step enter(uint64_t position, int depth);

    // A file's data region that an entry of the walk inflated: which entry and how it went.
    // Several entries of a damaged file may share one region; it is inflated only once.
    struct InflatedRegion {
        std::string firstEntry;
        bool readable = false;
        bool inflated = false;
        // Why the data was refused before it was all inflated (larger than any sound file of the
        // entry's kind); empty otherwise.
        std::string refusal = {};
    };
    const InflatedRegion* findInflated(uint64_t position, uint64_t size) const;
    void noteInflated(uint64_t position, uint64_t size, InflatedRegion record);

    // The names the walk met that a world gives the copies of damaged files.
    void noteKeptCopy(std::string name) { keptCopies.push_back(std::move(name)); }
    const std::vector<std::string>& getKeptCopies() const { return keptCopies; }

private:
    std::unordered_set<uint64_t> visited;
    std::map<std::pair<uint64_t, uint64_t>, InflatedRegion> inflatedRegions;
    std::vector<std::string> keptCopies;
};

// Prints a table's part of wdump's tree, then the parts of its sub-tables.
void printHashTable(
    FileIO& file, uint64_t position, uint64_t size, int depth, TableWalkGuard& guard, std::ostream& out);

// Appends the regions of a table, its files and everything below it to wtest's map.
void testHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& label,
    std::vector<Region>& regions, int depth, TableWalkGuard& guard);

// How an unpack went: damaged files, skipped parts and files that could not be written are each
// reported and passed over, and change only the exit code.
struct UnpackProgress {
    uint64_t damaged = 0;
    uint64_t skipped = 0;
    uint64_t unwritten = 0;
};

// Writes every file reachable from the table into the target directory.
void unpackHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& targetDirectory, int depth,
    TableWalkGuard& guard, UnpackProgress& progress, std::ostream& out);

// Why a stored name cannot be written below a directory, empty when it can: it must be relative,
// without an empty, "." or ".." component, and without a 0 byte (which only a damaged name holds).
std::string storedNameRefusal(const std::string& name);
// storedNameRefusal gives no reason.
bool isSafeRelativeName(const std::string& name);

} // namespace DevTool

} // namespace quarrytide
