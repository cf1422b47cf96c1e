#include "storage/DamagedCopies.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
// Renames without replacing what the new name holds: false with errno EEXIST when it holds
// something. A file system that cannot rename so is asked first whether the name is free.
bool renameToFreeName(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    std::error_code error;
    if (std::filesystem::exists(to, error) || error) {
        errno = error ? error.value() : EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}
} // namespace

std::string damagedCopyName(const std::string& name, int number)
{
    if (number == 1)
        return name + damagedCopySuffix;
    return formatString("$+$+.$+", name, damagedCopySuffix, number);
}

KeptAside keepDamagedFileAside(const std::string& path)
{
    for (int number = 1; number <= maxDamagedCopies; ++number) {
        const std::string copy = damagedCopyName(path, number);
        if (renameToFreeName(path, copy))
            return { copy, formatString("it was kept as '$+'", escapeOutsideText(copy)) };
        if (errno != EEXIST)
            return { {}, formatString("it could not be kept aside: $+", std::strerror(errno)) };
    }
    return { {},
        formatString("it could not be kept aside: the names up to '$+' are taken",
            escapeOutsideText(damagedCopyName(path, maxDamagedCopies))) };
}

} // namespace quarrytide
