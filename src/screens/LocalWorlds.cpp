#include "screens/LocalWorlds.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UniqueDescriptor.h"
#include "foundation/UniqueID.h"
#include "screens/Display.h"
#include "storage/FileIO.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

namespace fs = std::filesystem;

std::string getLocalWorldPath(const std::string& name) { return formatString("worlds/$+.quarrytide", name); }

std::error_code renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return std::error_code(error, std::generic_category());
    // A file system without the no-replace rename: a hard link also refuses an existing name,
    // and works for the files a world is normally made of.
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::error_code(errno, std::generic_category());
    ::unlink(from.c_str());
    return {};
}

namespace {
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Moves at most count bytes from offset on, in the kernel where the file systems let it, else
// through the buffer; 0 at the source's end.
ssize_t copySome(int from, int to, off_t offset, size_t count, bool& inKernel, std::vector<char>& buffer)
{
    if (inKernel) {
        off_t in = offset;
        off_t out = offset;
        const ssize_t moved = ::copy_file_range(from, &in, to, &out, count, 0);
        if (moved >= 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return moved;
        inKernel = false;
        buffer.resize(1u << 20);
    }
    const ssize_t got = ::pread(from, buffer.data(), std::min(count, buffer.size()), offset);
    if (got <= 0)
        return got;
    for (ssize_t written = 0; written < got;) {
        const ssize_t put = ::pwrite(to, buffer.data() + written, size_t(got - written), offset + written);
        if (put < 0)
            return put;
        written += put;
    }
    return got;
}

// Copies one regular file to a new file at destination with the source's permissions, step by
// step, looking at progress's stop and hold between the steps.
std::error_code copyFileInSteps(const fs::path& source, const fs::path& destination, WorldCopyProgress& progress)
{
    // Opened without waiting: a FIFO that took the file's place is refused, not waited for.
    const UniqueDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (from.get() < 0)
        return lastError();
    struct stat status { };
    if (::fstat(from.get(), &status) != 0)
        return lastError();
    if (!S_ISREG(status.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    const UniqueDescriptor to(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (to.get() < 0)
        return lastError();
    bool inKernel = true;
    std::vector<char> buffer;
    for (off_t offset = 0;;) {
        waitWhileHeld(progress.hold, progress.stop);
        if (progress.stop.load())
            return std::make_error_code(std::errc::operation_canceled);
        const ssize_t moved = copySome(from.get(), to.get(), offset, worldCopyStepBytes, inKernel, buffer);
        if (moved < 0)
            return lastError();
        if (moved == 0)
            return {};
        offset += moved;
        progress.copiedBytes += uint64_t(moved);
    }
}

uint64_t bytesToCopy(const fs::path& source)
{
    std::error_code error;
    if (!fs::is_directory(source, error))
        return fs::file_size(source, error);
    uint64_t total = 0;
    for (auto entry = fs::recursive_directory_iterator(source, error); !error && entry != fs::end(entry);
         entry.increment(error))
        if (entry->is_regular_file(error))
            total += entry->file_size(error);
    return total;
}

// A folder's contents, one entry after another: folders made, files copied in steps, anything
// else copied as the file system copies it.
std::error_code copyFolderInSteps(const fs::path& source, const fs::path& destination, WorldCopyProgress& progress)
{
    std::error_code error;
    fs::create_directory(destination, source, error);
    if (error)
        return error;
    for (auto entry = fs::recursive_directory_iterator(source, error); !error && entry != fs::end(entry);
         entry.increment(error)) {
        const fs::path target = destination / fs::relative(entry->path(), source, error);
        if (error)
            return error;
        if (entry->is_directory(error))
            fs::create_directory(target, entry->path(), error);
        else if (entry->is_regular_file(error))
            error = copyFileInSteps(entry->path(), target, progress);
        else if (!error)
            fs::copy(entry->path(), target, error);
        if (error)
            return error;
    }
    return error;
}
} // namespace

namespace {
constexpr std::string_view copyPrefix = ".copy-";
constexpr std::string_view copySuffix = ".tmp";
constexpr std::string_view lockSuffix = ".lock";
// How old a lock file without its copy must be before it counts as left behind: a clone holds its
// lock within moments of making the file, and makes the copy right after.
constexpr auto orphanLockAge = std::chrono::hours(1);
} // namespace

WorldCopyTemporary::~WorldCopyTemporary() { discard(); }

void WorldCopyTemporary::discard()
{
    // The copy goes before the lock file, so that no program finds the copy without its lock.
    std::error_code ignored;
    if (!path.empty())
        fs::remove_all(path, ignored);
    if (!lockPath.empty())
        fs::remove(lockPath, ignored);
    lock.close();
    path.clear();
    lockPath.clear();
}

std::error_code copyWorldToTemporary(const std::string& source, const std::string& destination,
    WorldCopyProgress& progress, WorldCopyTemporary& temporary)
{
    temporary.discard();
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error)))
        return std::make_error_code(std::errc::file_exists);
    const fs::path folder = fs::path(destination).parent_path();
    const std::string stem = formatString("$+$+", copyPrefix, UniqueID::generate());
    // The lock first: from the moment the copy exists, its lock is held.
    const std::string lockPath = (folder / (stem + std::string(lockSuffix))).string();
    if (!temporary.lock.create(lockPath))
        return lastError();
    temporary.lockPath = lockPath;
    if (!temporary.lock.lock()) {
        const std::error_code lockError = lastError();
        temporary.discard();
        return lockError;
    }
    const fs::path copy = folder / (stem + std::string(copySuffix));
    temporary.path = copy.string();
    progress.totalBytes = bytesToCopy(source);
    const bool isFolder = fs::is_directory(source, error);
    if (!error)
        error = isFolder ? copyFolderInSteps(source, copy, progress) : copyFileInSteps(source, copy, progress);
    if (error) {
        temporary.discard();
        return error;
    }
    return {};
}

std::error_code placeWorldCopy(WorldCopyTemporary& temporary, const std::string& destination)
{
    std::error_code error;
    const std::string& copy = temporary.path;
    if (fs::is_directory(copy, error))
        error = renameWithoutReplacing(copy, destination);
    else
        error = ::link(copy.c_str(), destination.c_str()) == 0 ? std::error_code() : lastError();
    // The linked file keeps its new name; a renamed folder has left the temporary name already.
    temporary.discard();
    return error;
}

std::error_code copyWorldFile(const std::string& source, const std::string& destination)
{
    WorldCopyProgress progress;
    WorldCopyTemporary temporary;
    if (const std::error_code error = copyWorldToTemporary(source, destination, progress, temporary))
        return error;
    return placeWorldCopy(temporary, destination);
}

bool isWorldCopyTemporaryName(const std::string& fileName)
{
    if (!fileName.starts_with(copyPrefix))
        return false;
    return fileName.ends_with(copySuffix) || fileName.ends_with(lockSuffix);
}

namespace {
// Whether the lock file at path is held by a running program; false when it is missing or free.
bool isCopyLockHeld(const std::string& path)
{
    FileIO lock;
    if (!lock.open(path))
        return errno != ENOENT && !lock.wasNotRegular();
    return !lock.lock();
}

void removeStaleCopy(const fs::path& copy, const std::string& lockPath)
{
    std::error_code error;
    const uint64_t bytes = bytesToCopy(copy);
    fs::remove_all(copy, error);
    if (error) {
        Log::warn(formatString("Failed to remove '$+', left by a clone that did not end: $+",
            escapeOutsideText(copy.string()), error.message()));
        return;
    }
    fs::remove(lockPath, error);
    Log::info(formatString("Removed '$+', the unfinished copy ($+ byte$+) of a clone that did not end.",
        escapeOutsideText(copy.string()), bytes, bytes == 1 ? "" : "s"));
}
} // namespace

bool removeStaleWorldCopies(const std::string& folder, const std::atomic<bool>& stop)
{
    std::vector<fs::path> copies;
    std::vector<fs::path> locks;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!isWorldCopyTemporaryName(name))
            continue;
        (name.ends_with(copySuffix) ? copies : locks).push_back(entry->path());
    }
    for (const fs::path& copy : copies) {
        if (stop.load())
            return false;
        const std::string name = copy.filename().string();
        const std::string lockPath
            = (copy.parent_path() / (name.substr(0, name.size() - copySuffix.size()) + std::string(lockSuffix)))
                  .string();
        // A clone holds its lock from before its copy exists until after the copy is gone: a lock
        // file that is missing or free to take belongs to a clone that has ended. The lock stays
        // taken here while the copy is removed.
        FileIO lock;
        if (lock.open(lockPath) && !lock.lock())
            continue;
        if (lock.isOpen() || errno == ENOENT || lock.wasNotRegular())
            removeStaleCopy(copy, lockPath);
    }
    for (const fs::path& lockPath : locks) {
        const std::string name = lockPath.filename().string();
        const fs::path copy
            = lockPath.parent_path() / (name.substr(0, name.size() - lockSuffix.size()) + std::string(copySuffix));
        if (fs::exists(fs::symlink_status(copy, error)))
            continue;
        const auto written = fs::last_write_time(lockPath, error);
        if (error || fs::file_time_type::clock::now() - written < orphanLockAge || isCopyLockHeld(lockPath.string()))
            continue;
        fs::remove(lockPath, error);
    }
    return true;
}

bool isWorldFileLocked(const std::string& path)
{
    FileIO file;
    return file.open(path) && !file.lock();
}

LocalWorldView::Show LocalWorldView::show;

void LocalWorldView::push(const std::shared_ptr<SinglePlayerWorld>& world)
{
    if (show)
        show(world, false);
    else
        Display::navPush<WorldDisplay>(world, world->getThePlayer());
}

void LocalWorldView::replaceCurrent(const std::shared_ptr<SinglePlayerWorld>& world)
{
    if (show)
        show(world, true);
    else
        Display::setCurrent<WorldDisplay>(world, world->getThePlayer());
}

} // namespace quarrytide
