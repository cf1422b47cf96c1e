#pragma once
// The Vulkan pipeline cache of a device, kept between runs in the user's cache folder
// ($XDG_CACHE_HOME/quarrytide, else ~/.cache/quarrytide), so that a run after the first builds
// its pipelines from the driver's saved work instead of compiling them again. One file per device
// ("pipelines-VVVV-DDDD.bin", vendor and device id); its header holds the driver version and the
// device's pipeline cache UUID, so that a new driver starts from an empty cache, and a checksum
// of the data, so that a damaged file is ignored (with one log line) and never handed to the
// driver. The file is replaced whole: written beside it under a name of its own, then renamed over
// it. Any thread: pipelines are built by the
// main thread and by builder threads, and the cache is internally synchronised.
//
// The file: the bytes "QTPC", then little-endian words: format version (1), vendor id, device
// id, driver version, the data's size and its MurmurHash3 (seed 0); the 16-byte UUID; the data.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarrytide {

namespace Vk {
class Device;
}

namespace PipelineCache {

// What a cache file must match to be used.
struct Key {
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t driverVersion = 0;
    uint8_t uuid[VK_UUID_SIZE] {};
};

Key keyOf(const VkPhysicalDeviceProperties& properties);
// The folder the cache files go in; empty when neither XDG_CACHE_HOME nor HOME is set.
std::filesystem::path folder();
std::filesystem::path filePath(const std::filesystem::path& folder, const Key& key);

std::vector<uint8_t> encodeFile(const Key& key, const std::vector<uint8_t>& data);
// The data of a file made for the key. Nothing, with the reason in error, for a damaged file;
// nothing with an empty error for a whole file of another driver.
std::optional<std::vector<uint8_t>> decodeFile(const Key& key, const std::vector<uint8_t>& bytes, std::string& error);
// The largest cache file that is read or written: a driver's cache of the game's pipelines takes
// a few MiB.
inline constexpr uint64_t maxFileBytes = uint64_t(256) << 20;
// Reads and decodes the file as decodeFile does; a file larger than maxFileBytes is damaged
// without being read.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path, const Key& key, std::string& error);

// Makes the device's cache from its file (or empty) and keeps it until close.
void open(const Vk::Device& device);
// Writes the cache to its file; a failure is logged.
void save(const Vk::Device& device);
// Saves and destroys the device's cache; before the device goes.
void close(const Vk::Device& device);
// The device's cache, VK_NULL_HANDLE when none is open.
VkPipelineCache of(const Vk::Device& device);

} // namespace PipelineCache

} // namespace quarrytide
