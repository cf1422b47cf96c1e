#include "support/TestAssets.h"

#include "foundation/Bitmap.h"
#include "foundation/Utilities.h"

namespace quarrytide {

void writeSolidImage(const std::filesystem::path& path, glm::uvec2 size, uint32_t rgba)
{
    std::filesystem::create_directories(path.parent_path());
    Bitmap image(size, nullptr);
    for (uint32_t y = 0; y < size.y; ++y)
        for (uint32_t x = 0; x < size.x; ++x)
            image.setColor({ x, y }, static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba));
    image.writeToPNG(path.string());
}

void writeTestAssets(const std::filesystem::path& directory)
{
    writeSolidImage(directory / "logo.png", { 64, 64 }, 0x3080C0FF);
}

TestAssets::TestAssets()
    : savedAssetsDir(envVars.assetsDir)
{
    writeTestAssets(directory.path());
    envVars.assetsDir = directory.path().string();
}

TestAssets::~TestAssets() { envVars.assetsDir = savedAssetsDir; }

}  // namespace quarrytide
