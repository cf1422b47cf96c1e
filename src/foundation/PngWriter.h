#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarrytide {

// PNG files of 8-bit RGBA pixels (rows top to bottom, four bytes a pixel, no padding). Each row is
// filtered by its difference to the row above and the whole deflated by libdeflate, which encodes
// a screenshot many times faster than a search over every filter with a plain deflate.

// The file's bytes; empty when the image has no pixels or is larger than a PNG can hold.
std::vector<uint8_t> encodePng(const uint8_t* rgba, uint32_t width, uint32_t height);

// Writes the file at path; false, with errno saying why when the system did, when it could not be
// written whole.
bool writePng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height);

} // namespace quarrytide
