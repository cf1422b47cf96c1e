#include "screens/PreloaderDisplay.h"

#include <utility>

#include "foundation/Material.h"
#include "render/GraphicsContext.h"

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

void PreloaderDisplay::draw(GraphicsContext& context)
{
    context.clearGui({ 0.0f, 0.0f, 0.0f, 1.0f });
    context.beginGui();
    const int centreX = context.getVirtualWidth() / 2;
    const int centreY = context.getVirtualHeight() / 2;
    GraphicsContext::color = { 1.0f, 1.0f, 1.0f, 1.0f };
    context.drawMaterial(Material::internalGameIcon, centreX - iconSide / 2, centreY - iconSide);
    const int done = taskCount == 0
        ? barWidth
        : static_cast<int>(std::min<uint64_t>(progress.load(), taskCount) * barWidth / taskCount);
    GraphicsContext::color = { 0.25f, 0.25f, 0.25f, 1.0f };
    context.drawRect(centreX - barWidth / 2, centreY + 8, barWidth, barHeight);
    GraphicsContext::color = { 1.0f, 1.0f, 1.0f, 1.0f };
    context.drawRect(centreX - barWidth / 2, centreY + 8, done, barHeight);
    context.endGui();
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
