#include "screens/PreloaderDisplay.h"

#include <utility>

#include "foundation/Material.h"
#include "render/FrameLoop.h"
#include "render/GuiPainter.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

std::atomic<uint32_t> PreloaderDisplay::progress { 0 };

namespace {
constexpr int barWidth = 64;
constexpr int barHeight = 4;
constexpr int iconSide = 64;
} // namespace

PreloaderDisplay::PreloaderDisplay(std::function<void()> onFinished, std::vector<Task> tasks)
    : onFinished(std::move(onFinished))
    , tasks(std::move(tasks))
{
    progress = 0;
}

// Loading starts with the first frame: the model tasks need the world display's layouts, which
// are made on the context that draws.
void PreloaderDisplay::startLoading(GraphicsContext& context)
{
    threadStarted = true;
    WorldDisplay::initStaticObjects(context);
    if (tasks.empty())
        return;
    loader = std::thread([this] {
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
    if (!threadStarted)
        startLoading(frame.context());
    frame.clearGui({ 0.0f, 0.0f, 0.0f, 1.0f });
    GuiPainter& painter = frame.beginGui();
    const int centreX = painter.getVirtualWidth() / 2;
    const int centreY = painter.getVirtualHeight() / 2;
    painter.drawMaterial(Material::internalGameIcon, centreX - iconSide / 2, centreY - iconSide);
    const int done = tasks.empty()
        ? barWidth
        : static_cast<int>(std::min<uint64_t>(progress.load(), tasks.size()) * barWidth / tasks.size());
    painter.drawRect(centreX - barWidth / 2, centreY + 8, barWidth, barHeight, { 0.25f, 0.25f, 0.25f, 1.0f });
    painter.drawRect(centreX - barWidth / 2, centreY + 8, done, barHeight, GuiPainter::opaqueWhite);
    frame.endGui();
}

void PreloaderDisplay::update()
{
    if (finished || progress.load() < tasks.size())
        return;
    finished = true;
    if (loader.joinable())
        loader.join();
    if (onFinished)
        onFinished();
}

}  // namespace quarrytide
