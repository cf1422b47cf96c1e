/*
 * Assembles a WAVE file in memory from a WavLayout, chunk by chunk, and writes it to disk on
 * request. The body is built first because the RIFF header in front of it needs its length. Header
 * fields follow the layout even where they contradict the samples, which is how tests get
 * malformed files.
 */
#include "support/WavFile.h"

#include <cmath>
#include <fstream>

namespace quarrytide {

namespace {
// Lowest byte first: 22050 (0x5622) in 4 bytes becomes 22 56 00 00.
void appendLittleEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
} // namespace

std::string makeWav(const WavLayout& wav)
{
    std::string body = "WAVE";
    body += "fmt ";
    appendLittleEndian(body, wav.formatSize, 4);
    appendLittleEndian(body, 1, 2); // PCM
    appendLittleEndian(body, wav.channels, 2);
    appendLittleEndian(body, static_cast<uint32_t>(wav.sampleRate), 4);
    // Bytes per frame: one 16-bit channel gives 1 * 16 / 8 = 2, and so 22050 * 2 = 44100 bytes per
    // second.
    const uint32_t blockAlignment = wav.channels * wav.bitsPerSample / 8;
    appendLittleEndian(body, static_cast<uint32_t>(wav.sampleRate) * blockAlignment, 4);
    appendLittleEndian(body, blockAlignment, 2);
    appendLittleEndian(body, wav.bitsPerSample, 2);
    // A formatSize below 16 changes only the declared size; the 16 standard bytes are written
    // regardless.
    if (wav.formatSize > 16)
        body.append(wav.formatSize - 16, '\0');
    for (const auto& [id, payload] : wav.chunksBeforeData) {
        body += id;
        appendLittleEndian(body, payload.size(), 4);
        body += payload;
    }
    body += wav.dataId;
    // A declared size replaces just this number. The samples are still written whole, and the RIFF
    // size counts the bytes really present.
    appendLittleEndian(body, wav.declaredDataSize.value_or(static_cast<uint32_t>(wav.samples.size())), 4);
    body += wav.samples;

    std::string file = "RIFF";
    appendLittleEndian(file, body.size(), 4);
    return file + body;
}

std::string toneSamples(uint16_t channels, uint16_t bitsPerSample, size_t frames)
{
    std::string samples;
    for (size_t frame = 0; frame < frames; ++frame) {
        // A quarter of full scale. 8-bit samples are unsigned around 128 and stay within 96 to
        // 159; 16-bit ones are signed and stay within -8191 to 8191. Any depth other than 8 is
        // written as 16-bit.
        const double value = 0.25 * std::sin(static_cast<double>(frame) * 0.1);
        for (uint16_t channel = 0; channel < channels; ++channel) {
            if (bitsPerSample == 8)
                samples += static_cast<char>(static_cast<uint8_t>(128 + value * 127));
            else
                appendLittleEndian(samples, static_cast<uint16_t>(static_cast<int16_t>(value * 32767)), 2);
        }
    }
    return samples;
}

void writeWav(const std::filesystem::path& path, const WavLayout& wav)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << makeWav(wav);
}

} // namespace quarrytide
