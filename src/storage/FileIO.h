#pragma once
// The one open file descriptor through which the world store and the developer tool's file
// checks reach a file. Every read and write names its absolute offset, so there is no file
// position; every operation reports success as a boolean and nothing else.

#include <cstdint>
#include <span>
#include <string>

namespace quarrytide {

class FileIO {
public:
    FileIO() = default;
    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // Creates a new file (readable and writable by its owner only); false when the path exists.
    bool create(const std::string& path);
    // Opens an existing regular file for reading and writing, without waiting: anything else at
    // the path (a FIFO, a device, a folder) is refused unopened or closed at once, and
    // wasNotRegular says so.
    bool open(const std::string& path);
    // Whether the last open failed because the path holds something other than a regular file.
    bool wasNotRegular() const { return notRegular; }

    // Takes an exclusive lock on the whole file, however long it grows, without waiting. The
    // lock belongs to this open file: it holds until close, whatever else the process opens or
    // closes, and it refuses every other open of the file, in another process or in this one.
    bool lock();

    // Closes the file, which releases the lock; harmless when nothing is open.
    void close();

    // Transfer exactly size bytes at offset. A read that meets the end of the file fails; a write
    // past the end extends the file.
    bool read(uint64_t offset, void* destination, uint64_t size) const;
    bool write(uint64_t offset, const void* source, uint64_t size);

    // Bytes in memory that a gathered write takes from.
    struct Piece {
        const void* data = nullptr;
        uint64_t size = 0;
    };
    // Writes the pieces one after another from offset, in as few system calls as they allow
    // rather than one per piece, and without copying them together first.
    bool writeGathered(uint64_t offset, std::span<const Piece> pieces);

    // Makes every write so far durable (fdatasync): their bytes and the file's length.
    bool sync();
    bool isOpen() const { return fd != -1; }

private:
    bool openWithFlags(const std::string& path, int flags);

    int fd = -1;
    bool notRegular = false;
};

} // namespace quarrytide
