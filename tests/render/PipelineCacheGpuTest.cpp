// The pipeline cache kept between contexts on the software driver: the first context writes it,
// the next reads it back, and a damaged file is named once and left out.
#include "render/PipelineCache.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "render/GraphicsContext.h"
#include "render/VkCore.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

TEST(PipelineCacheGpu, AContextStartsFromTheCacheTheLastOneLeftAndIgnoresADamagedOne)
{
    const TestAssets assets;
    const TempDir cacheHome;
    const std::optional<std::string> saved
        = std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
    setenv("XDG_CACHE_HOME", cacheHome.path().c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Each context builds its compute pipeline through the cache and writes the cache as it ends.
    const auto runContext = [](std::filesystem::path* file) {
        CaptureStdout capture;
        std::unique_ptr<GraphicsContext> context = GraphicsContext::create();
        EXPECT_TRUE(context);
        if (context && file)
            *file = PipelineCache::filePath(
                PipelineCache::folder(), PipelineCache::keyOf(context->getDevice()->getProperties()));
        context.reset();
        return capture.finish();
    };

    std::filesystem::path file;
    const std::string first = runContext(&file);
    EXPECT_NE(first.find("Pipeline cache: 0 bytes read."), std::string::npos) << first;
    ASSERT_EQ(file.parent_path(), cacheHome.path() / "quarrytide");
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string written = readWholeFile(file);
    EXPECT_GT(written.size(), 44u);

    const std::string second = runContext(nullptr);
    EXPECT_EQ(second.find("Pipeline cache: 0 bytes read."), std::string::npos) << second;
    EXPECT_NE(second.find("Pipeline cache: "), std::string::npos) << second;
    EXPECT_EQ(countOf(second, "damaged"), 0u) << second;

    // One byte of the driver's data changed: the checksum refuses it, the context starts empty.
    std::string damaged = written;
    damaged.back() = static_cast<char>(damaged.back() ^ 0x55);
    writeWholeFile(file, damaged);
    const std::string third = runContext(nullptr);
    EXPECT_EQ(countOf(third, "is damaged and is not used: its data does not match its checksum."), 1u) << third;
    EXPECT_NE(third.find("Pipeline cache: 0 bytes read."), std::string::npos) << third;
    EXPECT_EQ(readWholeFile(file).substr(0, 4), "QTPC") << "the context's end writes a whole cache again";

    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (saved)
        setenv("XDG_CACHE_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

} // namespace quarrytide
