// The background file writer on real files: a caller never waits for the disk, the bytes handed
// over while a write waits fold into one write of the latest, a failed write is reported and
// spoils no later one, and the background threads' stop lets a held write go and waits for it.
#include "storage/BackgroundFileWriter.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/OwnedThreads.h"
#include "support/FileReplacements.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
class BackgroundFileWriterTest : public ::testing::Test {
protected:
    TempDir dir;
    std::mutex failuresMutex;
    std::vector<std::pair<std::string, std::string>> failures;
    BackgroundFileWriter writer { [this](const std::string& path, const std::string& error) {
        const std::lock_guard lock(failuresMutex);
        failures.emplace_back(path, error);
    } };
};
} // namespace

TEST_F(BackgroundFileWriterTest, WritesHandedOverWhileOneWaitsFoldIntoOneWriteOfTheLatestBytesPerFile)
{
    const std::string first = (dir / "first.conf").string();
    const std::string second = (dir / "second.conf").string();
    FileReplacements firstWrites(first);
    FileReplacements secondWrites(second);
    std::atomic<bool> held { true };
    writer.setHold([&held] { return held.load(); });
    for (int value = 0; value < 200; ++value) {
        writer.write(first, "value=" + std::to_string(value) + "\n");
        if (value == 100)
            writer.write(second, "second\n");
    }
    EXPECT_FALSE(std::filesystem::exists(first)) << "no write waited for the disk";
    held = false;
    writer.waitUntilWritten();
    EXPECT_EQ(readWholeFile(first), "value=199\n");
    EXPECT_EQ(readWholeFile(second), "second\n");
    EXPECT_EQ(firstWrites.count(), 1u);
    EXPECT_EQ(secondWrites.count(), 1u);

    // Without a hold, each write handed over after the last has ended is one more write.
    writer.setHold({});
    writer.write(first, "again\n");
    writer.waitUntilWritten();
    EXPECT_EQ(readWholeFile(first), "again\n");
    EXPECT_EQ(firstWrites.count(), 2u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(BackgroundFileWriterTest, AFailedWriteIsReportedWithItsPathAndTheNextOnesStillLand)
{
    const std::string missing = (dir / "gone" / "a.conf").string();
    const std::string fine = (dir / "b.conf").string();
    writer.write(missing, "lost\n");
    writer.write(fine, "kept\n");
    writer.waitUntilWritten();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, missing);
    EXPECT_NE(failures[0].second.find("gone"), std::string::npos) << failures[0].second;
    EXPECT_EQ(readWholeFile(fine), "kept\n");
}

// The session's end: a hold never let go ends with the stop, and the stop waits for the write.
TEST_F(BackgroundFileWriterTest, StoppingTheBackgroundThreadsWritesWhatAHeldWriterWasHanded)
{
    const std::string path = (dir / "last.conf").string();
    writer.setHold([] { return true; });
    writer.write(path, "first\n");
    writer.write(path, "last\n");
    backgroundThreads().stopAll();
    EXPECT_EQ(readWholeFile(path), "last\n");
}

} // namespace quarrytide
