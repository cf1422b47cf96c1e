#include "storage/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/Format.h"
#include "storage/FileIO.h"

namespace quarrytide {

namespace {
// Makes the rename itself durable; a directory that cannot be synced costs only that.
void syncDirectoryOf(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    const int directory = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    ::fsync(directory);
    ::close(directory);
}
} // namespace

Result<void> replaceFile(const std::string& path, std::string_view bytes)
{
    const std::string temporary = path + ".tmp";
    // A temporary file left by a crash goes first: creating refuses any path that exists.
    ::unlink(temporary.c_str());
    FileIO file;
    if (!file.create(temporary))
        return Failure { formatString("cannot create `$+`: $+", temporary, std::strerror(errno)) };
    errno = 0;
    if (!file.write(0, bytes.data(), bytes.size()) || !file.sync()) {
        const int writeError = errno != 0 ? errno : EIO;
        file.close();
        ::unlink(temporary.c_str());
        return Failure { formatString("cannot write `$+`: $+", temporary, std::strerror(writeError)) };
    }
    file.close();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return Failure { formatString("cannot replace `$+`: $+", path, std::strerror(renameError)) };
    }
    syncDirectoryOf(path);
    return {};
}

} // namespace quarrytide
