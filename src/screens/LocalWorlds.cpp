#include "screens/LocalWorlds.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/Format.h"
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

std::error_code copyWorldFile(const std::string& source, const std::string& destination)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error)))
        return std::make_error_code(std::errc::file_exists);
    const fs::path temporary = fs::path(destination).parent_path() / formatString(".copy-$+.tmp", UniqueID::generate());
    fs::copy(source, temporary, fs::copy_options::recursive, error);
    if (!error) {
        if (fs::is_directory(temporary))
            error = renameWithoutReplacing(temporary.string(), destination);
        else if (::link(temporary.c_str(), destination.c_str()) != 0)
            error = std::error_code(errno, std::generic_category());
    }
    // The linked file keeps its new name; a renamed folder has left the temporary name already.
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return error;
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
