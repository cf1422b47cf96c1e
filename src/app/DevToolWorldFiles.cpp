// The developer tool's commands that create, change, fill and empty a world file.

#include "app/DevToolCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ios>

#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/UniqueDescriptor.h"
#include "foundation/Utilities.h"
#include "foundation/Version.h"
#include "storage/AtomicDataStore.h"
#include "storage/InflateRegion.h"
#include "world/WorldFileKinds.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace fs = std::filesystem;

namespace {
// Cuts a name at every slash and keeps empty parts, so that callers can see them: "a/b" gives "a"
// and "b", "a/" gives "a" and "", and "" gives a single empty part. The result therefore has at
// least one element, which lets unpackInto() take back() without a check.
std::vector<std::string> splitPath(const std::string& name)
{
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        // After the last slash, slash is npos and the length wraps to a huge number; substr() cuts
        // it to what is left of the name.
        components.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos)
            return components;
        start = slash + 1;
    }
}

// Writes the whole buffer or returns false. One write() may take only part of it, so the loop goes
// on from the bytes already done; a call interrupted by a signal is simply repeated. On a failed
// write errno is left for the caller to read.
bool writeAll(int descriptor, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Opens the directory that holds the last component of a relative name below the target,
// creating the directories on the way. No symbolic link below the target is followed, so nothing
// lands outside it. Fails with the reason.
Result<void> openParentBelow(
    const std::string& directory, const std::vector<std::string>& components, UniqueDescriptor& parent)
{
    // The error is not looked at here: if the directory is still missing afterwards, the open
    // below fails and gives the reason.
    std::error_code error;
    fs::create_directories(directory, error);
    parent.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return Failure { formatString("the target directory cannot be opened: $+", std::strerror(errno)) };
    // The last component is the file itself and is left out: for "a/b/c.dat" the loop makes and
    // enters "a" and then "b". A name without a slash stays in the target directory.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const char* component = components[i].c_str();
        // An existing entry is accepted whatever it is; if it is not a directory, the O_DIRECTORY
        // open below refuses it.
        if (::mkdirat(parent.get(), component, 0777) != 0 && errno != EEXIST)
            return Failure { formatString(
                "the directory '$+' cannot be made: $+", components[i], std::strerror(errno)) };
        // O_NOFOLLOW guards just the last component of a path, so each level is opened by its
        // single name relative to the one above. Opening the joined path in one call would follow
        // links in its middle.
        const int next = ::openat(parent.get(), component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before reset(), which lets go of the previous level's descriptor and could
        // overwrite errno.
        const int openErrno = errno;
        parent.reset(next);
        if (next < 0)
            return Failure { formatString(
                "the directory '$+' cannot be opened: $+", components[i], std::strerror(openErrno)) };
    }
    return {};
}

// Creates a new file of a name no one else uses in the directory; -1 with errno on failure.
int createTemporaryFile(int directory, std::string& name)
{
    // Kept across calls, so each file of a run gets the next number, and the process id keeps two
    // running tools apart: process 4711 starts with ".wunpack-4711-0.part".
    static uint64_t counter = 0;
    for (;;) {
        name = formatString(".wunpack-$+-$+.part", ::getpid(), counter++);
        // O_EXCL makes the call fail if the name exists, so the descriptor is that of a file
        // created here. A leftover of the same name only moves the loop to the next number; any
        // other error ends it. The caller has to close the descriptor.
        const int descriptor
            = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
}

// How writing one unpacked file went.
struct WriteOutcome {
    // Stays Ok when the unpack fails before inflation starts, so that unpackFile() reports such a
    // case as a write failure and not as damaged data.
    InflateResult inflation = InflateResult::Ok;
    // Fails when the file could not be written.
    Result<void> written;
};

// Inflates a file's data straight into a new file below the target and renames it over the
// name, no further than maxSize bytes. Whatever stands at the name (a file, a hard link to a file
// elsewhere, a FIFO) is replaced, never opened; nothing is left behind when anything fails.
WriteOutcome unpackInto(FileIO& file, uint64_t dataPos, uint64_t size, uint64_t maxSize,
    const std::string& targetDirectory, const std::string& name)
{
    WriteOutcome outcome;
    const std::vector<std::string> components = splitPath(name);
    UniqueDescriptor parent;
    outcome.written = openParentBelow(targetDirectory, components, parent);
    if (!outcome.written)
        return outcome;
    std::string temporaryName;
    // A plain descriptor: from here on the code must reach the close() below, and then either the
    // rename or the unlink.
    const int output = createTemporaryFile(parent.get(), temporaryName);
    if (output < 0) {
        outcome.written = Failure { formatString("a new file cannot be created: $+", std::strerror(errno)) };
        return outcome;
    }
    int writeErrno = 0;
    // The sink gets the data piece by piece, so the file is never held whole in memory. Returning
    // false stops the inflation, and errno is kept at once because later calls may change it.
    outcome.inflation = inflateRegion(file, dataPos, size, maxSize, [&](const uint8_t* data, size_t length) {
        if (writeAll(output, data, length))
            return true;
        writeErrno = errno;
        return false;
    });
    const bool inflated = outcome.inflation == InflateResult::Ok;
    // close() comes first in the condition so that it runs in every case. It can report a write
    // error that the system held back, but that counts only if nothing failed earlier; the first
    // error is the one reported.
    if (::close(output) != 0 && inflated && writeErrno == 0)
        writeErrno = errno;
    // The final name is touched only once the data is complete and closed. Both names lie in the
    // same directory, so the rename stays within one file system and replaces an old file in a
    // single step.
    if (inflated && writeErrno == 0) {
        if (::renameat(parent.get(), temporaryName.c_str(), parent.get(), components.back().c_str()) == 0)
            return outcome;
        writeErrno = errno;
    }
    ::unlinkat(parent.get(), temporaryName.c_str(), 0);
    // With corrupt or oversized data writeErrno is 0, so written stays a success and inflation
    // alone tells what went wrong.
    if (writeErrno != 0)
        outcome.written = Failure { std::strerror(writeErrno) };
    return outcome;
}

// Writes one stored file below the target. A damaged one is reported, left out and counted, and
// the unpack goes on with the next entry.
void unpackFile(FileIO& file, const AtomicDataStore::HashTableEntry& entry, const std::string& targetDirectory,
    DevTool::TableWalkGuard& guard, DevTool::UnpackProgress& progress)
{
    std::vector<uint8_t> nameBytes;
    if (!AtomicDataStore::readRegion(file, entry.pos, entry.nameLength, nameBytes)) {
        Log::error("Failed to read a file name.");
        ++progress.damaged;
        return;
    }
    // Built from the byte range, so a NUL byte stays in the string and storedNameRefusal() can
    // find it.
    const std::string name(nameBytes.begin(), nameBytes.end());
    // Stored names are outside bytes: shown escaped, whole, even past a NUL byte.
    const std::string shownName = escapeOutsideText(name);
    // Must come before the name is used for any path: openParentBelow() refuses links but would
    // follow a ".." component.
    if (const std::string refusal = DevTool::storedNameRefusal(name); !refusal.empty()) {
        Log::error(formatString("Skipping '$+': $+.", shownName, refusal));
        ++progress.skipped;
        return;
    }
    // The name and its data lie back to back: the name at pos, the data right after its nameLength
    // bytes.
    const uint64_t dataPos = entry.pos + entry.nameLength;
    // Entries that share one region would each write a full copy of it, letting a small world file
    // grow without bound on disk. The region is unpacked for the first entry that names it, and
    // later ones count as skipped.
    if (const auto* earlier = guard.findInflated(dataPos, entry.size)) {
        Log::error(
            formatString("Skipping '$+': its data is that of '$+', met before.", shownName, earlier->firstEntry));
        ++progress.skipped;
        return;
    }
    Log::info(formatString("Unpacking $+...", shownName));
    // The unsigned sum wraps around when pos is near the top of the range: pos 2^64 - 4 with a
    // name of 10 bytes gives dataPos 6, which would read from an unrelated place.
    if (dataPos < entry.pos) {
        Log::error("Failed to read file data.");
        ++progress.damaged;
        return;
    }
    // Each file no larger than a sound file of its kind: a small stream cannot fill the disk.
    const StoredFileKind& kind = worldFileKindOf(name);
    // The size is called too large only if the file really holds that many bytes. A size that runs
    // past the end is not caught here but goes on to the inflation.
    if (entry.size > kind.maxStoredSize() && AtomicDataStore::regionExists(file, dataPos, entry.size)) {
        Log::error(formatString("Skipping '$+': $+", shownName, kind.storedTooLargeText(entry.size)));
        guard.noteInflated(dataPos, entry.size, { shownName, true, false });
        ++progress.damaged;
        return;
    }
    const WriteOutcome outcome = unpackInto(file, dataPos, entry.size, kind.maxSize, targetDirectory, name);
    // Noted before the outcome is sorted out, so that failed regions are remembered too and a
    // second entry for the same data does not repeat the work.
    guard.noteInflated(dataPos, entry.size,
        { shownName, outcome.inflation != InflateResult::ReadFailed, outcome.inflation == InflateResult::Ok });
    switch (outcome.inflation) {
    case InflateResult::Ok:
    // The data was not at fault when the sink stopped the inflation, so this joins Ok and is
    // counted as unwritten below, not as damaged.
    case InflateResult::SinkFailed:
        break;
    case InflateResult::ReadFailed:
        Log::error("Failed to read file data.");
        ++progress.damaged;
        return;
    case InflateResult::Corrupt:
        Log::error(formatString("Failed to uncompress file data at 0x$+$+.", std::hex, dataPos));
        ++progress.damaged;
        return;
    case InflateResult::TooLarge:
        Log::error(formatString("Skipping '$+': $+", shownName, kind.tooLargeText()));
        ++progress.damaged;
        return;
    }
    if (!outcome.written) {
        Log::error(formatString("Failed to write the file '$+': $+", shownName, outcome.written.error()));
        ++progress.unwritten;
    }
}
} // namespace

namespace DevTool {

// Returns the reason why a stored name must not be used as a path, or an empty string if it may
// be. Only whole components are compared, so "..a" passes, while "a/../b" is refused even though
// it would end up inside the target.
std::string storedNameRefusal(const std::string& name)
{
    constexpr const char* outside = "a stored name must be a relative path inside the target directory";
    // Checked first, because the system calls stop at a NUL byte and would act on a shorter name
    // than the one examined here.
    if (name.find('\0') != std::string::npos)
        return "the stored name holds a 0 byte, which no file name can: the name is damaged";
    if (name.empty())
        return "the stored name is empty";
    if (name.front() == '/')
        return formatString("the name is absolute, and $+", outside);
    // A separate pass ahead of the other component checks, so that climbing out is the reason
    // given even if a lesser one comes earlier: "a//../b" is reported for its "..", not for its
    // empty part.
    for (const std::string& component : splitPath(name)) {
        if (component == "..")
            return formatString("the name climbs out through '..', and $+", outside);
    }
    for (const std::string& component : splitPath(name)) {
        if (component.empty())
            return "the stored name has an empty part between its slashes or at its end";
        if (component == ".")
            return "the stored name has a '.' part";
    }
    return {};
}

bool isSafeRelativeName(const std::string& name) { return storedNameRefusal(name).empty(); }

// Like the other commands here, returns 0 on success and 1 after logging what failed.
int createWorldFile(const std::string& path)
{
    if (!AtomicDataStore::create(path)) {
        Log::error("Failed to create the world file.");
        return 1;
    }
    Log::info("Empty world file created successfully.");
    return 0;
}

int setWorldVersion(const std::string& path, const std::string& versionText)
{
    // Parsed before the store is opened, so a mistyped version never touches the world file.
    const auto version = Version::fromString(versionText);
    if (!version) {
        Log::error(formatString("Invalid version string: $+", versionText));
        return 1;
    }
    AtomicDataStore store;
    if (const Result<void> opened = store.open(path, false); !opened) {
        Log::error(opened.error());
        return 1;
    }
    std::vector<uint8_t> index;
    const Result<bool> found = store.read("windex.dat", index, WorldIndex::fileKind);
    // The read can fail, or succeed without finding the entry. Both end the command, but only the
    // first has an error text of its own.
    if (!found || !*found) {
        if (!found)
            Log::error(found.error());
        Log::error("Failed to read the windex.dat file!");
        return 1;
    }
    // Bytes 5 to 7 are overwritten below, so at least 8 must be there.
    if (index.size() < 8) {
        Log::error("windex.dat file too small to have a signature!");
        return 1;
    }
    // One byte per number: version 1.4.2 puts 1, 4 and 2 into bytes 5, 6 and 7. The rest of the
    // index goes back as it was read.
    index[5] = version->major;
    index[6] = version->minor;
    index[7] = version->patch;
    if (const Result<void> committed = store.update({ { "windex.dat", index } }, 0); !committed) {
        Log::error(committed.error());
        return 1;
    }
    Log::info("Version updated successfully.");
    return 0;
}

int importDirectory(const std::string& path, const std::string& directory)
{
    AtomicDataStore store;
    if (const Result<void> opened = store.open(path, true); !opened) {
        Log::error(opened.error());
        return 1;
    }

    // Entry names are paths relative to the directory; a trailing slash must not add a component.
    fs::path root(directory);
    if (!root.has_filename())
        root = root.parent_path();

    // The walk only finds the files; the commit reads each on the pool's workers just before it
    // compresses it, into a buffer that the worker keeps from file to file, so no file is copied
    // and no room is made per file.
    std::vector<fs::path> paths;
    // Runs parallel to paths, as reads does below: one index means the same file in all three.
    std::vector<std::string> names;
    std::error_code error;
    // Links to directories are not entered, which is the iterator's default, so a link back to a
    // parent cannot make the walk endless.
    fs::recursive_directory_iterator entry(directory, error);
    if (error) {
        Log::error(formatString("Failed to read the directory $+", directory));
        return 1;
    }
    // A failed increment sets error and turns the iterator into the end iterator, so the loop can
    // finish without reaching its break. The check after the loop is what keeps a partial walk
    // from being imported.
    for (; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (error)
            break;
        std::error_code statusError;
        // Directories are passed over as entries but still walked into. An entry whose status
        // cannot be read is passed over as well.
        if (!entry->is_regular_file(statusError))
            continue;
        paths.push_back(entry->path());
        names.push_back(entry->path().lexically_relative(root).generic_string());
    }
    if (error) {
        Log::error(formatString("Failed to read the directory $+", directory));
        return 1;
    }
    // How each file's read went; a file larger than the store takes is not read at all.
    std::vector<FileReadResult> reads(paths.size(), FileReadResult::Ok);
    // Workers may call this at the same time without a lock, since each call writes only the
    // element of its own index. The vectors must not change size until update() returns.
    const auto readFile = [&paths, &reads](size_t index, std::vector<uint8_t>& bytes) {
        reads[index] = readFileWithin(paths[index].string(), AtomicDataStore::maxFileSize, bytes);
        return reads[index] == FileReadResult::Ok;
    };

    // One line for the whole import: a line per file cost more than reading the file.
    Log::info(formatString("Importing $+ files...", names.size()));
    Log::info("Committing the plan...");
    // The commit reports just that it failed; reads tells which file caused it. If several failed,
    // the first in walk order is named, and if none did, the fault lies in the commit and its own
    // error is logged.
    if (const Result<void> committed = store.update(names, readFile, 0); !committed) {
        // A file that cannot be read stops the import before anything is written.
        const auto failed
            = std::find_if(reads.begin(), reads.end(), [](FileReadResult read) { return read != FileReadResult::Ok; });
        if (failed != reads.end() && *failed == FileReadResult::TooLarge)
            Log::error(
                formatString("The file '$+' is too large for the world file.", names[size_t(failed - reads.begin())]));
        else if (failed != reads.end() && *failed == FileReadResult::NotRegular)
            Log::error(formatString("The file '$+' $+.", names[size_t(failed - reads.begin())], notRegularFileText));
        else if (failed != reads.end())
            Log::error(formatString("Error while reading $+", names[size_t(failed - reads.begin())]));
        else
            Log::error(committed.error());
        return 1;
    }
    Log::info("Import completed.");
    return 0;
}

// Unpacks one table and, depth first, every table below it. A table that cannot be used counts as
// one skipped part however many files it held, and the caller goes on with its next entry.
void unpackHashTable(FileIO& file, uint64_t position, uint64_t size, const std::string& targetDirectory, int depth,
    TableWalkGuard& guard, UnpackProgress& progress, std::ostream& out)
{
    // Asked before anything is loaded: the guard marks the position at once, so a table that
    // points back to itself or to a parent ends as a revisit instead of recursing.
    switch (guard.enter(position, depth)) {
    case TableWalkGuard::Step::Enter:
        break;
    case TableWalkGuard::Step::Revisit:
        out << "The hash table at " << position << " was reached a second time; it is skipped.\n";
        ++progress.skipped;
        return;
    case TableWalkGuard::Step::TooDeep:
        out << "The hash tables nest too deeply; the table at " << position << " is skipped.\n";
        ++progress.skipped;
        return;
    }

    std::vector<uint8_t> bytes;
    switch (AtomicDataStore::loadTableBytes(file, position, size, bytes)) {
    case AtomicDataStore::TableLoad::Ok:
        break;
    case AtomicDataStore::TableLoad::ReadFailed:
        out << "Failed to read the hash table.\n";
        ++progress.skipped;
        return;
    case AtomicDataStore::TableLoad::UncompressFailed:
        out << "Failed to uncompress the hash table.\n";
        ++progress.skipped;
        return;
    case AtomicDataStore::TableLoad::WrongSize:
        out << "The uncompressed hash table has the wrong size.\n";
        ++progress.skipped;
        return;
    }
    AtomicDataStore::HashTable table;
    table.decode(bytes);
    for (const AtomicDataStore::HashTableEntry& entry : table.entries) {
        switch (entry.type) {
        case AtomicDataStore::HashTableEntry::typeEmpty:
            break;
        case AtomicDataStore::HashTableEntry::typeSubTable:
            unpackHashTable(file, entry.pos, entry.size, targetDirectory, depth + 1, guard, progress, out);
            break;
        case AtomicDataStore::HashTableEntry::typeFile:
            unpackFile(file, entry, targetDirectory, guard, progress);
            break;
        // An unknown type does not stop the walk, but it counts as skipped and so makes the
        // command return 1.
        default:
            Log::warn(formatString("Unrecognised hash table entry type: $+", static_cast<int>(entry.type)));
            ++progress.skipped;
            break;
        }
    }
}

int unpackWorldFile(const std::string& path, const std::string& targetDirectory, std::ostream& out)
{
    AtomicDataStore store;
    if (const Result<void> opened = store.open(path, true); !opened) {
        Log::error(opened.error());
        return 1;
    }
    TableWalkGuard guard;
    UnpackProgress progress;
    unpackHashTable(
        store.getFile(), store.getRootTablePos(), store.getRootTableSize(), targetDirectory, 0, guard, progress, out);
    // Table problems go to out and the totals to the log; flushing first keeps the totals from
    // appearing ahead of them.
    out.flush();
    if (progress.damaged != 0)
        Log::error(formatString("$+ damaged files were not unpacked.", progress.damaged));
    if (progress.skipped != 0)
        Log::warn(formatString("$+ parts of the world file were skipped.", progress.skipped));
    if (progress.unwritten != 0)
        Log::error(formatString("$+ files could not be written.", progress.unwritten));
    Log::info("Unpacking complete.");
    // The closing message is logged either way; only the return value says whether every part came
    // out whole.
    return progress.damaged == 0 && progress.skipped == 0 && progress.unwritten == 0 ? 0 : 1;
}

// Depth counts from 0 at the root, so maxTableDepth levels can be entered. The depth is tested
// before the position is marked, which leaves a table refused as too deep open to a shorter way to
// it.
TableWalkGuard::Step TableWalkGuard::enter(uint64_t position, int depth)
{
    if (depth >= AtomicDataStore::maxTableDepth)
        return Step::TooDeep;
    if (!visited.insert(position).second)
        return Step::Revisit;
    return Step::Enter;
}

// A region matches only if position and size both agree. The pointer leads into the guard's own
// record and is null for a region not met yet.
const TableWalkGuard::InflatedRegion* TableWalkGuard::findInflated(uint64_t position, uint64_t size) const
{
    const auto found = inflatedRegions.find({ position, size });
    return found == inflatedRegions.end() ? nullptr : &found->second;
}

void TableWalkGuard::noteInflated(uint64_t position, uint64_t size, InflatedRegion record)
{
    // emplace() keeps a record that is already there, so firstEntry goes on naming the first entry
    // that used the region.
    inflatedRegions.emplace(std::pair { position, size }, std::move(record));
}

} // namespace DevTool

} // namespace quarrytide
