/*
 * Draws clipped shapes and small pixel art into a bitmap, and turns a name into repeatable noise.
 * The shapes work out integer pixel positions and hand them to put, which drops those outside the
 * image and converts the colour to bytes. For noise, a caller hashes a name with seedOf and passes
 * the number on; fractalNoise sums layers of valueNoise, which blends four lattice values.
 */
#include "Paint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "AssetRandom.h"

namespace quarrytide::paint {

namespace {
// The cast truncates, so the added half rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
// Clamping first keeps the result within a byte, with 1.0 at 255.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The shifts and odd multipliers are each reversible in 64-bit arithmetic, so two different inputs
// cannot give the same result; zero stays zero.
uint64_t mixBits(uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// C++ remainders keep the sign of the dividend, so the period is added and the sum reduced again:
// wrap(-1, 4) goes -1, 3, 3.
int wrap(int value, int period) { return period > 0 ? ((value % period) + period) % period : value; }
} // namespace

RGBABytes toBytes(glm::vec3 colour, float alpha)
{
    return RGBABytes { toByte(colour.r), toByte(colour.g), toByte(colour.b), toByte(alpha) };
}

glm::vec3 hexColour(uint32_t rgb) { return glm::vec3((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff) / 255.0f; }

void put(Bitmap& image, int x, int y, glm::vec3 colour, float alpha)
{
    const glm::uvec2 size = image.getSize();
    if (x < 0 || y < 0 || x >= static_cast<int>(size.x) || y >= static_cast<int>(size.y))
        return;
    image.setColor(glm::uvec2(x, y), toBytes(colour, alpha));
}

void fillRect(Bitmap& image, int x, int y, int width, int height, glm::vec3 colour, float alpha)
{
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column)
            put(image, column, row, colour, alpha);
    }
}

void frameRect(Bitmap& image, int x, int y, int width, int height, glm::vec3 colour, float alpha)
{
    for (int column = x; column < x + width; ++column) {
        put(image, column, y, colour, alpha);
        put(image, column, y + height - 1, colour, alpha);
    }
    for (int row = y; row < y + height; ++row) {
        put(image, x, row, colour, alpha);
        put(image, x + width - 1, row, colour, alpha);
    }
}

void line(Bitmap& image, int x0, int y0, int x1, int y1, glm::vec3 colour, float alpha)
{
    // Bresenham: integer steps only, so the same line on every machine.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    // dy is held negative, so one error term serves both axes. From (0, 0) to (3, 1) it starts at
    // 3 - 1 = 2, and the line visits (0, 0), (1, 0), (2, 1), (3, 1).
    int error = dx + dy;
    while (true) {
        put(image, x0, y0, colour, alpha);
        if (x0 == x1 && y0 == y1)
            return;
        const int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (doubled <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

void disc(Bitmap& image, float centreX, float centreY, float radius, glm::vec3 colour, float alpha)
{
    const int low = static_cast<int>(std::floor(centreY - radius));
    const int high = static_cast<int>(std::ceil(centreY + radius));
    for (int y = low; y <= high; ++y) {
        for (int x = static_cast<int>(std::floor(centreX - radius)); x <= static_cast<int>(std::ceil(centreX + radius));
             ++x) {
            // Distance is taken from the pixel's centre: with centre (4, 4) and radius 1, pixels 3
            // and 4 lie 0.5 away on each axis and pixel 5 lies 1.5 away, which gives a 2 by 2
            // block.
            const float dx = static_cast<float>(x) + 0.5f - centreX;
            const float dy = static_cast<float>(y) + 0.5f - centreY;
            if (dx * dx + dy * dy <= radius * radius)
                put(image, x, y, colour, alpha);
        }
    }
}

void pixelArt(Bitmap& image, int left, int top, const Art& rows, std::span<const Ink> palette)
{
    int y = top;
    for (std::string_view row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            for (const Ink& ink : palette) {
                if (ink.key == row[column])
                    put(image, left + static_cast<int>(column), y, hexColour(ink.rgb), ink.alpha);
            }
        }
        ++y;
    }
}

glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t) { return a + (b - a) * t; }

glm::vec3 scale(glm::vec3 colour, float factor) { return colour * factor; }

std::optional<glm::vec3> dyeColour(std::string_view colourName)
{
    static const std::map<std::string_view, uint32_t> colours {
        { "blue", 0x2a4fd8 },
        { "brown", 0x7a4a22 },
        { "black", 0x202020 },
        { "darkBrown", 0x4a2c14 },
        { "cyan", 0x22c8d8 },
        { "green", 0x2a9a2a },
        { "lime", 0x8ae82a },
        { "darkGreen", 0x1a5a1a },
        { "yellowGreen", 0xb8d830 },
        { "magenta", 0xd82ac8 },
        { "yellow", 0xf0e020 },
        { "red", 0xd02020 },
        { "lightRed", 0xf06060 },
        { "coral", 0xf08a6a },
        { "orange", 0xf08a1a },
        { "darkYellow", 0xb0a010 },
        { "lightYellow", 0xf8f0a0 },
        { "teal", 0x1a8a8a },
        { "darkBlue", 0x1a2a8a },
        { "violet", 0x8a4ae8 },
        { "purple", 0x6a1a9a },
        { "darkPink", 0xc0407a },
        { "pink", 0xf0a0c8 },
        { "redOrange", 0xe8501a },
        { "darkRed", 0x8a1010 },
        { "white", 0xf4f4f4 },
    };
    const auto found = colours.find(colourName);
    if (found == colours.end())
        return std::nullopt;
    return hexColour(found->second);
}

uint64_t seedOf(std::string_view name) { return AssetRandom(name).next(); }

float lattice(uint64_t seed, int x, int y, int z)
{
    const uint64_t key = seed
        ^ mixBits(static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x9E3779B1ull
            + (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32)
            + static_cast<uint64_t>(static_cast<uint32_t>(z)) * 0x85EBCA77ull);
    // A float holds 24 significant bits, so the top 24 bits convert exactly and the largest result
    // stays below 1.
    return static_cast<float>(mixBits(key) >> 40) / static_cast<float>(1u << 24);
}

float valueNoise(uint64_t seed, float x, float y, int period, int z)
{
    const int cellX = static_cast<int>(std::floor(x));
    const int cellY = static_cast<int>(std::floor(y));
    const float fx = smooth(x - static_cast<float>(cellX));
    const float fy = smooth(y - static_cast<float>(cellY));
    // Only the corner indices wrap. With period 4, x = 3.5 blends columns 3 and 0, so the pattern
    // at 4 meets the one at 0.
    const auto at
        = [&](int dx, int dy) { return lattice(seed, wrap(cellX + dx, period), wrap(cellY + dy, period), z); };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * fx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

float fractalNoise(uint64_t seed, float x, float y, int octaves, int period)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    float frequency = 1.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        // Doubling the frequency doubles the cells in a tile, so the period must grow with it:
        // period 4 becomes 16 in the third octave.
        const int octavePeriod = period > 0 ? period * static_cast<int>(frequency) : 0;
        sum += weight * valueNoise(seed + static_cast<uint64_t>(octave), x * frequency, y * frequency, octavePeriod);
        total += weight;
        weight *= 0.5f;
        frequency *= 2.0f;
    }
    // Dividing by the weights used keeps the range for any octave count: three octaves weigh 0.5 +
    // 0.25 + 0.125 = 0.875. At least one octave is needed, as none would give 0 / 0.
    return sum / total;
}

} // namespace quarrytide::paint
