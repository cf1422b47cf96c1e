/*
 * Exercises the move of files and directories to the desktop trash, checking the status codes, the
 * trash tree, the info records and the directory size cache. The fixture points the data home and
 * the home directory into a temporary directory, so the trash tests built on it work below that
 * root. Tests that need a separate volume run their body in a forked child with its own tmpfs, and
 * only a text describing the outcome comes back through a pipe. Listings replace the time stamp
 * and the user id with fixed words, so whole trees can be compared exactly.
 */
#include "storage/Trash.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace fs = std::filesystem;

namespace {

// Formats in local time, as the names and dates compared here do. The result must fit 64 bytes
// with its terminator, since strftime leaves the buffer unspecified otherwise.
std::string timeText(std::time_t time, const char* pattern)
{
    std::tm local {};
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

std::string stampAt(std::time_t time) { return timeText(time, "%Y%m%d%H%M%S"); }

// The length check comes first, so the iterators past it never leave the string.
bool isDigits(const std::string& text, size_t start, size_t count)
{
    return start + count <= text.size()
        && std::all_of(text.begin() + start, text.begin() + start + count, [](char c) { return c >= '0' && c <= '9'; });
}

// The first run of 14 digits (a time stamp) as "STAMP", and the user id after "Trash-" or
// "Trash/" as "UID".
std::string normalised(std::string path)
{
    // Adding 14 to i, rather than subtracting it from the size, keeps short paths from wrapping
    // the unsigned value. The name's counter follows the stamp, so of fifteen digits ending in 0
    // the first fourteen go and "a.quarrytideSTAMP0" remains.
    for (size_t i = 0; i + 14 <= path.size(); ++i) {
        if (isDigits(path, i, 14)) {
            path.replace(i, 14, "STAMP");
            break;
        }
    }
    const std::string uid = std::to_string(getuid());
    for (const std::string prefix : { "Trash-", "Trash/" }) {
        // When nothing is found, end is a meaningless wrapped number, which is why npos is tested
        // before end is used. Requiring the end of the path or a slash after the id keeps user 100
        // from matching inside "Trash-1000".
        const size_t found = path.find(prefix + uid);
        const size_t end = found + prefix.size() + uid.size();
        if (found != std::string::npos && (end == path.size() || path[end] == '/'))
            path.replace(found + prefix.size(), uid.size(), "UID");
    }
    return path;
}

// The relative paths of everything below root, normalised, directories marked with a
// trailing slash, symbolic links not followed.
std::set<std::string> listTree(const fs::path& root)
{
    // The set sorts the paths, so a listing does not depend on the order in which the file system
    // returns entries.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = entry.path().lexically_relative(root).string();
        // is_directory follows a link to its target, so a link to a directory has to be ruled out
        // separately; it is then listed without a slash.
        if (entry.is_directory() && !entry.is_symlink())
            path += "/";
        paths.insert(normalised(path));
    }
    return paths;
}

class TrashTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only variables that exist are remembered. TearDown unsets both before restoring, so one
        // that was absent at the start is absent again afterwards.
        for (const char* name : { "XDG_DATA_HOME", "HOME" }) {
            if (const char* value = std::getenv(name))
                savedEnvironment.emplace_back(name, value);
        }
        // Records hold resolved paths, so the root must have its own links resolved before
        // expected paths are built from it.
        root = fs::canonical(dir.path());
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        // The data and home directories are deliberately not created: the tests also check that
        // trashing makes them.
        fs::create_directories(root / "worlds");
    }

    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
        for (const auto& [name, value] : savedEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
    }

    fs::path makeWorld(const std::string& name, const std::string& content = "world bytes")
    {
        const fs::path path = root / "worlds" / name;
        writeWholeFile(path, content);
        return path;
    }

    // The one entry of the trash's files directory.
    std::string onlyEntry(const fs::path& trash)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(trash / "files"))
            names.push_back(entry.path().filename().string());
        // A non-fatal check, since the fatal kind cannot be used in a function that returns a
        // value. With an empty directory the caller gets an empty name, and with several entries
        // the first one read.
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : names.front();
    }

    TempDir dir;
    fs::path root;
    std::vector<std::pair<std::string, std::string>> savedEnvironment;
};

// Runs body in a child process with a fresh tmpfs mounted at volume, in a mount namespace of
// its own, and returns what body returned; empty when the system allows no such namespace.
std::string idMapping(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1"; }

// The child reports through the pipe and its exit status: 77 means no namespace, 0 means the whole
// result was written, and anything else, a signal included, becomes "child failed". A failed pipe
// or fork also gives an empty result. Test assertions made inside body would be recorded only in
// the child, so body has to return what it saw as text. The mount and any environment change
// vanish with the child, but files written outside the volume stay.
std::optional<std::string> inPrivateVolume(const fs::path& volume, const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    // Read before the fork, because after entering a new user namespace the ids read as the
    // overflow ids until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWNS) != 0) {
            // Without privileges: a user namespace that maps the user to itself.
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(77);
            const auto writeFile = [](const char* path, const std::string& text) {
                const int file = open(path, O_WRONLY);
                // The kernel takes an id map in a single write, so a short write counts as failure
                // and is not continued.
                const bool written = file >= 0 && write(file, text.data(), text.size()) == ssize_t(text.size());
                if (file >= 0)
                    close(file);
                return written;
            };
            // Without privileges the kernel accepts a gid map only after setgroups has been
            // denied, so the order matters. Each map covers one id, for example "1000 1000 1", so
            // no other user exists inside this namespace.
            if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", idMapping(uid))
                || !writeFile("/proc/self/gid_map", idMapping(gid)))
                _exit(77);
        }
        // Mounts may be shared with the parent namespace. Making them all private first keeps the
        // tmpfs from appearing outside the child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", volume.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _exit(77);
        const std::string result = body();
        const bool written = write(fds[1], result.data(), result.size()) == ssize_t(result.size());
        // _exit skips destructors and exit handlers, so the child does not remove the temporary
        // directory the parent still uses or run the test program's own shutdown.
        _exit(written ? 0 : 1);
    }
    // Until the parent's copy of the write end is closed, the read loop would never see the end of
    // the pipe.
    close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t count;
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // block in write while the parent blocked in waitpid.
    while ((count = read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, size_t(count));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return result;
}

} // namespace

// Trashes through a relative path that crosses a link, so the record can only be right if the path
// was resolved to an absolute one.
TEST_F(TrashTest, FileGoesToTheHomeTrashWithItsRecord)
{
    makeWorld("a.quarrytide", "the world");
    fs::create_directory_symlink(root / "worlds", root / "link");
    ScopedWorkingDirectory inRoot(root);

    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(trashcan_soft_delete("link/a.quarrytide"), 0);
    const std::time_t after = std::time(nullptr);

    EXPECT_FALSE(fs::exists(root / "worlds" / "a.quarrytide"));
    const fs::path trash = root / "data" / "Trash";
    const std::string entry = onlyEntry(trash);
    // The call may have run in any second from before to after. The loop looks for the second
    // whose stamp gives the entry's name; if none does, it stops at after and the assertion below
    // fails with both names shown.
    std::time_t deleted = before;
    while (deleted < after && entry != "a.quarrytide" + stampAt(deleted) + "0")
        ++deleted;
    ASSERT_EQ(entry, "a.quarrytide" + stampAt(deleted) + "0");
    EXPECT_EQ(readWholeFile(trash / "files" / entry), "the world");
    // The record names the resolved path, and the date is the time of the name's stamp.
    EXPECT_EQ(readWholeFile(trash / "info" / (entry + ".trashinfo")),
        "[Trash Info]\nPath=" + (root / "worlds" / "a.quarrytide").string()
            + "\nDeletionDate=" + timeText(deleted, "%FT%T") + "\n");
    // Only directories get a line in the size cache, so after trashing a single file it exists but
    // is empty.
    EXPECT_EQ(readWholeFile(trash / "directorysizes"), "");
    // Created directories must be accessible to the owner alone, mode 0700 exactly.
    for (const fs::path& directory : { root / "data", trash, trash / "info", trash / "files" })
        EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all) << directory;
}

// A name counts as taken when its info record exists, even with nothing of that name among the
// files.
TEST_F(TrashTest, TakenNamesCountUpInHexadecimal)
{
    const fs::path trash = root / "data" / "Trash";
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    // Every name of this second and the next two is taken up to the counter 9, so the call
    // needs the counter a whichever of those seconds it runs in.
    const std::time_t now = std::time(nullptr);
    std::set<std::string> taken;
    for (std::time_t second = now; second < now + 3; ++second) {
        // Three seconds with ten counters each make 30 records.
        for (char counter = '0'; counter <= '9'; ++counter) {
            const std::string name = "a.quarrytide" + stampAt(second) + counter + ".trashinfo";
            writeWholeFile(trash / "info" / name, "taken");
            taken.insert(name);
        }
    }
    makeWorld("a.quarrytide");
    EXPECT_EQ(trashcan_soft_delete((root / "worlds" / "a.quarrytide").c_str()), 0);

    const std::string entry = onlyEntry(trash);
    EXPECT_EQ(normalised(entry), "a.quarrytideSTAMPa");
    // Putting 0 back in place of the counter must give one of the seeded names. That proves the
    // call ran in a seeded second, where counters 0 to 9 really were taken.
    EXPECT_TRUE(taken.count(entry.substr(0, entry.size() - 1) + "0.trashinfo")) << entry;
    // The records already there must not be overwritten while a free name is sought.
    for (const std::string& name : taken)
        EXPECT_EQ(readWholeFile(trash / "info" / name), "taken");
}

TEST_F(TrashTest, PathIsPercentEncoded)
{
    fs::create_directories(root / "worlds" / "my saves~");
    // Mixes bytes that are escaped with bytes that are not. The accented letter is two UTF-8 bytes
    // and becomes %C3%A9; the space, percent, hash and plus become %20, %25, %23 and %2B; the
    // tilde, brackets, exclamation mark, apostrophe, star, underscore and hyphen stay.
    const fs::path world = root / "worlds" / "my saves~" / "caf\xc3\xa9 (2)!'*_-%#+.quarrytide";
    writeWholeFile(world, "x");
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), 0);

    const fs::path trash = root / "data" / "Trash";
    const std::string entry = onlyEntry(trash);
    // Only the record is encoded. The entry among the files keeps the raw name as its prefix,
    // which rfind with position 0 tests.
    EXPECT_EQ(entry.rfind("caf\xc3\xa9 (2)!'*_-%#+.quarrytide", 0), 0u) << entry;
    const std::string record = readWholeFile(trash / "info" / (entry + ".trashinfo"));
    EXPECT_NE(record.find("\nPath=" + root.string() + "/worlds/my%20saves~/caf%C3%A9%20(2)!'*_-%25%23%2B.quarrytide\n"),
        std::string::npos)
        << record;
}

// Each cache line holds the size in bytes, the modification time of the info record and the
// encoded entry name.
TEST_F(TrashTest, DirectorySizeCacheListsTrashedDirectories)
{
    const fs::path trash = root / "data" / "Trash";
    // An old cache is replaced; a directory without its record is left out.
    fs::create_directories(trash / "files" / "orphan");
    fs::create_directories(trash / "info");
    writeWholeFile(trash / "files" / "orphan" / "data", "123");
    writeWholeFile(trash / "directorysizes", "999 1 stale\n");

    const fs::path world = root / "worlds" / "big world";
    fs::create_directories(world / "region" / "deeper");
    // The expected size is 10 + 20 = 30 bytes. The two links below add nothing, and following the
    // one to /usr would make the sum far larger.
    writeWholeFile(world / "level.dat", std::string(10, 'a'));
    writeWholeFile(world / "region" / "deeper" / "r.dat", std::string(20, 'b'));
    fs::create_symlink(world / "level.dat", world / "region" / "link");
    fs::create_symlink("/usr", world / "usr");
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), 0);
    // A plain file trashed afterwards gets no line of its own, and the directory's line must still
    // be there.
    makeWorld("file.quarrytide", std::string(1000, 'c'));
    EXPECT_EQ(trashcan_soft_delete((root / "worlds" / "file.quarrytide").c_str()), 0);

    std::string directoryEntry;
    for (const auto& entry : fs::directory_iterator(trash / "files")) {
        if (entry.path().filename().string().rfind("big world", 0) == 0)
            directoryEntry = entry.path().filename().string();
    }
    // The two lookups below build on this name, so an empty one ends the test here.
    ASSERT_FALSE(directoryEntry.empty());
    struct stat record { };
    ASSERT_EQ(lstat((trash / "info" / (directoryEntry + ".trashinfo")).c_str(), &record), 0);
    // The name is percent-encoded as in a record's Path.
    EXPECT_EQ(readWholeFile(trash / "directorysizes"),
        "30 " + std::to_string(record.st_mtime) + " big%20world" + directoryEntry.substr(9) + "\n");
    // The orphan stays in place although the cache omits it, and both links are moved as links,
    // with nothing listed below usr.
    EXPECT_EQ(listTree(trash),
        (std::set<std::string> { "directorysizes", "files/", "files/orphan/", "files/orphan/data",
            "files/big worldSTAMP0/", "files/big worldSTAMP0/level.dat", "files/big worldSTAMP0/region/",
            "files/big worldSTAMP0/region/deeper/", "files/big worldSTAMP0/region/deeper/r.dat",
            "files/big worldSTAMP0/region/link", "files/big worldSTAMP0/usr", "files/file.quarrytideSTAMP0", "info/",
            "info/big worldSTAMP0.trashinfo", "info/file.quarrytideSTAMP0.trashinfo" }));
}

TEST_F(TrashTest, NameTooLongForTheCounterGetsARandomName)
{
    // The name has 235 + 11 = 246 characters, which fits a limit of 255. With 14 digits of stamp,
    // a counter and the 10 characters of ".trashinfo" it would need 271.
    const std::string longName = std::string(235, 'w') + ".quarrytide";
    makeWorld(longName);
    EXPECT_EQ(trashcan_soft_delete((root / "worlds" / longName).c_str()), 0);

    const fs::path trash = root / "data" / "Trash";
    const long limit = pathconf((trash / "files").c_str(), _PC_NAME_MAX);
    const std::string entry = onlyEntry(trash);
    EXPECT_EQ(entry.find_first_not_of("0123456789ABCDEF"), std::string::npos) << entry;
    // Ten characters are kept for ".trashinfo" and the rest is rounded down to an even number of
    // hexadecimal digits: with a limit of 255, 245 / 2 * 2 = 244.
    EXPECT_EQ(long(entry.size()), (limit - 10) / 2 * 2);
    EXPECT_LE(long(entry.size() + 10), limit);
    // The random name says nothing of the original one, so the record is what still leads back to
    // it.
    const std::string record = readWholeFile(trash / "info" / (entry + ".trashinfo"));
    EXPECT_NE(record.find("/worlds/" + longName + "\n"), std::string::npos);
}

TEST_F(TrashTest, HomeTrashFromHomeWhenDataHomeIsUnsetOrEmpty)
{
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // deduce. An empty value must act like an unset one.
    for (const char* dataHome : { static_cast<const char*>(nullptr), "" }) {
        if (dataHome)
            setenv("XDG_DATA_HOME", dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        makeWorld("a.quarrytide");
        EXPECT_EQ(errorText(moveToTrash((root / "worlds" / "a.quarrytide").string())), "");
    }
    EXPECT_EQ(fs::exists(root / "data"), false);
    // Both rounds trash the same name, and two entries show that the second did not replace the
    // first.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "home" / ".local" / "share" / "Trash" / "files"),
                  fs::directory_iterator()),
        2);
}

// One file goes through each failing case in turn, so every step relies on the earlier ones having
// left it in place. Most steps check the number from trashcan_soft_delete and then the message
// from moveToTrash.
TEST_F(TrashTest, FailuresLeaveTheItemWhereItWas)
{
    const fs::path world = makeWorld("a.quarrytide");
    const fs::path trash = root / "data" / "Trash";

    EXPECT_EQ(trashcan_soft_delete((root / "worlds" / "missing").c_str()), -1);
    EXPECT_EQ(errorText(moveToTrash((root / "worlds" / "missing").string())), "No such file or directory");

    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), -2);
    EXPECT_EQ(errorText(moveToTrash(world.string())), "Failed to retrieve home trash path.");

    // A plain file stands where a parent directory is needed, so the trash directories cannot be
    // created below it.
    writeWholeFile(root / "plain file", "");
    setenv("XDG_DATA_HOME", (root / "plain file" / "data").c_str(), 1);
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), -5);
    EXPECT_EQ(errorText(moveToTrash(world.string())), "Not a directory") << "the system's reason, once";

    // The info directory is a file: the record cannot be written.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::create_directories(trash / "files");
    writeWholeFile(trash / "info", "");
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), -10);
    EXPECT_EQ(errorText(moveToTrash(world.string())), "Not a directory");
    // Clears the previous obstacle, so that the next case gets past the record and fails at the
    // move itself.
    fs::remove(trash / "info");

    // A directory stands where the file would go: the move fails and its record goes again.
    const std::time_t now = std::time(nullptr);
    // Only files is blocked, not info, so counter 0 still looks free and is chosen. Three seconds
    // are covered because the call may run in a later one than now.
    for (std::time_t second = now; second < now + 3; ++second)
        fs::create_directories(trash / "files" / ("a.quarrytide" + stampAt(second) + "0"));
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), -11);
    EXPECT_TRUE(fs::is_empty(trash / "info"));

    EXPECT_EQ(readWholeFile(world), "world bytes");
}

// Status -13 is a failure reported after the item has already moved, so a caller must not take it
// to mean that the file is still at its old place.
TEST_F(TrashTest, CacheFailureComesAfterTheMove)
{
    const fs::path trash = root / "data" / "Trash";
    // A directory that is not empty cannot be replaced by a file, which makes the cache update
    // fail.
    fs::create_directories(trash / "directorysizes" / "blocked");
    const fs::path world = makeWorld("a.quarrytide");
    EXPECT_EQ(trashcan_soft_delete(world.c_str()), -13);
    EXPECT_FALSE(fs::exists(world));
    // The item is in the trash with its record, and no temporary cache file is left behind.
    EXPECT_EQ(listTree(trash),
        (std::set<std::string> { "directorysizes/", "directorysizes/blocked/", "files/", "files/a.quarrytideSTAMP0",
            "info/", "info/a.quarrytideSTAMP0.trashinfo" }));
}

// Trashing on a volume of its own: the trash at the top of that volume, never the home trash.
class TrashOnVolumeTest : public TrashTest {
protected:
    // Creates volume/w/a.quarrytide after prepare, trashes it and describes the outcome:
    // "status N" and the volume's tree, one path a line; "skip" when prepare says so.
    std::optional<std::string> trashOnVolume(const std::function<bool(const fs::path&)>& prepare)
    {
        const fs::path volume = root / "volume";
        // The mount point is made in the parent. A second call in the same test finds it there,
        // which create_directory accepts, and it is empty again because the earlier tmpfs went
        // with its child.
        fs::create_directory(volume);
        return inPrivateVolume(volume, [&] {
            if (!prepare(volume))
                return std::string("skip");
            fs::create_directory(volume / "w");
            writeWholeFile(volume / "w" / "a.quarrytide", "x");
            const int status = trashcan_soft_delete((volume / "w" / "a.quarrytide").c_str());
            // The tree must be described inside the child, the only place where the tmpfs is
            // visible.
            std::string description = describe(status, volume);
            // The home trash lies outside the volume and so outside the listing. The extra line
            // makes the exact comparison fail if it was used.
            if (fs::exists(root / "data" / "Trash"))
                description += "home trash used\n";
            return description;
        });
    }

    static std::string describe(int status, const fs::path& tree)
    {
        std::string description = "status " + std::to_string(status) + "\n";
        for (const std::string& path : listTree(tree))
            description += path + "\n";
        return description;
    }

    // The description of a successful trashing into trash, beside the other paths given.
    static std::string expectedTrash(const std::string& trash, const std::set<std::string>& others)
    {
        // Going through a set gives the same sorted order as listTree, whatever the trash
        // directory is called. The "/" entry stands for the trash directory itself.
        std::set<std::string> paths = others;
        for (const char* path : { "/", "/directorysizes", "/files/", "/files/a.quarrytideSTAMP0", "/info/",
                 "/info/a.quarrytideSTAMP0.trashinfo" })
            paths.insert(trash + path);
        std::string description = "status 0\n";
        for (const std::string& path : paths)
            description += path + "\n";
        return description;
    }
};

TEST_F(TrashOnVolumeTest, TrashOfTheUserAtTheTopOfTheVolume)
{
    const auto outcome = trashOnVolume([](const fs::path& volume) {
        // Other users' trashes and a shared trash without its sticky bit are not touched.
        fs::create_directory(volume / ".Trash");
        // All permissions but no sticky bit: the shared directory is passed over and must stay
        // empty in the listing.
        fs::permissions(volume / ".Trash", fs::perms::all);
        return true;
    });
    if (!outcome)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*outcome, expectedTrash(".Trash-UID", { ".Trash/", "w/" }));
}

TEST_F(TrashOnVolumeTest, SharedTrashWithItsStickyBit)
{
    const auto outcome = trashOnVolume([](const fs::path& volume) {
        fs::create_directory(volume / ".Trash");
        // Set explicitly because the mode of a newly created directory is cut down by the umask.
        fs::permissions(volume / ".Trash", fs::perms::all | fs::perms::sticky_bit);
        return true;
    });
    if (!outcome)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*outcome, expectedTrash(".Trash/UID", { ".Trash/", "w/" }));
}

TEST_F(TrashOnVolumeTest, SymbolicLinksAreNotTrashDirectories)
{
    // A shared trash that is a link to a proper one is passed over for the user's own.
    auto outcome = trashOnVolume([](const fs::path& volume) {
        fs::create_directory(volume / "shared");
        fs::permissions(volume / "shared", fs::perms::all | fs::perms::sticky_bit);
        // The target is relative, so it resolves beside the link within the volume. In the listing
        // ".Trash" has no slash, which shows that it is still a link.
        fs::create_directory_symlink("shared", volume / ".Trash");
        return true;
    });
    if (!outcome)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*outcome, expectedTrash(".Trash-UID", { ".Trash", "shared/", "w/" }));

    // The user's own trash as a link leads nowhere.
    outcome = trashOnVolume([](const fs::path& volume) {
        fs::create_directory(volume / "elsewhere");
        fs::create_directory_symlink("elsewhere", volume / (".Trash-" + std::to_string(getuid())));
        return true;
    });
    // The user's own directory is the last choice, so refusing it fails the call with -5 and the
    // file stays in w.
    EXPECT_EQ(*outcome, "status -5\n.Trash-UID\nelsewhere/\nw/\nw/a.quarrytide\n");
}

TEST_F(TrashOnVolumeTest, TrashDirectoriesOfAnotherUserAreRefused)
{
    const uid_t other = getuid() + 1;
    auto outcome = trashOnVolume([other](const fs::path& volume) {
        const fs::path own = volume / (".Trash-" + std::to_string(getuid()));
        fs::create_directory(own);
        // Changing the owner needs privileges and a second mapped id, so an unprivileged namespace
        // ends here with "skip".
        return chown(own.c_str(), other, getgid()) == 0;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "files cannot be given to another user here";
    EXPECT_EQ(*outcome, "status -5\n.Trash-UID/\nw/\nw/a.quarrytide\n");

    // Here the foreign directory is the one inside the shared trash, so there is still a fallback
    // and the call succeeds with the user's own trash.
    outcome = trashOnVolume([other](const fs::path& volume) {
        const fs::path shared = volume / ".Trash";
        fs::create_directories(shared / std::to_string(getuid()));
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        return chown((shared / std::to_string(getuid())).c_str(), other, getgid()) == 0;
    });
    EXPECT_EQ(*outcome, expectedTrash(".Trash-UID", { ".Trash/", ".Trash/UID/", "w/" }));
}

TEST_F(TrashOnVolumeTest, DataHomeThroughALinkServesTheVolumeItLeadsTo)
{
    // The link itself lies outside the volume but its target is on it, so the home trash is on the
    // item's own volume and is used in place of a top-level one. The changed variable lasts only
    // as long as the child.
    const auto outcome = trashOnVolume([this](const fs::path& volume) {
        fs::create_directory(volume / "data");
        fs::create_directory_symlink(volume / "data", root / "linked data");
        setenv("XDG_DATA_HOME", (root / "linked data").c_str(), 1);
        return true;
    });
    if (!outcome)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*outcome, expectedTrash("data/Trash", { "data/", "w/" }));
}

TEST_F(TrashOnVolumeTest, RootAsDataHomeMeansTrashAtTheRoot)
{
    const fs::path volume = root / "volume";
    fs::create_directory(volume);
    const auto outcome = inPrivateVolume(volume, [&] {
        // chroot leaves the working directory where it was, so the chdir is needed to bring it
        // inside the new root.
        if (chroot(volume.c_str()) != 0 || chdir("/") != 0)
            return std::string("skip");
        setenv("XDG_DATA_HOME", "/", 1);
        fs::create_directory("/w");
        writeWholeFile("/w/a.quarrytide", "x");
        // After the chroot the tmpfs is the whole tree, so listing "/" shows only what the test
        // and the call created.
        return describe(trashcan_soft_delete("/w/a.quarrytide"), "/");
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(*outcome, expectedTrash("Trash", { "w/" }));
}

// The last three rows probe outside the range 0 to -13: one step past either end, and a large
// value.
TEST(TrashStatus, EveryStatusHasItsText)
{
    const std::pair<int, std::string> texts[] = {
        { 0, "Successful." },
        { -1, "Failed to retrieve real path." },
        { -2, "Failed to retrieve home trash path." },
        { -3, "Failed to lstat home trash path." },
        { -4, "Failed to lstat path." },
        { -5, "Failed to create home trash dir." },
        { -6, "Failed to retrieve top dir trash path." },
        { -7, "Failed to retrieve filename or directory name from path." },
        { -8, "Failed to retrieve current time." },
        { -9, "Failed to retrieve target filenames." },
        { -10, "Failed to create and write trash info file." },
        { -11, "Failed to move files to trash." },
        { -12, "Failed to generate unique name." },
        { -13, "Failed to update directory size cache." },
        { 1, "Unknown status." },
        { -14, "Unknown status." },
        { 1 << 30, "Unknown status." },
    };
    for (const auto& [status, text] : texts)
        EXPECT_STREQ(trashcan_status_msg(status), text.c_str()) << status;
}

} // namespace quarrytide
