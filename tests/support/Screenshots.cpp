#include "support/Screenshots.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "render/FrameLoop.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"

namespace quarrytide {

namespace {
// The screenshot's file, once one is in the folder.
std::optional<std::filesystem::path> writtenShot()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry("screenshots", error), end; !error && entry != end;
         entry.increment(error))
        return entry->path();
    return std::nullopt;
}
} // namespace

bool drawOneFrame(FrameLoop& frames)
{
    const bool drawn = waitUntil([&] { return drawFrame(frames); });
    EXPECT_TRUE(drawn) << "no frame was drawn";
    return drawn;
}

bool drawFramesUntil(FrameLoop& frames, const std::function<bool()>& condition)
{
    return waitUntil([&] {
        drawFrame(frames);
        return condition();
    });
}

std::optional<Bitmap> drawAndShoot(FrameLoop& frames)
{
    const TempDir work;
    const ScopedWorkingDirectory inWork(work.path());
    frames.requestScreenshot();
    CaptureStdout quiet;
    // The frame loop writes the file when the copy's slot comes round again, and then draws that
    // frame on: the frames drawn are the ones a person's screenshot takes. A slot the GPU still
    // works on is skipped for as long as it takes, and frames are drawn until the file reads whole.
    std::optional<Bitmap> shot;
    const bool written = waitUntil([&] {
        const bool drawn = drawFrame(frames);
        const std::optional<std::filesystem::path> file = writtenShot();
        if (file && !shot)
            shot = Bitmap::fromFile(file->string());
        return shot && drawn;
    });
    quiet.finish();
    EXPECT_TRUE(written) << "no screenshot was written";
    return shot;
}

RGBABytes guiPixelOf(const Bitmap& shot, glm::ivec2 gui, int scale)
{
    const glm::ivec2 window = gui * scale + scale / 2;
    if (window.x < 0 || window.y < 0 || window.x >= int(shot.getSize().x) || window.y >= int(shot.getSize().y)) {
        ADD_FAILURE() << "outside the screenshot: " << gui.x << ", " << gui.y;
        return {};
    }
    return shot.getColor(glm::uvec2(window));
}

} // namespace quarrytide
