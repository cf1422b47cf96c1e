// The pipeline cache file: what is handed to the driver, what a damaged file or another driver's
// gives, and where the file goes.
#include "render/PipelineCache.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace quarrytide {

namespace {
PipelineCache::Key sampleKey()
{
    PipelineCache::Key key;
    key.vendorId = 0x10005;
    key.deviceId = 0x0000;
    key.driverVersion = 0x5C00007;
    // The largest value is 15 * 7 = 105, so nothing wraps and all 16 bytes differ.
    for (uint8_t index = 0; index < VK_UUID_SIZE; ++index)
        key.uuid[index] = static_cast<uint8_t>(index * 7);
    return key;
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedVariable {
public:
    // A null value unsets the variable for the scope. The old value is copied into a string first,
    // since the pointer from getenv may not survive the setenv that follows.
    ScopedVariable(const char* name, const char* value)
        : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive this
    // object; string literals do.
    const char* name;
    // Empty when the variable was not set before, which the destructor must tell apart from one
    // set to an empty string.
    std::optional<std::string> saved;
};
} // namespace

// decodeFile has three outcomes: the data with no error, nullopt with no error for a file made
// under another key, and nullopt with a message for a damaged file.
TEST(PipelineCacheFile, TheDataComesBackOnlyForTheSameDriverAndWhole)
{
    const PipelineCache::Key key = sampleKey();
    const std::vector<uint8_t> data { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    const std::vector<uint8_t> file = PipelineCache::encodeFile(key, data);
    // A 44-byte header and then the data as it is: 44 + 9 = 53 bytes here.
    ASSERT_EQ(file.size(), 44 + data.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "QTPC");
    std::string error;
    EXPECT_EQ(PipelineCache::decodeFile(key, file, error), data);
    EXPECT_EQ(error, "");
    // A header with no data behind it is still a whole file: the result is an empty vector, not
    // nullopt.
    EXPECT_EQ(PipelineCache::decodeFile(key, PipelineCache::encodeFile(key, {}), error), std::vector<uint8_t> {});

    // Another driver or device: a whole file, not used, and no complaint.
    PipelineCache::Key newDriver = key;
    ++newDriver.driverVersion;
    PipelineCache::Key otherUuid = key;
    otherUuid.uuid[15] ^= 1;
    PipelineCache::Key otherDevice = key;
    otherDevice.deviceId = 1;
    for (const PipelineCache::Key& other : { newDriver, otherUuid, otherDevice }) {
        EXPECT_EQ(PipelineCache::decodeFile(other, file, error), std::nullopt);
        EXPECT_EQ(error, "");
    }

    // Works on a copy, so each case below differs from the good file in one byte only.
    const auto changed = [&file](size_t offset, uint8_t value) {
        std::vector<uint8_t> damaged = file;
        damaged[offset] = value;
        return damaged;
    };
    // Decoded with the matching key, so only the damage can cause a refusal. 43 bytes is one short
    // of a header. Offset 20 is the low byte of the data size, turning 9 into 255. Offset 44 is
    // the first data byte: changing it leaves the header and the size right, so only the checksum
    // can notice.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } damaged[] = {
        { "empty", {}, "it does not start with a cache header" },
        { "cut in the header", std::vector<uint8_t>(file.begin(), file.begin() + 43),
            "it does not start with a cache header" },
        { "another magic", changed(0, 'X'), "it does not start with a cache header" },
        { "another format version", changed(4, 2), "its format version 2 is unknown" },
        { "cut in the data", std::vector<uint8_t>(file.begin(), file.end() - 1),
            "it holds 8 bytes of data where its header says 9" },
        { "a size too large", changed(20, 0xFF), "it holds 9 bytes of data where its header says 255" },
        { "a changed data byte", changed(44, 0x81), "its data does not match its checksum" },
    };
    for (const auto& [name, bytes, expected] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PipelineCache::decodeFile(key, bytes, error), std::nullopt);
        EXPECT_EQ(error, expected);
    }
}

// A file larger than any cache this program writes is damaged without being read.
TEST(PipelineCacheFile, AFileIsReadWholeUpToALimit)
{
    const TempDir dir;
    const std::filesystem::path path = dir / "cache.bin";
    const std::vector<uint8_t> data { 1, 2, 3 };
    const std::vector<uint8_t> file = PipelineCache::encodeFile(sampleKey(), data);
    writeWholeFile(path, std::string(file.begin(), file.end()));
    std::string error;
    EXPECT_EQ(PipelineCache::readFile(path, sampleKey(), error), data);
    EXPECT_EQ(error, "");
    // Growing the file keeps its valid header and appends zeros, so one byte over the limit is
    // refused for its size and not for its header.
    std::filesystem::resize_file(path, PipelineCache::maxFileBytes + 1);
    EXPECT_EQ(PipelineCache::readFile(path, sampleKey(), error), std::nullopt);
    EXPECT_EQ(error, "it is larger than 256 MiB, more than a cache this program writes");
}

TEST(PipelineCacheFile, LivesInTheUsersCacheFolderOneFilePerDevice)
{
    {
        const ScopedVariable cache("XDG_CACHE_HOME", "/tmp/cache-home");
        EXPECT_EQ(PipelineCache::folder(), "/tmp/cache-home/quarrytide");
    }
    {
        // A relative XDG_CACHE_HOME is not a cache folder: the home's is used.
        const ScopedVariable cache("XDG_CACHE_HOME", "relative");
        const ScopedVariable home("HOME", "/home/player");
        EXPECT_EQ(PipelineCache::folder(), "/home/player/.cache/quarrytide");
    }
    {
        // With neither variable set there is no place for the cache, and the folder is an empty
        // path.
        const ScopedVariable cache("XDG_CACHE_HOME", nullptr);
        const ScopedVariable home("HOME", nullptr);
        EXPECT_EQ(PipelineCache::folder(), "");
    }
    // Both ids are in hexadecimal, padded to at least four digits: 0x10005 keeps its five and 0
    // becomes 0000. The driver version and the UUID are not in the name, so after a driver update
    // the same path is used and the key in the header tells the files apart.
    EXPECT_EQ(PipelineCache::filePath("/c", sampleKey()), "/c/pipelines-10005-0000.bin");
}

} // namespace quarrytide
