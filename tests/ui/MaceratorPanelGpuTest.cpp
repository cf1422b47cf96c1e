// A macerator's panel in a real frame on Mesa's software driver with the validation layer on: the
// client's copy of the panel receives the state pushes of a macerator at work, and between frames
// its progress bar fills and its energy gauge drains on screen. The last frame is kept as
// "macerator-panel.png" in the directory that QUARRYTIDE_TEST_SHOTS names, when it is set.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "controllers/PanelFixture.h"
#include "foundation/Bitmap.h"
#include "machines/MMacerator.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "screens/WidgetDisplay.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

namespace {
template <typename W> W* findWidget(Widget* root)
{
    std::vector<Widget*> pending { root };
    while (!pending.empty()) {
        Widget* widget = pending.back();
        pending.pop_back();
        if (auto* const found = dynamic_cast<W*>(widget))
            return found;
        if (auto* const layout = dynamic_cast<Layout*>(widget))
            for (const auto& child : layout->getChildren())
                pending.push_back(child.widget);
        if (auto* const tabs = dynamic_cast<TabList*>(widget))
            pending.push_back(tabs->getCurrentPage().content);
    }
    return nullptr;
}

// The screenshot's pixels over a widget (4 screen pixels per GUI pixel), as one list.
std::vector<RGBABytes> pixelsOver(const Bitmap& shot, Widget& widget)
{
    std::vector<RGBABytes> pixels;
    const glm::ivec2 at = widget.getAbsPos();
    const glm::ivec2 size = widget.getCurrentSize();
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            pixels.push_back(
                shot.getColor({ static_cast<uint32_t>((at.x + x) * 4 + 2), static_cast<uint32_t>((at.y + y) * 4 + 2) }));
    return pixels;
}

size_t differing(const std::vector<RGBABytes>& a, const std::vector<RGBABytes>& b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += a[i] == b[i] ? 0 : 1;
    return count;
}
} // namespace

class MaceratorPanelGpu : public WidgetTestBase { };

TEST_F(MaceratorPanelGpu, TheProgressBarAndEnergyGaugeFollowAWorkingMacerator)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            Font::generic.glyphs.clear();
            Font::generic.load(*context, "generic", progress);
        }
        // The progress bar's picture: the empty bar (dark) above the full one (green).
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 10; ++x)
                pixels.insert(pixels.end(), { 0, static_cast<uint8_t>(y < 8 ? 40 : 255), 0, 255 });
        std::filesystem::create_directories(assets.path() / "images");
        ASSERT_NE(Bitmap({ 10, 16 }, pixels.data()).writeToPNG((assets.path() / "images" / "progress.png").string()), 0);
        loadMaterial(*context, Material::progress, progress);
        Display::navPush<WidgetDisplay>();
        auto& screen = static_cast<WidgetDisplay&>(*Display::getCurrent());
        // One frame uploads the bar's picture before anything draws it.
        ASSERT_TRUE(drawAndShoot(*frames));

        // The client's copy: opened by name, with no machine; the pushes come as the server's.
        panelTest::LoopbackWorld world;
        world.local = false;
        const std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
        controllerRegistry.registerAllControllers();
        player->connectController("main:ItemProcessorController:main:macerator");
        auto* const panel = dynamic_cast<ItemProcessorController<MMacerator>*>(player->getController());
        ASSERT_NE(panel, nullptr);
        screen.setWidget(new ControllerView(player));
        const auto push = [&](int32_t done, int32_t energy) {
            const std::vector<uint8_t> arguments = serialize(done, energy, MItemProcessor::ChannelTable {});
            panel->dispatch(1, "main:ItemProcessorController:updateProcessorState", arguments.data(), arguments.size());
        };

        // Full of energy, not started; then halfway with energy spent; then nearly done.
        push(0, 10000);
        const std::optional<Bitmap> idle = drawAndShoot(*frames);
        ASSERT_TRUE(idle);
        auto* const bar = findWidget<ProgressIndicator<int>>(screen.getWidget());
        auto* const gauge = findWidget<BatteryView>(screen.getWidget());
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(gauge, nullptr);
        push(150, 6000);
        const std::optional<Bitmap> working = drawAndShoot(*frames);
        ASSERT_TRUE(working);
        push(290, 2000);
        const std::optional<Bitmap> later = drawAndShoot(*frames);
        ASSERT_TRUE(later);

        // Each push changes what both widgets show.
        EXPECT_GT(differing(pixelsOver(*idle, *bar), pixelsOver(*working, *bar)), 0u);
        EXPECT_GT(differing(pixelsOver(*working, *bar), pixelsOver(*later, *bar)), 0u);
        EXPECT_GT(differing(pixelsOver(*idle, *gauge), pixelsOver(*working, *gauge)), 0u);
        EXPECT_GT(differing(pixelsOver(*working, *gauge), pixelsOver(*later, *gauge)), 0u);
        // The same state draws the same pixels.
        push(290, 2000);
        const std::optional<Bitmap> again = drawAndShoot(*frames);
        ASSERT_TRUE(again);
        EXPECT_EQ(differing(pixelsOver(*later, *bar), pixelsOver(*again, *bar)), 0u);
        if (const char* shots = std::getenv("QUARRYTIDE_TEST_SHOTS"))
            EXPECT_NE(later->writeToPNG(std::string(shots) + "/macerator-panel.png"), 0);

        Display::navStack.pop();
        EXPECT_EQ(player->getController(), nullptr);
        frames.reset();
        Font::generic.sheet.clear();
        Material::progress.clear();
        context.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
