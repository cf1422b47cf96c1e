#pragma once
// What a person sees in a generated image, measured: luminance and contrast as the web's
// accessibility rules define them, CIE Lab colour differences, and a distance between two small
// icons that ignores pixel noise and counts what shows at the size the game draws them.

#include <algorithm>
#include <cmath>

#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide::artlooks {

inline float linearChannel(float srgb)
{
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

inline glm::vec3 linearColour(RGBABytes colour)
{
    return { linearChannel(colour.r / 255.0f), linearChannel(colour.g / 255.0f), linearChannel(colour.b / 255.0f) };
}

// The relative luminance of an opaque colour, 0 (black) to 1 (white).
inline float luminance(RGBABytes colour)
{
    const glm::vec3 linear = linearColour(colour);
    return 0.2126f * linear.r + 0.7152f * linear.g + 0.0722f * linear.b;
}

// The contrast ratio of two colours, 1 to 21; text needs 4.5 to read comfortably.
inline float contrastRatio(RGBABytes a, RGBABytes b)
{
    const float lighter = std::max(luminance(a), luminance(b));
    const float darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05f) / (darker + 0.05f);
}

// How far a colour is from grey: the spread of its channels, 0 to 255.
inline int chroma(RGBABytes colour)
{
    return std::max({ colour.r, colour.g, colour.b }) - std::min({ colour.r, colour.g, colour.b });
}

// CIE Lab of a linear colour (D65 white).
inline glm::vec3 lab(glm::vec3 linear)
{
    const float x = (0.4124f * linear.r + 0.3576f * linear.g + 0.1805f * linear.b) / 0.95047f;
    const float y = 0.2126f * linear.r + 0.7152f * linear.g + 0.0722f * linear.b;
    const float z = (0.0193f * linear.r + 0.1192f * linear.g + 0.9505f * linear.b) / 1.08883f;
    const auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    return { 116.0f * f(y) - 16.0f, 500.0f * (f(x) - f(y)), 200.0f * (f(y) - f(z)) };
}

// The pixel as seen over a background, in linear light.
inline glm::vec3 seenColour(const Bitmap& image, unsigned x, unsigned y, RGBABytes background)
{
    const RGBABytes pixel = image.getColor({ x, y });
    const float alpha = pixel.a / 255.0f;
    return linearColour(pixel) * alpha + linearColour(background) * (1.0f - alpha);
}

// The mean CIE76 colour difference between two images of one size, compared in cells of
// cellSize x cellSize pixels (each cell's mean colour, over a dark and a light slot, the larger
// difference counting): a cell of 2 keeps the
// shapes an 8 x 8 icon shows at 16 x 16 and evens out per-pixel noise, such as the random shading
// of block icons. Only cells where either image shows something count, so an icon with a small
// shape is judged by that shape, not diluted by the empty slot around it. A difference of about 2
// is the least a person notices side by side.
inline float distance(const Bitmap& a, const Bitmap& b, unsigned cellSize = 2)
{
    const glm::uvec2 size = a.getSize();
    if (b.getSize() != size || size.x % cellSize != 0 || size.y % cellSize != 0)
        return 1000.0f;
    float total = 0.0f;
    unsigned cells = 0;
    for (unsigned top = 0; top < size.y; top += cellSize) {
        for (unsigned left = 0; left < size.x; left += cellSize) {
            // Over a dark and over a light slot: a shape shows against at least one of them.
            float largest = 0.0f;
            bool shown = false;
            for (const RGBABytes slot : { RGBABytes { 0x30, 0x30, 0x30, 255 }, RGBABytes { 0xc8, 0xc8, 0xc8, 255 } }) {
                glm::vec3 sumA(0.0f);
                glm::vec3 sumB(0.0f);
                for (unsigned y = top; y < top + cellSize; ++y) {
                    for (unsigned x = left; x < left + cellSize; ++x) {
                        sumA += seenColour(a, x, y, slot);
                        sumB += seenColour(b, x, y, slot);
                        shown = shown || a.getColor({ x, y }).a != 0 || b.getColor({ x, y }).a != 0;
                    }
                }
                const float count = static_cast<float>(cellSize * cellSize);
                const glm::vec3 difference = lab(sumA / count) - lab(sumB / count);
                largest = std::max(largest,
                    std::sqrt(difference.x * difference.x + difference.y * difference.y + difference.z * difference.z));
            }
            if (!shown)
                continue;
            total += largest;
            ++cells;
        }
    }
    return cells == 0 ? 0.0f : total / static_cast<float>(cells);
}

} // namespace quarrytide::artlooks
