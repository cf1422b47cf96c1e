#pragma once
// Builds small RIFF WAVE files for the sound tests, including malformed ones.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarrytide {

struct WavLayout {
    uint16_t channels = 1;
    uint16_t bitsPerSample = 16;
    int32_t sampleRate = 22050;
    // Size of the format chunk; bytes past the 16 standard ones are zeros.
    uint32_t formatSize = 16;
    // Chunks between the format chunk and the data: id and payload.
    std::vector<std::pair<std::string, std::string>> chunksBeforeData;
    std::string dataId = "data";
    std::string samples = std::string(8, '\x11');
    // The data size written into the header; the length of `samples` when empty.
    std::optional<uint32_t> declaredDataSize;
};

std::string makeWav(const WavLayout& wav);
// Samples of a quiet tone, `frames` frames of the given layout.
std::string toneSamples(uint16_t channels, uint16_t bitsPerSample, size_t frames);
void writeWav(const std::filesystem::path& path, const WavLayout& wav);

} // namespace quarrytide
