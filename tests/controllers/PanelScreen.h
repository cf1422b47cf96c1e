#pragma once
// A real frame for a player's open panel: SDL's video, the test assets, a graphics context with
// the validation layer, the frame loop and the generic font, and a widget screen on the display
// stack that shows the panel in a ControllerView. Clicks go through the screen as the main loop
// hands SDL events on, at the scale the screen chose for the window.

#include <SDL2/SDL.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "screens/WidgetDisplay.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"
#include "ui/MachineStatusWidgets.h"

namespace quarrytide {

namespace panelTest {

class PanelScreen {
public:
    // Starts the frame; ok() tells whether it did. The player's panel must be open.
    explicit PanelScreen(std::shared_ptr<Player> player)
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        videoStarted = true;
        assets = std::make_unique<TestAssets>();
        context = GraphicsContext::create(ValidationLayers::On);
        if (!context)
            return;
        frames = std::make_unique<FrameLoop>(*context);
        loadTestFont(*context);
        Display::navPush<WidgetDisplay>();
        shown = static_cast<WidgetDisplay*>(Display::getCurrent().get());
        shown->setWidget(new ControllerView(std::move(player)));
    }
    ~PanelScreen()
    {
        if (shown)
            Display::navStack.pop();
        // The frames finish on the device first: a drawn material stays in use until then.
        frames.reset();
        for (Material* material : loaded)
            material->clear();
        Font::generic.sheet.clear();
        context.reset();
        assets.reset();
        if (videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    PanelScreen(const PanelScreen&) = delete;
    PanelScreen& operator=(const PanelScreen&) = delete;

    bool ok() const { return shown != nullptr; }
    WidgetDisplay& screen() { return *shown; }
    Widget& root() { return *shown->getWidget(); }
    // Draws frames until a screenshot is written; the picture.
    std::optional<Bitmap> shoot() { return drawAndShoot(*frames); }
    // Puts the picture up as the material, as the loading screen loads the assets' file of that
    // name; the material is let go with the screen.
    void loadPicture(Material& material, const Bitmap& picture)
    {
        ASSERT_NE(picture.writeToPNG((assets->path() / "images" / (std::string(material.name) + ".png")).string()), 0);
        std::atomic<uint32_t> uploads { 0 };
        loadMaterial(*context, material, uploads);
        context->runAllPostedClosures();
        ASSERT_EQ(uploads.load(), 1u);
        loaded.push_back(&material);
    }
    // Pops the screen, which closes the panel.
    void close()
    {
        if (shown)
            Display::navStack.pop();
        shown = nullptr;
    }

    // A press and release at the virtual point.
    void clickAt(glm::ivec2 at)
    {
        const int scale = shown->getScale();
        SDL_Event motion = mouseMotion(at.x * scale + scale / 2, at.y * scale + scale / 2);
        shown->onEvent(motion);
        SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
        shown->onEvent(press);
        SDL_Event release = mouseButton(SDL_MOUSEBUTTONUP, leftButton);
        shown->onEvent(release);
    }
    void click(Widget& widget) { clickAt(widget.getAbsPos() + widget.getCurrentSize() / 2); }

    // The colour of a shot at the virtual pixel of the scale the screen last drew at.
    RGBABytes colourAt(const Bitmap& shot, glm::ivec2 pixel) const
    {
        const int scale = shown->getScale();
        return shot.getColor(
            { static_cast<uint32_t>(pixel.x * scale + scale / 2), static_cast<uint32_t>(pixel.y * scale + scale / 2) });
    }

private:
    bool videoStarted = false;
    std::unique_ptr<TestAssets> assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    WidgetDisplay* shown = nullptr;
    std::vector<Material*> loaded;
};

} // namespace panelTest

} // namespace quarrytide
