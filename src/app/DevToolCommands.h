#pragma once
// The developer tool's world-file commands: create, set the version, import a directory, unpack,
// dump and test a store. QuarrytideDevTool::run checks the command line and calls them with the
// command's own arguments; each returns the process exit code. Reports go to `out` (standard
// output), the few lines meant for standard error to `err`, messages through the log.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarrytide {

class FileIO;

namespace DevTool {

int createWorldFile(const std::string& path);
int setWorldVersion(const std::string& path, const std::string& versionText);
int importDirectory(const std::string& path, const std::string& directory);
int unpackWorldFile(const std::string& path, const std::string& targetDirectory, std::ostream& out);
int dumpWorldFile(const std::string& path, std::ostream& out, std::ostream& err);
// The number of problems found, at most 255 so that a process status never reads a count as 0.
int testWorldFile(const std::string& path, std::ostream& out, std::ostream& err);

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
    };
    const InflatedRegion* findInflated(uint64_t position, uint64_t size) const;
    void noteInflated(uint64_t position, uint64_t size, InflatedRegion record);

private:
    std::unordered_set<uint64_t> visited;
    std::map<std::pair<uint64_t, uint64_t>, InflatedRegion> inflatedRegions;
};

// Prints a table's part of wdump's tree, then the parts of its sub-tables.
void printHashTable(
    FileIO& file, uint64_t position, uint64_t size, int depth, TableWalkGuard& guard, std::ostream& out);

// Appends the regions of a table, its files and everything below it to wtest's map.
void testHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& label,
    std::vector<Region>& regions, int depth, TableWalkGuard& guard);

// How an unpack went: a fatal failure ends it at once; skipped parts and files that could not be
// written only change the exit code.
struct UnpackProgress {
    bool failed = false;
    uint64_t skipped = 0;
    uint64_t unwritten = 0;
};

// Writes every file reachable from the table into the target directory.
void unpackHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& targetDirectory, int depth,
    TableWalkGuard& guard, UnpackProgress& progress, std::ostream& out);

// True when a stored name can be written below a directory: relative, no empty, "." or ".."
// component, no NUL byte.
bool isSafeRelativeName(const std::string& name);

} // namespace DevTool

}  // namespace quarrytide
