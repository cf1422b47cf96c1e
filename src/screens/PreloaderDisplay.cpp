#include "screens/PreloaderDisplay.h"

#include <utility>

#include "foundation/Material.h"
#include "render/FrameLoop.h"
#include "render/GuiPainter.h"

namespace quarrytide {

std::atomic<uint32_t> PreloaderDisplay::progress { 0 };

namespace {
constexpr int barWidth = 64;
constexpr int barHeight = 4;
constexpr int iconSide = 64;
} // namespace

PreloaderDisplay::PreloaderDisplay(std::function<void()> onFinished, std::vector<Task> tasks)
    : onFinished(std::move(onFinished))
    , taskCount(tasks.size())
{
    progress = 0;
    if (tasks.empty())
        return;
    loader = std::thread([this, tasks = std::move(tasks)] {
        for (const Task& task : tasks) {
            if (stopping)
                return;
            task(progress);
        }
    });
}

PreloaderDisplay::~PreloaderDisplay()
{
    stopping = true;
    if (loader.joinable())
        loader.join();
}

void PreloaderDisplay::draw(FrameLoop& frame)
{
    frame.clearGui({ 0.0f, 0.0f, 0.0f, 1.0f });
    GuiPainter& painter = frame.beginGui();
    const int centreX = painter.getVirtualWidth() / 2;
    const int centreY = painter.getVirtualHeight() / 2;
    painter.drawMaterial(Material::internalGameIcon, centreX - iconSide / 2, centreY - iconSide);
    const int done = taskCount == 0
        ? barWidth
        : static_cast<int>(std::min<uint64_t>(progress.load(), taskCount) * barWidth / taskCount);
    painter.drawRect(centreX - barWidth / 2, centreY + 8, barWidth, barHeight, { 0.25f, 0.25f, 0.25f, 1.0f });
    painter.drawRect(centreX - barWidth / 2, centreY + 8, done, barHeight, GuiPainter::opaqueWhite);
    frame.endGui();
}

void PreloaderDisplay::update()
{
    if (finished || progress.load() < taskCount)
        return;
    finished = true;
    if (loader.joinable())
        loader.join();
    if (onFinished)
        onFinished();
}

}  // namespace quarrytide
