#include "support/Screenshots.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "render/FrameLoop.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace quarrytide {

std::optional<Bitmap> drawAndShoot(FrameLoop& frames)
{
    const TempDir work;
    const ScopedWorkingDirectory inWork(work.path());
    frames.requestScreenshot();
    CaptureStdout quiet;
    // The picture is written once the copy's slot comes round again, which a loaded host may reach
    // a frame or more later: frames are drawn until the file reads whole.
    std::optional<Bitmap> shot;
    for (int frame = 0, attempts = 0; !shot && attempts < 1000; ++attempts) {
        frame += drawFrame(frames) ? 1 : 0;
        if (frame >= 3 && std::filesystem::is_directory("screenshots"))
            for (const auto& entry : std::filesystem::directory_iterator("screenshots"))
                if (!shot)
                    shot = Bitmap::fromFile(entry.path().string());
    }
    quiet.finish();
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
