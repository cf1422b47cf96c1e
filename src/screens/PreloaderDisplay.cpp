#include "screens/PreloaderDisplay.h"

#include <sstream>
#include <utility>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/OwnedThreads.h"
#include "foundation/TestHold.h"
#include "foundation/Utilities.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiPainter.h"
#include "view/WorldDisplay.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
constexpr int preloaderBarWidth = 64;
constexpr int preloaderBarHeight = 4;
constexpr int preloaderIconHalf = 32;
} // namespace

void PreloaderDisplay::Loading::waitForThread() const
{
    if (threadStarted)
        threadEnded.wait(false);
}

PreloaderDisplay::PreloaderDisplay(
    std::function<void()> onFinished, std::vector<Task> tasks, std::chrono::steady_clock::time_point loadStart)
    : loading(std::make_shared<Loading>())
    , onFinished(std::move(onFinished))
    , loadStart(loadStart)
{
    loading->tasks = std::move(tasks);
}

PreloaderDisplay::~PreloaderDisplay() { loading->abandoned = true; }

int PreloaderDisplay::filledWidth(uint32_t progress, size_t count)
{
    if (count == 0)
        return preloaderBarWidth;
    return static_cast<int>(std::min<uint64_t>(progress, count) * preloaderBarWidth / count);
}

std::string PreloaderDisplay::makeReport(uint64_t vramBytes, double loadSeconds)
{
    std::ostringstream report;
    report << "Preloading complete.\n";
    report << "  VRAM usage:            " << formatDataSize(vramBytes) << '\n';
    report << "  Load time:             " << loadSeconds << "s\n";
    report << "  Blocks:                " << static_cast<int32_t>(blockRegistry.getTotalBlocks()) << '\n';
    report << "  Items:                 " << static_cast<int32_t>(itemRegistry.getTotalItems()) << '\n';
    report << "  Fluids:                " << static_cast<int32_t>(fluidRegistry.getTotalFluids()) << '\n';
    report << "  Construction recipes:  " << static_cast<int32_t>(itemRecipeRegistry.getTotalRecipies()) << '\n';
    report << "  Block atlas nodes:     " << static_cast<uint64_t>(blockRegistry.getAtlasNodes().size()) << '\n';
    report << "  Voxels in palette:     " << blockRegistry.getNumVoxels() << '\n';
    report << "  Macerator rules:       " << static_cast<int32_t>(maceratorRuleRegistry.getRuleCount()) << '\n';
    report << "  Smelting rules:        " << static_cast<int32_t>(smeltingRuleRegistry.getRuleCount()) << '\n';
    report << "  Fuel rules:            " << static_cast<int32_t>(fuelRuleRegistry.getRuleCount()) << '\n';
    report << "  World types:           " << static_cast<int32_t>(worldTypeRegistry.getTotalWorldTypes()) << '\n';
    return std::move(report).str();
}

namespace {
// The owner of the loader threads. Not the process's background threads, which a program that
// ends joins: it leaves a task in progress to the process's end. An orderly end waits for the
// thread (Loading::waitForThread) before what it reads goes, and the owner joins it at exit.
OwnedThreads& loaderThreads()
{
    static OwnedThreads threads;
    return threads;
}
} // namespace

// Loading starts with the first frame: the model tasks need the world display's layouts, which
// are made on the context that draws. The thread holds its own share of the task list and the
// counter, so the screen may go at any time; once abandoned, it starts no further task.
void PreloaderDisplay::startLoading(FrameLoop& frame)
{
    WorldDisplay::initStaticObjects(frame.context());
    threadStarted = true;
    loading->threadStarted = true;
    loaderThreads().reapFinished();
    const std::string failed = loaderThreads().start([loading = loading] {
        // A test that runs the client whole holds the first task here as a call that does not
        // return would (a slow disk, a driver): the hold ends only when its file goes, whatever
        // the program does meanwhile.
        static const TestHold held = holdWhileFileExists(loadingHoldFileVariable);
        static const std::atomic<bool> neverStopped { false };
        waitWhileHeld(held, neverStopped);
        for (const Task& task : loading->tasks) {
            if (loading->abandoned)
                break;
            task(loading->progress);
        }
        loading->threadEnded = true;
        loading->threadEnded.notify_all();
    });
    if (!failed.empty()) {
        // Nothing loads: the screen stays, and a quit finds no thread to wait for.
        Log::error(formatString("Failed to start the loading thread: $+", failed));
        loading->threadEnded = true;
    }
}

void PreloaderDisplay::draw(FrameLoop& frame)
{
    if (!threadStarted)
        startLoading(frame);
    // Read once, so the bar and the test for completion see the same count.
    const uint32_t progress = loading->progress.load();
    drawProgressFrame(frame, progress, loading->tasks.size());
    if (!finished && progress == loading->tasks.size())
        finish(frame);
}

void PreloaderDisplay::drawProgressFrame(FrameLoop& frame, uint32_t progress, size_t count, const std::string& line)
{
    frame.clearGui({ 0.0f, 0.0f, 0.0f, 1.0f });
    GuiPainter& painter = frame.beginGui();
    const int width = painter.getVirtualWidth();
    const int height = painter.getVirtualHeight();
    painter.drawMaterial(Material::internalGameIcon, width / 2 - preloaderIconHalf, height / 2 - preloaderIconHalf);
    const int barX = width / 2 - preloaderBarWidth / 2;
    const int barY = height * 3 / 4 - preloaderBarHeight / 2;
    painter.drawRect(barX, barY, preloaderBarWidth, preloaderBarHeight, Color::progressBackground);
    painter.drawRect(barX, barY, filledWidth(progress, count), preloaderBarHeight, Color::progressBar);
    if (!line.empty()) {
        const glm::ivec2 size = IGuiPainter::measureText(Font::generic, line, false);
        painter.drawText(
            Font::generic, width / 2 - size.x / 2, barY - 2 * size.y, line, false, IGuiPainter::opaqueWhite);
    }
    frame.endGui();
}

void PreloaderDisplay::finish(FrameLoop& frame)
{
    finished = true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    Log::info(makeReport(frame.context().getTotalVramUsage(), seconds));
    if (onFinished)
        onFinished();
}

} // namespace quarrytide
