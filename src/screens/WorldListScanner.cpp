#include "screens/WorldListScanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "screens/LocalWorlds.h"
#include "storage/AtomicDataStore.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace fs = std::filesystem;

std::function<void(const std::string& fileName)> WorldListScanner::beforeEachRead;

namespace {
// Every scanner alive, so that a world about to be written or opened is read by none of them.
std::mutex liveScannersMutex;
std::vector<WorldListScanner*> liveScanners;
} // namespace

WorldListScanner::WorldListScanner(std::string folder)
    : folder(std::move(folder))
    , thread([this] { run(); })
{
    const std::lock_guard lock(liveScannersMutex);
    liveScanners.push_back(this);
}

void WorldListScanner::stopAllReading()
{
    const std::lock_guard lock(liveScannersMutex);
    for (WorldListScanner* scanner : liveScanners)
        scanner->stopReading();
}

WorldListScanner::~WorldListScanner()
{
    {
        const std::lock_guard lock(liveScannersMutex);
        std::erase(liveScanners, this);
    }
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        abandon = true;
    }
    wake.notify_all();
    thread.join();
}

void WorldListScanner::requestScan()
{
    {
        const std::lock_guard lock(mutex);
        requested = true;
        abandon = false;
    }
    wake.notify_all();
}

std::optional<std::vector<WorldListScanner::Entry>> WorldListScanner::takeEntries()
{
    const std::lock_guard lock(mutex);
    return std::exchange(fresh, std::nullopt);
}

bool WorldListScanner::isBusy() const
{
    const std::lock_guard lock(mutex);
    return requested || running || fresh;
}

void WorldListScanner::stopReading()
{
    std::unique_lock lock(mutex);
    requested = false;
    abandon = true;
    done.wait(lock, [this] { return !running; });
}

void WorldListScanner::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || requested; });
        if (stopping)
            return;
        requested = false;
        running = true;
        lock.unlock();
        std::optional<std::vector<Entry>> entries = look();
        lock.lock();
        running = false;
        if (entries && !abandon)
            fresh = std::move(entries);
        else if (entries)
            // A list that was read but not handed over: the next look reports the whole list.
            looked = false;
        done.notify_all();
    }
}

std::optional<std::vector<WorldListScanner::Entry>> WorldListScanner::look()
{
    // The copies of clones that ended with their program go before anything is listed; a look
    // abandoned meanwhile leaves the rest to the next.
    if (!sweptCopies)
        sweptCopies = removeStaleWorldCopies(folder, abandon);
    const std::string suffix = worldFileSuffix;
    std::map<std::string, Known> seen;
    bool changed = !looked;
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    for (; !error && iterator != fs::directory_iterator(); iterator.increment(error)) {
        const std::string fileName = iterator->path().filename().string();
        if (fileName.size() <= suffix.size() || !fileName.ends_with(suffix))
            continue;
        if (abandon) {
            // What this look read stays known; the rest is read at the next, which reports the
            // whole list if this one met a change it could not hand over.
            known.merge(seen);
            if (changed)
                looked = false;
            return std::nullopt;
        }
        // The file a link leads to, which is the one opened.
        struct stat status { };
        Stamp stamp;
        if (::stat(iterator->path().c_str(), &status) == 0) {
            stamp = { true, S_ISREG(status.st_mode), static_cast<uint64_t>(status.st_dev),
                static_cast<uint64_t>(status.st_ino), static_cast<uint64_t>(status.st_size),
                int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec };
        }
        const auto before = known.find(fileName);
        if (before != known.end() && before->second.stamp == stamp && !before->second.retry) {
            seen.insert(known.extract(before));
            continue;
        }
        Known fresher = read(fileName, stamp);
        // A file read again because it could not be opened changes the list only when it now
        // reads otherwise.
        changed = changed || before == known.end() || !before->second.retry || fresher.retry != before->second.retry
            || fresher.entry.error != before->second.entry.error;
        if (before != known.end())
            known.erase(before);
        seen.emplace(fileName, std::move(fresher));
    }
    // A listing that failed, at once or part way, says nothing of the worlds it did not reach: they
    // stay listed as they were, and the next look lists the folder again. Only a folder that is not
    // there (none made yet) lists no worlds.
    if (error && error != std::errc::no_such_file_or_directory) {
        // Once for as long as the same failure lasts: a look runs every second.
        if (const std::string reason = error.message(); reason != listingError) {
            listingError = reason;
            Log::warn(formatString("Failed to list the worlds in '$+': $+", folder, reason));
        }
        known.merge(seen);
        if (changed)
            looked = false;
        return std::nullopt;
    }
    listingError.clear();
    // A world that is gone changes the list too.
    changed = changed || !known.empty();
    known = std::move(seen);
    looked = true;
    if (!changed)
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(known.size());
    for (const auto& [fileName, world] : known)
        entries.push_back(world.entry);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

WorldListScanner::Known WorldListScanner::read(const std::string& fileName, const Stamp& stamp) const
{
    Known world { stamp, { fileName.substr(0, fileName.size() - std::string(worldFileSuffix).size()), nullptr, "" } };
    Entry& entry = world.entry;
    if (beforeEachRead)
        beforeEachRead(fileName);
    if (!stamp.found) {
        entry.error = "Failed to open the world file.";
        return world;
    }
    // Only a file is opened: the read of a FIFO or a device could wait for ever.
    if (!stamp.regular) {
        entry.error = notRegularWorldFileText;
        Log::warn(formatString("'$+/$+': $+", folder, escapeOutsideText(fileName), notRegularWorldFileText));
        return world;
    }
    AtomicDataStore store;
    if (const Result<void> opened = store.open(formatString("$+/$+", folder, fileName), true); !opened) {
        entry.error = opened.error();
        world.retry = true;
        return world;
    }
    std::vector<uint8_t> bytes;
    const Result<bool> found = store.read("windex.dat", bytes, WorldIndex::fileKind);
    if (!found || !*found) {
        entry.error = found ? "This is not a Quarrytide world." : found.error();
        return world;
    }
    entry.index = std::make_shared<WorldIndex>();
    std::string decodeError;
    if (entry.index->deserialize(bytes.data(), bytes.size(), decodeError) == 0)
        entry.error = decodeError.empty() ? "The windex.dat file is corrupted." : decodeError;
    return world;
}

} // namespace quarrytide
