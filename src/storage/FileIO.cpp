#include "storage/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FileIO::~FileIO() { close(); }

bool FileIO::create(const std::string& path) { return openWithFlags(path, O_RDWR | O_CREAT | O_EXCL); }

bool FileIO::open(const std::string& path) { return openWithFlags(path, O_RDWR); }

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

bool FileIO::read(uint64_t offset, void* destination, uint64_t size) const
{
    auto* bytes = static_cast<uint8_t*>(destination);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got == -1 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<uint64_t>(got);
    }
    return true;
}

bool FileIO::write(uint64_t offset, const void* source, uint64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (put == -1 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        offset += static_cast<uint64_t>(put);
        size -= static_cast<uint64_t>(put);
    }
    return true;
}

bool FileIO::sync()
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result == -1 && errno == EINTR);
    return result == 0;
}
