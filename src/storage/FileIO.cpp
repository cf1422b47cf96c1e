#include "storage/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace quarrytide {

FileIO::~FileIO() { close(); }

bool FileIO::create(const std::string& path) { return openWithFlags(path, O_RDWR | O_CREAT | O_EXCL); }

bool FileIO::open(const std::string& path)
{
    notRegular = false;
    // Only a regular file is opened, and the open never waits: a FIFO or a terminal at the path
    // would hold its first read (or the open itself) for ever.
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        notRegular = true;
        return false;
    }
    if (!openWithFlags(path, O_RDWR | O_NONBLOCK | O_NOCTTY))
        return false;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        notRegular = true;
        close();
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool FileIO::openWithFlags(const std::string& path, int flags)
{
    // A descriptor left open here would keep its lock for the rest of the process.
    close();
    // Close-on-exec: a program that the process starts must not inherit the file and its lock.
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    } while (fd == -1 && errno == EINTR);
    return fd != -1;
}

bool FileIO::lock()
{
    // An open-file-description lock: unlike a classic process-wide record lock, it is not
    // dropped when the process closes some other descriptor of the same file, and a second
    // open of the file in this process conflicts with it like one in another process.
    struct flock record { };
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 0;
    record.l_pid = 0;
    return ::fcntl(fd, F_OFD_SETLK, &record) == 0;
}

void FileIO::close()
{
    if (fd != -1)
        ::close(fd);
    fd = -1;
}

namespace {
// Runs a positioned transfer until every byte has moved: an interrupted call is repeated and a
// partial one continued where it stopped; an error or the end of the file is a failure.
template <typename Transfer> bool transferAll(uint64_t offset, uint64_t size, const Transfer& transfer)
{
    uint64_t done = 0;
    while (done < size) {
        const ssize_t moved = transfer(done, static_cast<off_t>(offset + done), size - done);
        if (moved == -1 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        done += static_cast<uint64_t>(moved);
    }
    return true;
}
} // namespace

bool FileIO::read(uint64_t offset, void* destination, uint64_t size) const
{
    auto* bytes = static_cast<uint8_t*>(destination);
    return transferAll(
        offset, size, [&](uint64_t done, off_t at, uint64_t left) { return ::pread(fd, bytes + done, left, at); });
}

bool FileIO::write(uint64_t offset, const void* source, uint64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    return transferAll(
        offset, size, [&](uint64_t done, off_t at, uint64_t left) { return ::pwrite(fd, bytes + done, left, at); });
}

bool FileIO::writeGathered(uint64_t offset, std::span<const Piece> pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(std::min<size_t>(pieces.size(), IOV_MAX));
    size_t next = 0;
    // The part of pieces[next] already written by a partial transfer.
    uint64_t skipped = 0;
    while (next < pieces.size()) {
        vectors.clear();
        for (size_t index = next; index < pieces.size() && vectors.size() < IOV_MAX; ++index) {
            const uint64_t skip = index == next ? skipped : 0;
            if (pieces[index].size > skip)
                vectors.push_back({ const_cast<uint8_t*>(static_cast<const uint8_t*>(pieces[index].data)) + skip,
                    static_cast<size_t>(pieces[index].size - skip) });
        }
        if (vectors.empty())
            return true;
        const ssize_t moved
            = ::pwritev(fd, vectors.data(), static_cast<int>(vectors.size()), static_cast<off_t>(offset));
        if (moved == -1 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        // Steps past what went out, which may end inside a piece.
        offset += static_cast<uint64_t>(moved);
        uint64_t left = static_cast<uint64_t>(moved);
        while (next < pieces.size() && left >= pieces[next].size - skipped) {
            left -= pieces[next].size - skipped;
            skipped = 0;
            ++next;
        }
        skipped += left;
    }
    return true;
}

bool FileIO::sync()
{
    // The data and what reading it back needs (the file's length); not the times of the last
    // access and change, which cost another journal commit and matter to no crash-safety rule.
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}

} // namespace quarrytide
