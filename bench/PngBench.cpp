/*
 * Times two PNG encoders on the same generated picture, comparing speed and file size. Each
 * benchmark builds the picture once, outside its timed loop, then encodes it to memory in every
 * iteration and reports the last file's size. The fixed noise seed makes both inputs identical
 * byte for byte.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include "foundation/PngWriter.h"

namespace quarrytide {

namespace {
// A screenshot's worth of pixels: a sky gradient over flat ground with a little noise, as a
// picture of the world is.
std::vector<uint8_t> screenPicture(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t { width } * height * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Wraps modulo 2^32; three bits of it add 0 to 7, so ground red stays within 70 to 77.
            noise = noise * 1103515245u + 12345u;
            uint8_t* const pixel = &pixels[(size_t { y } * width + x) * 4];
            const bool sky = y < height / 2;
            // At height 720 the last sky row, 359, gives 90 + 44 = 134, which fits a byte.
            pixel[0] = static_cast<uint8_t>(sky ? 90 + y / 8 : 70 + ((noise >> 16) & 7));
            pixel[1] = static_cast<uint8_t>(sky ? 140 + y / 10 : 120 + ((noise >> 20) & 7));
            pixel[2] = static_cast<uint8_t>(sky ? 220 : 40);
            pixel[3] = 255;
        }
    return pixels;
}

void writeToMemory(void* context, void* data, int size)
{
    auto* const out = static_cast<std::vector<uint8_t>*>(context);
    // Appending keeps the file whole however many pieces the encoder hands over.
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}
} // namespace

// The PNG of a 1280 x 720 screenshot: our writer and stb's side by side.
static void pngEncodeOurs(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = screenPicture(1280, 720);
    size_t fileSize = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = encodePng(pixels.data(), 1280, 720);
        fileSize = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["fileKiB"] = static_cast<double>(fileSize) / 1024.0;
}
BENCHMARK(pngEncodeOurs)->Unit(benchmark::kMillisecond);

static void pngEncodeStb(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = screenPicture(1280, 720);
    size_t fileSize = 0;
    for (auto _ : state) {
        // Declared inside the loop because the callback only appends: a reused vector would
        // accumulate every iteration's file.
        std::vector<uint8_t> file;
        stbi_write_png_to_func(writeToMemory, &file, 1280, 720, 4, pixels.data(), 1280 * 4);
        fileSize = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["fileKiB"] = static_cast<double>(fileSize) / 1024.0;
}
BENCHMARK(pngEncodeStb)->Unit(benchmark::kMillisecond);

} // namespace quarrytide
