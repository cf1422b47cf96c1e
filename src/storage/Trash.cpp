#include "storage/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quarrytide {

namespace {

constexpr mode_t directoryMode = 0700;
constexpr mode_t fileMode = 0600;
const std::string infoSuffix = ".trashinfo";
constexpr uint64_t counterValues = uint64_t { 1 } << 32;

struct TrashDirectories {
    std::string trash;
    std::string info;
    std::string files;
};

TrashDirectories trashDirectoriesAt(std::string trash) { return { trash, trash + "/info", trash + "/files" }; }

// A directory path joined with a name, without doubling the slash of the root.
std::string joinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

bool makeDirectory(const std::string& path) { return mkdir(path.c_str(), directoryMode) == 0 || errno == EEXIST; }

int mkdir_recursive(const std::string& path)
{
    if (path.empty())
        return -1;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!makeDirectory(path.substr(0, slash)))
            return -1;
    }
    return makeDirectory(path) ? 0 : -1;
}

int create_trash_dir(const TrashDirectories& directories)
{
    if (mkdir_recursive(directories.info) != 0 || mkdir_recursive(directories.files) != 0)
        return -1;
    return 0;
}

bool fillRandom(unsigned char* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes + filled, count - filled, GRND_NONBLOCK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<size_t>(got);
    }
    return true;
}

// count random bytes as two upper-case hexadecimal digits each; empty on failure.
std::optional<std::string> randomHex(size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (!fillRandom(bytes.data(), count))
        return std::nullopt;
    std::string text;
    text.reserve(count * 2);
    char digits[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02hhX", byte);
        text += digits;
    }
    return text;
}

// The percent-encoding of trash records: unreserved bytes stay, every other becomes "%XX".
std::string percentEncode(const std::string& text)
{
    static const char unreserved[] = "!'()*-._~/";
    std::string encoded;
    char escape[4];
    for (const char byte : text) {
        const bool letterOrDigit
            = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (letterOrDigit || (byte != '\0' && std::strchr(unreserved, byte) != nullptr)) {
            encoded += byte;
            continue;
        }
        std::snprintf(escape, sizeof escape, "%%%02hhX", static_cast<unsigned char>(byte));
        encoded += escape;
    }
    return encoded;
}

bool writeAll(int descriptor, const std::string& content)
{
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t count = write(descriptor, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

// Creates path exclusively with content. A record that cannot be written whole is removed again.
enum class CreateResult { Created, Exists, Failed };
CreateResult createExclusively(const std::string& path, const std::string& content)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    if (descriptor < 0)
        return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    const bool written = writeAll(descriptor, content);
    if (close(descriptor) != 0 || !written) {
        unlink(path.c_str());
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

// The directory's next entry; null at its end, or when the read fails, which sets failed: a listing
// cut short is not taken for the whole.
const dirent* readEntry(DIR* directory, bool& failed)
{
    errno = 0;
    const dirent* const entry = readdir(directory);
    failed = !entry && errno != 0;
    return entry;
}

// Adds the sizes of all regular files below path; symbolic links and other entries count nothing.
int get_dir_size(const std::string& path, uint64_t& total)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(path.c_str()), closedir);
    if (!directory)
        return -1;
    bool failed = false;
    while (const dirent* entry = readEntry(directory.get(), failed)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string entryPath = joinPath(path, entry->d_name);
        struct stat status { };
        if (lstat(entryPath.c_str(), &status) != 0)
            return -1;
        if (S_ISREG(status.st_mode))
            total += static_cast<uint64_t>(status.st_size);
        else if (S_ISDIR(status.st_mode) && get_dir_size(entryPath, total) != 0)
            return -1;
    }
    return failed ? -1 : 0;
}

bool isDirectoryEntry(const std::string& directory, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat status { };
    return lstat(joinPath(directory, entry.d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The lines of the "directorysizes" cache: one per trashed directory that has its record.
std::optional<std::string> directorySizeLines(const TrashDirectories& directories)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> files(opendir(directories.files.c_str()), closedir);
    if (!files)
        return std::nullopt;
    std::string lines;
    bool failed = false;
    while (const dirent* entry = readEntry(files.get(), failed)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !isDirectoryEntry(directories.files, *entry))
            continue;
        uint64_t size = 0;
        if (get_dir_size(joinPath(directories.files, name), size) != 0)
            return std::nullopt;
        struct stat record { };
        if (lstat(joinPath(directories.info, name + infoSuffix).c_str(), &record) != 0)
            continue;
        // The trash rules percent-encode the name here as in a record's Path, so that a name
        // holding a line feed or a '%' reads back as itself.
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %jd ", size, static_cast<intmax_t>(record.st_mtime));
        lines += numbers + percentEncode(name) + "\n";
    }
    if (failed)
        return std::nullopt;
    return lines;
}

// Rewrites the trash's "directorysizes" through a temporary file renamed over it, so readers
// see the old cache or the new one, never a part.
int create_or_update_dir_size_cache(const TrashDirectories& directories)
{
    const auto temporaryName = randomHex(7);
    if (!temporaryName)
        return -1;
    const auto lines = directorySizeLines(directories);
    if (!lines)
        return -1;
    const std::string temporaryPath = joinPath(directories.trash, *temporaryName);
    if (createExclusively(temporaryPath, *lines) != CreateResult::Created)
        return -1;
    if (rename(temporaryPath.c_str(), joinPath(directories.trash, "directorysizes").c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return -1;
    }
    return 0;
}

// The home trash from XDG_DATA_HOME, else HOME. An empty XDG_DATA_HOME counts as unset, as the
// base directory rules say; a value of "/" counts as the empty text in the trash's path.
bool getHomeTrash(std::string& dataHome, TrashDirectories& directories)
{
    const auto withoutRoot = [](const std::string& value) { return value == "/" ? std::string() : value; };
    const char* const xdgDataHome = std::getenv("XDG_DATA_HOME");
    if (xdgDataHome != nullptr && *xdgDataHome != '\0') {
        dataHome = xdgDataHome;
        directories = trashDirectoriesAt(withoutRoot(dataHome) + "/Trash");
        return true;
    }
    const char* const home = std::getenv("HOME");
    if (home == nullptr)
        return false;
    dataHome = withoutRoot(home) + "/.local/share";
    directories = trashDirectoriesAt(dataHome + "/Trash");
    return true;
}

// The first mount point of the table on the given device.
std::optional<std::string> findMountPoint(dev_t device)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> table(setmntent("/etc/mtab", "r"), endmntent);
    if (!table)
        return std::nullopt;
    mntent entry {};
    char buffer[4096];
    while (getmntent_r(table.get(), &entry, buffer, sizeof buffer) != nullptr) {
        struct stat status { };
        if (lstat(entry.mnt_dir, &status) != 0)
            return std::nullopt;
        if (status.st_dev == device)
            return std::string(entry.mnt_dir);
    }
    return std::nullopt;
}

bool isRealDirectory(const std::string& path, struct stat& status)
{
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A user's trash on another volume is used only when it is a real directory of that user:
// anything else there could be another user's trap.
int createOwnTrashDirectory(const TrashDirectories& directories)
{
    if (!makeDirectory(directories.trash))
        return -1;
    struct stat status { };
    if (!isRealDirectory(directories.trash, status) || status.st_uid != getuid())
        return -1;
    return create_trash_dir(directories);
}

// Method 1: the shared "$top/.Trash/$uid", where "$top/.Trash" must be a real directory with
// its sticky bit. Method 2: "$top/.Trash-$uid".
int get_top_trash_dir(int method, const std::string& mountPoint, TrashDirectories& directories)
{
    const std::string uid = std::to_string(getuid());
    if (method == 1) {
        const std::string shared = joinPath(mountPoint, ".Trash");
        struct stat status { };
        if (!isRealDirectory(shared, status) || (status.st_mode & S_ISVTX) == 0)
            return -1;
        directories = trashDirectoriesAt(shared + "/" + uid);
    } else {
        directories = trashDirectoriesAt(joinPath(mountPoint, ".Trash-" + uid));
    }
    return createOwnTrashDirectory(directories);
}

// The entry name used when the usual one does not fit: hexadecimal digits of random bytes,
// as many as keep the record's name within the limit.
std::optional<std::string> randomEntryName(long nameLimit)
{
    const long byteCount = (nameLimit - static_cast<long>(infoSuffix.size())) / 2;
    if (byteCount < 1)
        return std::nullopt;
    return randomHex(static_cast<size_t>(byteCount));
}

std::string infoRecord(const std::string& itemPath, const std::tm& deletionTime)
{
    char date[64];
    std::strftime(date, sizeof date, "%FT%T", &deletionTime);
    return "[Trash Info]\nPath=" + percentEncode(itemPath) + "\nDeletionDate=" + date + "\n";
}

// Claims an entry name by creating its record exclusively; the status of the table on failure.
int claimEntry(const TrashDirectories& directories, const std::string& itemName, const std::string& record,
    const std::tm& deletionTime, std::string& entry)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &deletionTime);
    for (uint64_t counter = 0;; ++counter) {
        const long nameLimit = pathconf(directories.files.c_str(), _PC_NAME_MAX);
        if (nameLimit < 0)
            return -9;
        char counterText[32];
        std::snprintf(counterText, sizeof counterText, "%" PRIx64, counter);
        entry = itemName + stamp + counterText;
        const bool random
            = counter >= counterValues || static_cast<long>(entry.size() + infoSuffix.size()) >= nameLimit;
        if (random) {
            const auto name = randomEntryName(nameLimit);
            if (!name)
                return -9;
            entry = *name;
        }
        switch (createExclusively(joinPath(directories.info, entry + infoSuffix), record)) {
        case CreateResult::Created:
            return 0;
        case CreateResult::Failed:
            return -10;
        case CreateResult::Exists:
            if (random)
                return -12;
            break;
        }
    }
}

} // namespace

int trashcan_soft_delete(const char* path)
{
    if (path == nullptr)
        return -1;
    const std::unique_ptr<char, void (*)(void*)> resolved(realpath(path, nullptr), std::free);
    if (!resolved)
        return -1;
    const std::string item = resolved.get();

    std::string dataHome;
    TrashDirectories directories;
    if (!getHomeTrash(dataHome, directories))
        return -2;
    if (mkdir_recursive(dataHome) != 0)
        return -5;
    // The data home is followed: where its trash really lives decides which volume it serves.
    struct stat dataHomeStatus { };
    struct stat itemStatus { };
    if (stat(dataHome.c_str(), &dataHomeStatus) != 0)
        return -3;
    if (lstat(item.c_str(), &itemStatus) != 0)
        return -4;

    if (dataHomeStatus.st_dev == itemStatus.st_dev) {
        if (create_trash_dir(directories) != 0)
            return -5;
    } else {
        const auto mountPoint = findMountPoint(itemStatus.st_dev);
        if (!mountPoint)
            return -6;
        if (get_top_trash_dir(1, *mountPoint, directories) != 0 && get_top_trash_dir(2, *mountPoint, directories) != 0)
            return -5;
    }

    const size_t lastSlash = item.rfind('/');
    if (lastSlash == std::string::npos)
        return -7;
    const std::string itemName = item.substr(lastSlash + 1);

    const std::time_t now = std::time(nullptr);
    std::tm deletionTime {};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &deletionTime) == nullptr)
        return -8;

    std::string entry;
    const int claimed = claimEntry(directories, itemName, infoRecord(item, deletionTime), deletionTime, entry);
    if (claimed != 0)
        return claimed;

    if (rename(item.c_str(), joinPath(directories.files, entry).c_str()) != 0) {
        unlink(joinPath(directories.info, entry + infoSuffix).c_str());
        return -11;
    }
    if (create_or_update_dir_size_cache(directories) != 0)
        return -13;
    return 0;
}

const char* trashcan_status_msg(int status)
{
    switch (status) {
    case 0:
        return "Successful.";
    case -1:
        return "Failed to retrieve real path.";
    case -2:
        return "Failed to retrieve home trash path.";
    case -3:
        return "Failed to lstat home trash path.";
    case -4:
        return "Failed to lstat path.";
    case -5:
        return "Failed to create home trash dir.";
    case -6:
        return "Failed to retrieve top dir trash path.";
    case -7:
        return "Failed to retrieve filename or directory name from path.";
    case -8:
        return "Failed to retrieve current time.";
    case -9:
        return "Failed to retrieve target filenames.";
    case -10:
        return "Failed to create and write trash info file.";
    case -11:
        return "Failed to move files to trash.";
    case -12:
        return "Failed to generate unique name.";
    case -13:
        return "Failed to update directory size cache.";
    default:
        return "Unknown status.";
    }
}

Result<void> moveToTrash(std::string path)
{
    errno = 0;
    const int status = trashcan_soft_delete(path.c_str());
    const int error = errno;
    if (status == 0)
        return {};
    // Where a system call ended the move, its reason tells the user more than the step that
    // failed ("No such file or directory", "Read-only file system"); the other steps fail
    // without one.
    switch (status) {
    case -1:
    case -3:
    case -4:
    case -5:
    case -10:
    case -11:
    case -13:
        if (error != 0)
            return Failure { std::error_code(error, std::generic_category()).message() };
        break;
    default:
        break;
    }
    return Failure { trashcan_status_msg(status) };
}

} // namespace quarrytide
