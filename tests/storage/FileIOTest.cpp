#include "storage/FileIO.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Runs a check in a child process and returns its exit code (-1 when it did not exit normally).
// The child gives up after a few seconds, so a lock call that waits fails the test instead of
// hanging it.
int inChildProcess(const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        _exit(check());
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// 0 when another process is refused the lock, 1 when it gets it, 2 when it cannot even open.
int lockFromAnotherProcess(const std::string& path)
{
    return inChildProcess([&] {
        FileIO other;
        if (!other.open(path))
            return 2;
        return other.lock() ? 1 : 0;
    });
}

// A classic process-wide record lock, as another program might take it.
int classicLockFromAnotherProcess(const std::string& path)
{
    return inChildProcess([&] {
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock record { };
        record.l_type = F_WRLCK;
        record.l_whence = SEEK_SET;
        return ::fcntl(fd, F_SETLK, &record) == 0 ? 1 : 0;
    });
}
} // namespace

TEST(FileIO, CreateIsExclusiveAndPrivate)
{
    TempDir dir;
    const std::string path = dir / "store";
    FileIO file;
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.create(path));
    EXPECT_TRUE(file.isOpen());
    struct stat info { };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    file.close();

    writeWholeFile(path, "existing");
    FileIO second;
    EXPECT_FALSE(second.create(path));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(readWholeFile(path), "existing");

    EXPECT_FALSE(second.open(dir / "missing"));
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(second.open(path));
    second.close();
    second.close();
    EXPECT_FALSE(second.isOpen());
}

TEST(FileIO, ReadsAndWritesAtOffsets)
{
    TempDir dir;
    const std::string path = dir / "store";
    FileIO file;
    ASSERT_TRUE(file.create(path));
    EXPECT_TRUE(file.write(0, "hello world", 11));
    EXPECT_TRUE(file.write(6, "WORLD", 5));
    EXPECT_TRUE(file.write(20, "end", 3)); // past the end: a hole of zeros before it
    EXPECT_TRUE(file.sync());

    char buffer[23] = {};
    EXPECT_TRUE(file.read(0, buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("hello WORLD\0\0\0\0\0\0\0\0\0end", 23));
    EXPECT_TRUE(file.read(6, buffer, 5));
    EXPECT_EQ(std::string(buffer, 5), "WORLD");

    // 10 bytes asked where only 4 remain, or nothing remains.
    EXPECT_FALSE(file.read(19, buffer, 10));
    EXPECT_FALSE(file.read(1000, buffer, 1));
    EXPECT_TRUE(file.read(23, buffer, 0));
    EXPECT_TRUE(file.write(5, buffer, 0));
    file.close();
    EXPECT_EQ(readWholeFile(path).size(), 23u);

    EXPECT_FALSE(file.read(0, buffer, 1));
    EXPECT_FALSE(file.write(0, buffer, 1));
    EXPECT_FALSE(file.sync());
}

// More pieces than one system call takes, empty ones among them, land end to end.
TEST(FileIO, GatheredWriteLaysThePiecesEndToEnd)
{
    TempDir dir;
    const std::string path = dir / "store";
    FileIO file;
    ASSERT_TRUE(file.create(path));
    std::vector<std::string> texts;
    std::string expected = "head";
    for (int i = 0; i < 2500; ++i) {
        texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
        expected += texts.back();
    }
    std::vector<FileIO::Piece> pieces;
    for (const std::string& text : texts)
        pieces.push_back({ text.data(), text.size() });
    ASSERT_TRUE(file.write(0, "head", 4));
    EXPECT_TRUE(file.writeGathered(4, pieces));
    EXPECT_TRUE(file.writeGathered(4, {}));
    file.close();
    EXPECT_EQ(readWholeFile(path), expected);
}

TEST(FileIO, PartialWriteIsAFailure)
{
    // In a child limited to 100-byte files, a 200-byte write stops half way: in one piece, or
    // inside the second of two.
    for (const bool gathered : { false, true }) {
        TempDir dir;
        const std::string path = dir / "store";
        writeWholeFile(path, "");
        const int result = inChildProcess([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit { 100, 100 };
            setrlimit(RLIMIT_FSIZE, &limit);
            FileIO file;
            const std::string data(200, 'x');
            if (!file.open(path))
                return 2;
            const FileIO::Piece pieces[] = { { data.data(), 60 }, { data.data() + 60, 140 } };
            return (gathered ? file.writeGathered(0, pieces) : file.write(0, data.data(), data.size())) ? 1 : 0;
        });
        EXPECT_EQ(result, 0) << gathered;
        EXPECT_EQ(readWholeFile(path), std::string(100, 'x')) << gathered;
    }
}

namespace {
// An existing file, opened and locked by this process.
class LockedFile : public testing::Test {
protected:
    void SetUp() override
    {
        writeWholeFile(path, "data");
        ASSERT_EQ(lockFromAnotherProcess(path), 1); // nobody holds it yet
        ASSERT_TRUE(holder.open(path));
        ASSERT_TRUE(holder.lock());
    }

    TempDir dir;
    const std::string path = dir / "store";
    FileIO holder;
};
} // namespace

TEST_F(LockedFile, OtherProcessesAreRefusedUntilClose)
{
    EXPECT_EQ(lockFromAnotherProcess(path), 0);
    EXPECT_EQ(classicLockFromAnotherProcess(path), 0);
    // The lock covers the file however long it grows.
    EXPECT_TRUE(holder.write(1 << 20, "x", 1));
    EXPECT_EQ(lockFromAnotherProcess(path), 0);

    holder.close();
    EXPECT_EQ(lockFromAnotherProcess(path), 1);
}

TEST_F(LockedFile, SurvivesClosingAnotherDescriptorOfTheFile)
{
    // A classic record lock would be dropped by this close.
    const int unrelated = ::open(path.c_str(), O_RDONLY);
    ASSERT_NE(unrelated, -1);
    ::close(unrelated);
    {
        FileIO reader;
        EXPECT_TRUE(reader.open(path));
    }
    EXPECT_EQ(lockFromAnotherProcess(path), 0);
}

TEST_F(LockedFile, SecondLockInTheSameProcessIsRefused)
{
    EXPECT_TRUE(holder.lock()); // the holder may take it again
    FileIO second;
    ASSERT_TRUE(second.open(path));
    EXPECT_FALSE(second.lock());

    holder.close();
    EXPECT_TRUE(second.lock());
}

TEST(FileIO, DescriptorIsNotInheritedByStartedPrograms)
{
    TempDir dir;
    const std::string path = dir / "store";
    FileIO file;
    ASSERT_TRUE(file.create(path));
    ASSERT_TRUE(file.lock());
    const std::string canonical = std::filesystem::canonical(path).string();
    // The started shell fails when any of its descriptors still names the file.
    const int result = inChildProcess([&] {
        execl("/bin/sh", "sh", "-c",
            "for f in /proc/self/fd/*; do [ \"$(readlink \"$f\")\" = \"$1\" ] && exit 1; done; exit 0", "sh",
            canonical.c_str(), static_cast<char*>(nullptr));
        return 3;
    });
    EXPECT_EQ(result, 0);
}

} // namespace quarrytide
