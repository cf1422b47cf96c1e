#include "screens/LocalWorlds.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "foundation/Format.h"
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
    const UniqueDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        return lastError();
    struct stat status { };
    if (::fstat(from.get(), &status) != 0)
        return lastError();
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

std::error_code copyWorldToTemporary(
    const std::string& source, const std::string& destination, WorldCopyProgress& progress, std::string& temporary)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error)))
        return std::make_error_code(std::errc::file_exists);
    const fs::path copy = fs::path(destination).parent_path() / formatString(".copy-$+.tmp", UniqueID::generate());
    progress.totalBytes = bytesToCopy(source);
    const bool isFolder = fs::is_directory(source, error);
    if (!error)
        error = isFolder ? copyFolderInSteps(source, copy, progress) : copyFileInSteps(source, copy, progress);
    if (error) {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        return error;
    }
    temporary = copy.string();
    return {};
}

std::error_code placeWorldCopy(const std::string& temporary, const std::string& destination)
{
    std::error_code error;
    if (fs::is_directory(temporary, error))
        error = renameWithoutReplacing(temporary, destination);
    else
        error = ::link(temporary.c_str(), destination.c_str()) == 0 ? std::error_code() : lastError();
    // The linked file keeps its new name; a renamed folder has left the temporary name already.
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return error;
}

std::error_code copyWorldFile(const std::string& source, const std::string& destination)
{
    WorldCopyProgress progress;
    std::string temporary;
    if (const std::error_code error = copyWorldToTemporary(source, destination, progress, temporary))
        return error;
    return placeWorldCopy(temporary, destination);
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
