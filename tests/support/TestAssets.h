#pragma once
// A small assets tree for tests that open the graphics context: the window icon "logo.png"
// (64 x 64) that the context requires, written with Bitmap, the images the loading screen reads,
// the built-in voxel sprites and a silent WAV for every named sound. TestAssets also points
// envVars.assetsDir at a fresh tree for its lifetime.

#include <filesystem>
#include <string>

#include <glm/vec2.hpp>

#include "support/TempDir.h"

namespace quarrytide {

// Writes the tree under directory (created when missing).
void writeTestAssets(const std::filesystem::path& directory);
// Writes an image of the given size in one colour (RGBA bytes), creating its directory.
void writeSolidImage(const std::filesystem::path& path, glm::uvec2 size, uint32_t rgba);

class TestAssets {
public:
    TestAssets();
    ~TestAssets();
    TestAssets(const TestAssets&) = delete;
    TestAssets& operator=(const TestAssets&) = delete;
    const std::filesystem::path& path() const { return directory.path(); }

private:
    TempDir directory;
    std::string savedAssetsDir;
};

} // namespace quarrytide
