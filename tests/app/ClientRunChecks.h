#pragma once
// What the client's end-to-end tests read: where the default build writes the generator's assets
// tree, the log lines that report a fault, and the colours of a screenshot.

#include <filesystem>
#include <sstream>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide {

// "assets" in the build directory, of which the client launcher's folder is "tools/client".
inline std::string generatedAssetsDir()
{
    return (std::filesystem::path(QUARRYTIDE_CLIENT_PATH).parent_path().parent_path().parent_path() / "assets")
        .string();
}

// The warnings, errors and crashes among the log's lines up to the first line holding `until`
// (all of them when it is empty), but for the fixed-update schedule's notes on skipped updates,
// which say how busy the machine was.
inline std::string warningsAndErrors(const std::string& log, const std::string& until = "")
{
    std::string found;
    std::istringstream lines(until.empty() ? log : log.substr(0, log.find(until)));
    for (std::string line; std::getline(lines, line);) {
        const bool flagged = line.find("[WARN]") != std::string::npos || line.find("[ERROR]") != std::string::npos
            || line.find("[CRASH]") != std::string::npos;
        if (flagged && line.find("] Skipped ") == std::string::npos)
            found += line + "\n";
    }
    return found;
}

// The validation layer's warnings and errors and any crash in a client's log (the layer reports
// through it; an error crashes the client). Its information lines are left out: the first run in
// a fresh build tree reads "Cannot open shader validation cache", which is no fault of ours.
inline std::string vulkanComplaints(const std::string& log)
{
    std::string found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool vulkan = line.find("[Vulkan]") != std::string::npos
            && (line.find("[WARN]") != std::string::npos || line.find("[ERROR]") != std::string::npos);
        if (vulkan || line.find("[CRASH]") != std::string::npos)
            found += line + "\n";
    }
    return found;
}

// What a client run with logPresentedFramesVariable writes as it presents frames.
inline constexpr const char* presentedLine = "] Presented ";

// Pixels of the pure magenta that the white and magenta checker of missing art is made of.
inline int countMagenta(const Bitmap& picture)
{
    int count = 0;
    for (uint32_t y = 0; y < picture.getSize().y; ++y)
        for (uint32_t x = 0; x < picture.getSize().x; ++x) {
            const RGBABytes pixel = picture.getColor({ x, y });
            count += pixel.r > 220 && pixel.g < 40 && pixel.b > 220 ? 1 : 0;
        }
    return count;
}

// The mean colour (0 to 255) of a band of whole rows.
inline glm::vec3 meanOfRows(const Bitmap& picture, uint32_t firstRow, uint32_t rows)
{
    glm::dvec3 sum(0.0);
    for (uint32_t y = firstRow; y < firstRow + rows; ++y)
        for (uint32_t x = 0; x < picture.getSize().x; ++x) {
            const RGBABytes pixel = picture.getColor({ x, y });
            sum += glm::dvec3(pixel.r, pixel.g, pixel.b);
        }
    return glm::vec3(sum / static_cast<double>(rows * picture.getSize().x));
}

// The mean colours of the top and the bottom tenth of the picture.
inline std::pair<glm::vec3, glm::vec3> topAndBottom(const Bitmap& picture)
{
    const uint32_t band = std::max(1u, picture.getSize().y / 10);
    return { meanOfRows(picture, 0, band), meanOfRows(picture, picture.getSize().y - band, band) };
}

} // namespace quarrytide
