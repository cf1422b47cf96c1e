#pragma once
// Reads the world list's entries on a thread of its own, so that the window's thread never waits
// on a world file: a world file can be large, slow to read or damaged on purpose, and the list
// keeps drawing while it is read. The first look removes the copies that clones left when their
// program ended during them (removeStaleWorldCopies). A look at the folder costs a directory
// listing and a stat per world file; only the worlds whose file is new or changed since the last
// look (size, times, inode) are opened and their index read again, and one that could not be
// opened (held by another program) is tried again at every look; a name that is not a regular
// file is never opened. A look whose listing of the folder fails (no file
// descriptor left, an I/O error) keeps the worlds as they were and logs why; only a folder that is
// not there lists none. The screen asks for a look and takes the entries when one found a change;
// every call but the thread's own comes from the window's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screens/WorldSelection.h"

namespace quarrytide {

class WorldListScanner {
public:
    using Entry = WorldSelection::WorldListEntry;

    // Starts the thread, which looks at the folder once at once.
    explicit WorldListScanner(std::string folder);
    // Abandons a look in progress after the world it reads, and ends the thread.
    ~WorldListScanner();
    WorldListScanner(const WorldListScanner&) = delete;
    WorldListScanner& operator=(const WorldListScanner&) = delete;

    // Asks for a look at the folder; one asked while another runs follows it.
    void requestScan();
    // The entries, sorted by name as bytes, of the last look that found the folder changed (and of
    // the first look, whatever it found); nothing when no such look finished since the last take.
    std::optional<std::vector<Entry>> takeEntries();
    // Whether a look is asked for or running, or its entries wait to be taken.
    bool isBusy() const;
    // Abandons the look in progress after the world it reads and returns once the thread holds
    // no world file open: before this program opens, copies or trashes one of them.
    void stopReading();
    // stopReading for every scanner alive: before this program writes or opens a world file.
    static void stopAllReading();

    // For tests: called on the scanner's thread with a world's file name before its file is read.
    static std::function<void(const std::string& fileName)> beforeEachRead;

private:
    // What a look compares to tell whether a world file changed.
    struct Stamp {
        // Whether the path's status could be read at all (a link may lead nowhere).
        bool found = false;
        bool regular = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modified = 0;
        int64_t changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Known {
        Stamp stamp;
        Entry entry;
        // The file could not be opened: it is read again at the next look.
        bool retry = false;
    };

    void run();
    // One look: the entries when the folder changed since the last, nothing otherwise or when the
    // look was abandoned.
    std::optional<std::vector<Entry>> look();
    // Opens a world file and reads its index.
    Known read(const std::string& fileName, const Stamp& stamp) const;

    const std::string folder;
    // The worlds of the last look, by file name: the thread's own.
    std::map<std::string, Known> known;
    bool looked = false;
    // Whether the copies that clones left behind were all looked for, which the first look that is
    // not abandoned does.
    bool sweptCopies = false;
    // The reason the last look's listing of the folder failed, logged once; empty after one that
    // listed it.
    std::string listingError;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    bool requested = true;
    bool running = false;
    bool stopping = false;
    std::optional<std::vector<Entry>> fresh;
    std::atomic<bool> abandon { false };
    std::thread thread;
};

} // namespace quarrytide
