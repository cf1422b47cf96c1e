// The world list's reader over world files whose streams inflate to gigabytes: each world is
// marked with its kind's refusal, and the reading process's peak memory stays within 256 MiB of
// what it takes over the sound world alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "screens/WorldListScanner.h"
#include "storage/AtomicDataStore.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"
#include "support/LogLines.h"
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

// Runs the work in a child process of its own and returns the text it gives back.
std::string textFromChild(const std::function<std::string()>& work)
{
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string text = work();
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
    return text;
}

// The entries of the scanner's next list, or nothing when none came; a list is waited for until
// the scanner is idle with none to take.
std::optional<std::vector<WorldListScanner::Entry>> nextList(WorldListScanner& scanner)
{
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    for (;;) {
        // Busy first, so that a list handed over between the two calls is still taken.
        const bool busy = scanner.isBusy();
        if (std::optional<std::vector<WorldListScanner::Entry>> entries = scanner.takeEntries())
            return entries;
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string describe(const std::optional<std::vector<WorldListScanner::Entry>>& entries)
{
    if (!entries)
        return "no list";
    std::string text;
    for (const WorldListScanner::Entry& entry : *entries)
        text += entry.name + (entry.error.empty() ? "" : ": " + entry.error) + ";";
    return text;
}

// Reads the folder as the world list does, in a child process of its own, so that its peak
// memory is the reading's alone.
ScanReport scanInChild(const fs::path& folder)
{
    const std::string text = textFromChild([&folder] {
        std::string listed;
        {
            WorldListScanner scanner(folder.string());
            for (const WorldListScanner::Entry& entry :
                nextList(scanner).value_or(std::vector<WorldListScanner::Entry> {}))
                listed += entry.name + ": " + entry.error + "\n";
        }
        struct rusage usage { };
        ::getrusage(RUSAGE_SELF, &usage);
        return std::to_string(usage.ru_maxrss) + "\n" + listed;
    });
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

// A listing of the folder that fails (here no file descriptor is left for it) is no folder emptied:
// the worlds stay listed as they were, no list is handed over, the log tells why once for as long
// as the failure lasts, and the next look that can list the folder finds nothing changed. A folder
// that is not there lists no worlds.
TEST(WorldListScanner, AFailedListingKeepsTheWorldsAndAMissingFolderHasNone)
{
    TempDir temp;
    const fs::path folder = temp.path() / "worlds";
    fs::create_directories(folder);
    for (const char* name : { "a", "b" })
        ASSERT_NO_FATAL_FAILURE(storeSoundWorld(folder / (std::string(name) + ".quarrytide")));
    const std::string text = textFromChild([&folder] {
        std::string report;
        WorldListScanner scanner(folder.string());
        report += describe(nextList(scanner)) + "\n";
        CaptureStdout log;
        struct rlimit saved { };
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        struct rlimit none = saved;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &none);
        for (int look = 0; look < 2; ++look) {
            scanner.requestScan();
            report += describe(nextList(scanner)) + "\n";
        }
        ::setrlimit(RLIMIT_NOFILE, &saved);
        const size_t warnings
            = countOccurrences(log.finish(), "[WARN] Failed to list the worlds in '" + folder.string() + "': ");
        report += std::to_string(warnings) + " warning\n";
        scanner.requestScan();
        report += describe(nextList(scanner)) + "\n";
        fs::rename(folder, folder.string() + "-moved");
        scanner.requestScan();
        report += describe(nextList(scanner)) + "\n";
        return report;
    });
    EXPECT_EQ(text, "a;b;\nno list\nno list\n1 warning\nno list\n\n")
        << "the list, none while listing fails (one warning for two looks) or after it (nothing changed), and the "
           "empty list of a folder gone";
}

} // namespace quarrytide
