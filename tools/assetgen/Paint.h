#pragma once
// Small drawing helpers shared by the image families: colours as glm::vec3 in 0 to 1 (sRGB, as
// the files store them), clamped pixel writes, and smooth value noise from a hashed lattice, so
// every pattern depends only on its seed name and the pixel position.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide::paint {

RGBABytes toBytes(glm::vec3 colour, float alpha = 1.0f);
glm::vec3 hexColour(uint32_t rgb);
// Writes one pixel; positions outside the image are ignored.
void put(Bitmap& image, int x, int y, glm::vec3 colour, float alpha = 1.0f);
void fillRect(Bitmap& image, int x, int y, int width, int height, glm::vec3 colour, float alpha = 1.0f);
// A one-pixel outline of the rectangle.
void frameRect(Bitmap& image, int x, int y, int width, int height, glm::vec3 colour, float alpha = 1.0f);
void line(Bitmap& image, int x0, int y0, int x1, int y1, glm::vec3 colour, float alpha = 1.0f);
void disc(Bitmap& image, float centreX, float centreY, float radius, glm::vec3 colour, float alpha = 1.0f);
// Eight rows of pixel art, one character per pixel, drawn from (left, top): each character takes
// its colour from the palette, and characters the palette does not hold ('.') leave the pixel
// as it was.
using Art = std::array<std::string_view, 8>;
struct Ink {
    char key;
    uint32_t rgb;
    float alpha = 1.0f;
};
void pixelArt(Bitmap& image, int left, int top, const Art& rows, std::span<const Ink> palette);
inline void pixelArt(Bitmap& image, int left, int top, const Art& rows, std::initializer_list<Ink> palette)
{
    pixelArt(image, left, top, rows, std::span<const Ink>(palette.begin(), palette.size()));
}
glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t);
glm::vec3 scale(glm::vec3 colour, float factor);

// The colour of a dye colour name ("blue", "yellowGreen"), shared by dyes, dyed blocks and lamps.
std::optional<glm::vec3> dyeColour(std::string_view colourName);

// A hash of a seed name, for the lattice functions below.
uint64_t seedOf(std::string_view name);
// A value in [0, 1) per integer lattice point.
float lattice(uint64_t seed, int x, int y, int z = 0);
// Smoothly interpolated lattice noise in [0, 1); `period`, when above 0, makes it tile on x and y.
float valueNoise(uint64_t seed, float x, float y, int period = 0, int z = 0);
// Sum of octaves of valueNoise, in [0, 1).
float fractalNoise(uint64_t seed, float x, float y, int octaves, int period = 0);

} // namespace quarrytide::paint
