// The world list's reader over world files whose streams inflate to gigabytes: each world is
// marked with its kind's refusal, and the reading process's peak memory stays within 256 MiB of
// what it takes over the sound world alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "screens/WorldListScanner.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace {
namespace fs = std::filesystem;

void storeSoundWorld(const fs::path& path)
{
    ASSERT_EQ(errorText(AtomicDataStore::create(path.string())), "");
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path.string(), true)), "");
    std::vector<uint8_t> index;
    WorldIndex::create(false, WorldAvatar::Frog).serialize(index);
    ASSERT_EQ(errorText(store.update({ { "windex.dat", index }, { "players/alice.dat", { 1, 2 } } }, 1)), "");
}

struct ScanReport {
    long peakKiB = 0;
    // "<name>: <error>" for each entry, in the list's order.
    std::vector<std::string> entries;
};

// Reads the folder as the world list does, in a child process of its own, so that its peak
// memory is the reading's alone.
ScanReport scanInChild(const fs::path& folder)
{
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        {
            WorldListScanner scanner(folder.string());
            const auto deadline = std::chrono::steady_clock::now() + hangGuard;
            std::optional<std::vector<WorldListScanner::Entry>> entries;
            while (!(entries = scanner.takeEntries()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const WorldListScanner::Entry& entry : entries.value_or(std::vector<WorldListScanner::Entry> {}))
                text += entry.name + ": " + entry.error + "\n";
        }
        struct rusage usage { };
        ::getrusage(RUSAGE_SELF, &usage);
        text = std::to_string(usage.ru_maxrss) + "\n" + text;
        for (size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(channel[1], text.data() + done, text.size() - done);
            if (written <= 0)
                break;
            done += static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
    ScanReport report;
    std::istringstream lines(text);
    std::string line;
    if (std::getline(lines, line))
        report.peakKiB = std::stol(line);
    while (std::getline(lines, line))
        report.entries.push_back(line);
    return report;
}
} // namespace

TEST(WorldListScanner, WorldsWhoseStreamsInflateToGigabytesAreMarkedWithinMemory)
{
    TempDir dir;
    fs::create_directories(dir / "sound");
    ASSERT_NO_FATAL_FAILURE(storeSoundWorld(dir / "sound/a.quarrytide"));
    const ScanReport sound = scanInChild(dir / "sound");
    EXPECT_EQ(sound.entries, std::vector<std::string> { "a: " });

    fs::create_directories(dir / "hostile");
    const std::vector<uint8_t> gigabyte = zeroStream(uint64_t(1) << 30);
    for (const char* name : { "a", "index", "root", "rootLong" })
        ASSERT_NO_FATAL_FAILURE(storeSoundWorld(dir / "hostile" / (std::string(name) + ".quarrytide")));
    ASSERT_NO_FATAL_FAILURE(replaceStoredData(dir / "hostile/index.quarrytide", "windex.dat", gigabyte));
    ASSERT_NO_FATAL_FAILURE(replaceRootTable(dir / "hostile/root.quarrytide", zeroStream(uint64_t(8) << 20)));
    ASSERT_NO_FATAL_FAILURE(replaceRootTable(dir / "hostile/rootLong.quarrytide", gigabyte));
    const ScanReport hostile = scanInChild(dir / "hostile");
    EXPECT_EQ(hostile.entries,
        (std::vector<std::string> {
            "a: ", "index: The windex.dat file is corrupted: it inflates to more than 1048576 bytes.",
            "root: An uncompressed hash table is the wrong size.",
            "rootLong: An uncompressed hash table is the wrong size." }));
    EXPECT_LT(hostile.peakKiB - sound.peakKiB, 256 * 1024)
        << sound.peakKiB << " KiB sound, " << hostile.peakKiB << " KiB hostile";
}

} // namespace quarrytide
