/*
 * Keeps a driver's pipeline cache on disk from run to run and hands out the live handle in
 * between. open finds the device's file, decodes it and gives the data to the driver; of returns
 * the handle; save pulls the data back out, encodes it and replaces the file; close saves and then
 * destroys. These four share one map of open caches, keyed by the device's address and guarded by
 * a mutex, so a device must stay at its address from open to close.
 */
#include "render/PipelineCache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/MurmurHash3.h"
#include "foundation/Utilities.h"
#include "render/VkCore.h"
#include "render/VkRecord.h"

namespace quarrytide::PipelineCache {

namespace {
constexpr char magic[4] = { 'Q', 'T', 'P', 'C' };
// Raise it when the layout changes: decodeFile refuses a file with any other number.
constexpr uint32_t formatVersion = 1;
// 44 bytes: 4 of magic, six 4-byte words and the 16-byte UUID.
constexpr size_t headerSize = 4 + 6 * 4 + VK_UUID_SIZE;

// What save and close need for one device. The path is empty when folder found none, and the cache
// then lives in memory only.
struct Open {
    VkDevice device = VK_NULL_HANDLE;
    VkPipelineCache cache = VK_NULL_HANDLE;
    std::filesystem::path path;
};

std::mutex openMutex;
std::map<const Vk::Device*, Open> opened;

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void putWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(word >> shift));
}

// Undoes putWord by starting from the highest byte. The caller makes sure that four bytes from
// offset on exist.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t word = 0;
    for (int index = 3; index >= 0; --index)
        word = word << 8 | bytes[offset + static_cast<size_t>(index)];
    return word;
}

uint32_t checksum(const uint8_t* data, uint64_t size)
{
    MurmurHash3 hash(0);
    hash.feed(data, size);
    return hash.digest();
}

// The bytes go to a temporary file of this process and thread beside the file, which is renamed
// over it: a reader sees the old file or the new one, and processes that write at once (a test
// run's programs share one cache folder) never write into each other's temporary file. A cache
// needs no sync: a file cut by a crash fails its checksum and is not used.
std::string writeWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path temporary = path.string()
        + formatString(".$+-$+.tmp", getpid(), std::hash<std::thread::id>()(std::this_thread::get_id()));
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, because buffered bytes may reach the file, or fail to, only at
        // the close.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return formatString("cannot write '$+'", temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return formatString("cannot replace '$+'", path.string());
    }
    return "";
}
} // namespace

Key keyOf(const VkPhysicalDeviceProperties& properties)
{
    Key key;
    key.vendorId = properties.vendorID;
    key.deviceId = properties.deviceID;
    key.driverVersion = properties.driverVersion;
    std::memcpy(key.uuid, properties.pipelineCacheUUID, VK_UUID_SIZE);
    return key;
}

std::filesystem::path folder()
{
    const char* const cacheHome = std::getenv("XDG_CACHE_HOME");
    // A relative path is passed over, and HOME is tried instead.
    if (cacheHome && cacheHome[0] == '/')
        return std::filesystem::path(cacheHome) / "quarrytide";
    const char* const home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::filesystem::path(home) / ".cache" / "quarrytide";
    return {};
}

std::filesystem::path filePath(const std::filesystem::path& folder, const Key& key)
{
    // The longest name, with eight digits for each id, takes 31 characters and the terminator.
    // Shorter ids are padded to four digits: 0x12 and 0x3456 give "pipelines-0012-3456.bin".
    char name[40];
    std::snprintf(name, sizeof name, "pipelines-%04x-%04x.bin", key.vendorId, key.deviceId);
    return folder / name;
}

// The order here fixes the offsets decodeFile reads: version at 4, vendor 8, device 12, driver 16,
// size 20, checksum 24, UUID 28, data 44. With 100 bytes of data the file is 144 bytes long and
// the word at 20 holds 100.
std::vector<uint8_t> encodeFile(const Key& key, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes(std::begin(magic), std::end(magic));
    putWord(bytes, formatVersion);
    putWord(bytes, key.vendorId);
    putWord(bytes, key.deviceId);
    putWord(bytes, key.driverVersion);
    putWord(bytes, static_cast<uint32_t>(data.size()));
    putWord(bytes, checksum(data.data(), data.size()));
    bytes.insert(bytes.end(), std::begin(key.uuid), std::end(key.uuid));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::optional<std::vector<uint8_t>> decodeFile(const Key& key, const std::vector<uint8_t>& bytes, std::string& error)
{
    error.clear();
    // Comes first: it guarantees that the header offsets below can be read and that subtracting
    // headerSize cannot wrap.
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        error = "it does not start with a cache header";
        return std::nullopt;
    }
    if (wordAt(bytes, 4) != formatVersion) {
        error = formatString("its format version $+ is unknown", wordAt(bytes, 4));
        return std::nullopt;
    }
    const uint64_t size = wordAt(bytes, 20);
    if (size != bytes.size() - headerSize) {
        error = formatString("it holds $+ bytes of data where its header says $+", bytes.size() - headerSize, size);
        return std::nullopt;
    }
    if (wordAt(bytes, 24) != checksum(bytes.data() + headerSize, size)) {
        error = "its data does not match its checksum";
        return std::nullopt;
    }
    // Compared last, once the file is known to be whole, so a mismatch means another driver or
    // device and leaves error empty; open then starts from an empty cache without a warning.
    const bool sameDriver = wordAt(bytes, 8) == key.vendorId && wordAt(bytes, 12) == key.deviceId
        && wordAt(bytes, 16) == key.driverVersion && std::memcmp(bytes.data() + 28, key.uuid, VK_UUID_SIZE) == 0;
    if (!sameDriver)
        return std::nullopt;
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(headerSize), bytes.end());
}

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path, const Key& key, std::string& error)
{
    std::vector<uint8_t> bytes;
    switch (readFileWithin(path.string(), maxFileBytes, bytes)) {
    case FileReadResult::TooLarge:
        error = formatString("it is larger than $+ MiB, more than a cache this program writes", maxFileBytes >> 20);
        return std::nullopt;
    case FileReadResult::NotRegular:
        error = formatString("it $+", notRegularFileText);
        return std::nullopt;
    case FileReadResult::Ok:
    case FileReadResult::Failed:
        break;
    }
    return decodeFile(key, bytes, error);
}

void open(const Vk::Device& device)
{
    const Key key = keyOf(device.getProperties());
    const std::filesystem::path where = folder();
    Open made;
    made.device = device.inner();
    std::vector<uint8_t> data;
    if (!where.empty()) {
        made.path = filePath(where, key);
        std::error_code ignored;
        if (std::filesystem::exists(made.path, ignored)) {
            std::string error;
            std::optional<std::vector<uint8_t>> decoded = readFile(made.path, key, error);
            if (!error.empty())
                Log::warn(formatString("The pipeline cache '$+' is damaged and is not used: $+.",
                    escapeOutsideText(made.path.string()), error));
            if (decoded)
                data = std::move(*decoded);
        }
    }
    auto info = Vk::makeRecord<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    if (vkCreatePipelineCache(made.device, &info, nullptr, &made.cache) != VK_SUCCESS) {
        // A driver that refuses the data gets an empty cache; one that refuses that too, none.
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        // When this fails too, nothing is entered in the map, so of returns VK_NULL_HANDLE and
        // save and close do nothing for this device.
        if (vkCreatePipelineCache(made.device, &info, nullptr, &made.cache) != VK_SUCCESS)
            return;
    }
    Log::info(formatString("Pipeline cache: $+ bytes read.", data.size()));
    const std::lock_guard lock(openMutex);
    opened[&device] = std::move(made);
}

void save(const Vk::Device& device)
{
    // Copied out so that the lock is not held through the driver calls and the disk write, during
    // which of would block threads that build pipelines.
    Open found;
    {
        const std::lock_guard lock(openMutex);
        const auto entry = opened.find(&device);
        if (entry == opened.end())
            return;
        found = entry->second;
    }
    if (found.path.empty())
        return;
    size_t size = 0;
    // The first call asks only for the size, the second fills the buffer. If the cache has grown
    // in between, the second returns VK_INCOMPLETE and the file on disk is left as it was.
    if (vkGetPipelineCacheData(found.device, found.cache, &size, nullptr) != VK_SUCCESS)
        return;
    std::vector<uint8_t> data(size);
    if (vkGetPipelineCacheData(found.device, found.cache, &size, data.data()) != VK_SUCCESS)
        return;
    data.resize(size);
    // The header counts towards the limit, which also keeps the size within its 32-bit word.
    if (data.size() + headerSize > maxFileBytes) {
        Log::warn(formatString(
            "The pipeline cache is not kept: its $+ MiB are more than a cache file may hold.", data.size() >> 20));
        return;
    }
    std::error_code error;
    // An error here needs no check of its own: without the folder the write below fails and is
    // logged.
    std::filesystem::create_directories(found.path.parent_path(), error);
    const std::string failure = writeWholeFile(found.path, encodeFile(keyOf(device.getProperties()), data));
    if (!failure.empty())
        Log::warn(formatString("The pipeline cache is not kept: $+", escapeOutsideText(failure)));
}

void close(const Vk::Device& device)
{
    // Before the lock, since save takes openMutex itself and one thread cannot lock a std::mutex
    // twice.
    save(device);
    const std::lock_guard lock(openMutex);
    const auto entry = opened.find(&device);
    if (entry == opened.end())
        return;
    vkDestroyPipelineCache(entry->second.device, entry->second.cache, nullptr);
    opened.erase(entry);
}

VkPipelineCache of(const Vk::Device& device)
{
    const std::lock_guard lock(openMutex);
    const auto entry = opened.find(&device);
    return entry == opened.end() ? VK_NULL_HANDLE : entry->second.cache;
}

} // namespace quarrytide::PipelineCache
