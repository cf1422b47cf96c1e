// The map on Mesa's software driver with the validation layer on, in a single-player flat world
// run by the client's main loop: a worn paper map shows the ground around the player in the
// top-right corner of the HUD, and a map menu, shown as the world's overlay as the map panel
// shows it, pans with a pushed drag and places a pin whose name was typed.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Running.h"
#include "items/NavItem.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "ui/Builder.h"
#include "ui/MapMenu.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

// The ground's map colour in this test, and the spawn mark's solid colour.
constexpr glm::vec4 groundColour { 0.2f, 0.8f, 0.4f, 1.0f };
constexpr uint32_t spawnMarkRgba = 0xFF0000FF;

// Every widget of class T under the widget, through layouts, the HUD's equipment builders and
// the shown page of tab lists.
template <typename T> void findWidgets(Widget* widget, std::vector<T*>& found)
{
    if (!widget)
        return;
    if (auto* const match = dynamic_cast<T*>(widget))
        found.push_back(match);
    if (auto* const layout = dynamic_cast<Layout*>(widget))
        for (const Layout::Child& child : layout->getChildren())
            findWidgets(child.widget, found);
    if (auto* const worn = dynamic_cast<Builder<Item*>*>(widget))
        findWidgets(worn->getChild(), found);
    if (auto* const tabs = dynamic_cast<TabList*>(widget))
        findWidgets(tabs->getCurrentPage().content, found);
}

void pushMouse(uint32_t type, glm::ivec2 gui)
{
    SDL_Event event {};
    event.type = type;
    const glm::ivec2 window = gui * 4 + 2;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = window.x;
        event.motion.y = window.y;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = window.x;
        event.button.y = window.y;
    }
    SDL_PushEvent(&event);
}

class MapGpu : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        writeSolidImage(assets.path() / "images" / "spawnPoint.png", { 8, 8 }, spawnMarkRgba);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        SDL_SetWindowSize(context->getWindow(), 1280, 720);
        context->onResized();
        frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            Cubemap::sky.load(*context, progress);
            Cubemap::sunmap.load(*context, progress);
            loadMaterial(*context, Material::spawnPoint, progress);
            Font::generic.glyphs.clear();
            Font::generic.load(*context, "generic", progress);
            context->runAllPostedClosures();
        }
        savedResolution = settings.framebufferResolution;
        settings.framebufferResolution = 25;
        settings.horizontalViewDistance = 2;
        settings.verticalViewDistance = 2;
        ground = blockRegistry.getBlockByName("main:testStone");
        ASSERT_NE(ground, nullptr);
        savedGroundColour = ground->averageColor;
        ground->averageColor = groundColour;
        paperMap = &kindsOnce::registerItemOnce(
            std::make_unique<NavItem>("main:paperMap", "Paper Map", Material::paperMap, IEquipment::MapLevel::Paper));
        createWorld();
        handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
        player = display->getPlayer();
        loop = std::make_unique<ClientMainLoop>(*frames);
        ASSERT_TRUE(runUntil([&] { return player->onGround; })) << "the player never landed";
    }
    void TearDown() override
    {
        if (ground)
            ground->averageColor = savedGroundColour;
        settings.framebufferResolution = savedResolution;
        settings.horizontalViewDistance = 16;
        settings.verticalViewDistance = 16;
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        player.reset();
        display.reset();
        loop.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        running = true;
        Cubemap::sky.view.reset();
        Cubemap::sky.image.reset();
        Cubemap::sunmap.view.reset();
        Cubemap::sunmap.image.reset();
        frames.reset();
        releaseRenderAssets();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            loop->runPass();
            if (condition())
                return true;
        }
        return false;
    }

    // Whether every column of the view has its image.
    static bool allColumnsBuilt(const MapView& view)
    {
        if (view.getColumns().empty())
            return false;
        for (const MapView::MapChunkHandle& column : view.getColumns())
            if (!column.material)
                return false;
        return true;
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::unique_ptr<ClientMainLoop> loop;
    std::shared_ptr<WorldDisplay> display;
    std::shared_ptr<Player> player;
    Block* ground = nullptr;
    glm::vec4 savedGroundColour { 0.0f };
    Item* paperMap = nullptr;
    int32_t savedResolution = 100;
};

// The ground one level below the feet is level 9 of the 20 shown: shade 0.2 + 0.8 * 9 / 19.
uint8_t shadedGround(float channel) { return static_cast<uint8_t>(channel * (0.2f + 0.8f * 9.0f / 19.0f) * 255.0f); }

bool showsBytes(RGBABytes pixel, uint8_t r, uint8_t g, uint8_t b)
{
    const auto close = [](uint8_t shown, uint8_t wanted) { return std::abs(int(shown) - int(wanted)) <= 12; };
    return close(pixel.r, r) && close(pixel.g, g) && close(pixel.b, b);
}

TEST_F(MapGpu, AWornPaperMapShowsTheShadedGroundAroundThePlayerInTheTopRightCorner)
{
    player->setStackInSlot(Player::firstEquipmentSlot + 1, ItemStack(*paperMap, 1));
    std::vector<MapView*> views;
    ASSERT_TRUE(runUntil([&] {
        views.clear();
        for (const std::unique_ptr<Widget>& hud : display->getHudWidgets())
            findWidgets(hud.get(), views);
        return views.size() == 1 && allColumnsBuilt(*views[0]);
    })) << "no corner map with every column built";
    const glm::ivec2 corner = views[0]->getAbsPos();
    EXPECT_EQ(corner, glm::ivec2(320 - 5 - 64, 5));
    EXPECT_EQ(views[0]->getCurrentSize(), glm::ivec2(64, 64));

    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const RGBABytes groundPixel = guiPixelOf(*shot, corner + glm::ivec2(6, 50));
    EXPECT_TRUE(showsBytes(
        groundPixel, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << int(groundPixel.r) << " " << int(groundPixel.g) << " " << int(groundPixel.b);
    // Spawn lies at the middle of its 8 x 8 mark, which is drawn over the player's.
    const glm::ivec3 origin = views[0]->origin;
    const glm::ivec2 spawnMark { -origin.x - 4, 64 - 1 + origin.y + 4 - 8 };
    ASSERT_GE(spawnMark.x, 0);
    ASSERT_LT(spawnMark.x, 56);
    const RGBABytes mark = guiPixelOf(*shot, corner + spawnMark + glm::ivec2(4, 4));
    EXPECT_TRUE(showsBytes(mark, 255, 0, 0)) << int(mark.r) << " " << int(mark.g) << " " << int(mark.b);
    const RGBABytes outside = guiPixelOf(*shot, corner + glm::ivec2(-3, 30));
    EXPECT_FALSE(
        showsBytes(outside, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << "the map ends at its left edge";
}

TEST_F(MapGpu, AMapMenuScreenPansWithADragAndPlacesATypedPin)
{
    std::vector<std::pair<std::string, glm::ivec2>> placed;
    std::vector<Player::MapPin> pins;
    auto* const menu = new MapMenu([] {}, *display, IEquipment::MapLevel::Paper, pins,
        [&](const std::string& name, glm::ivec2 at) {
            placed.push_back({ name, at });
        },
        [](uint32_t, bool) {}, [](uint32_t) {});
    display->setOverlayWidget(menu);
    std::vector<MapView*> views;
    findWidgets(menu, views);
    ASSERT_EQ(views.size(), 1u);
    MapView& view = *views[0];
    ASSERT_TRUE(runUntil([&] { return allColumnsBuilt(view); })) << "the map's columns were never built";
    const glm::ivec3 start = view.origin;
    const glm::ivec2 middle = view.getAbsPos() + view.getCurrentSize() / 2;

    pushMouse(SDL_MOUSEMOTION, middle);
    pushMouse(SDL_MOUSEBUTTONDOWN, middle);
    pushMouse(SDL_MOUSEMOTION, middle + glm::ivec2(-10, 6));
    pushMouse(SDL_MOUSEBUTTONUP, middle + glm::ivec2(-10, 6));
    loop->runPass();
    EXPECT_EQ(view.origin, start + glm::ivec3(10, 6, 0)) << "dragged left and down";

    std::vector<IconToggle<MapTool*>*> tools;
    findWidgets(menu, tools);
    ASSERT_EQ(tools.size(), 2u);
    const glm::ivec2 pinTool = tools[1]->getAbsPos() + tools[1]->getCurrentSize() / 2;
    pushMouse(SDL_MOUSEMOTION, pinTool);
    pushMouse(SDL_MOUSEBUTTONDOWN, pinTool);
    pushMouse(SDL_MOUSEBUTTONUP, pinTool);
    loop->runPass();
    ASSERT_EQ(menu->getCurrentTool(), &MapPinTool::instance);

    const glm::ivec2 spot = view.getAbsPos() + glm::ivec2(20, 30);
    pushMouse(SDL_MOUSEMOTION, spot);
    pushMouse(SDL_MOUSEBUTTONDOWN, spot);
    pushMouse(SDL_MOUSEBUTTONUP, spot);
    loop->runPass();
    ASSERT_NE(Widget::popup, nullptr) << "the pin's name popup";
    const glm::ivec2 column { view.origin.x + 20, view.origin.y + view.getCurrentSize().y - 1 - 30 };
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "home", sizeof(text.text.text));
    SDL_PushEvent(&text);
    SDL_Event enter {};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.sym = SDLK_RETURN;
    enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
    SDL_PushEvent(&enter);
    loop->runPass();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].first, "home");
    EXPECT_EQ(placed[0].second, column);

    // The map's column images reach the screen: a column of ground beside the tool box.
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const RGBABytes groundPixel = guiPixelOf(*shot, view.getAbsPos() + glm::ivec2(3, view.getCurrentSize().y - 4));
    EXPECT_TRUE(showsBytes(
        groundPixel, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << int(groundPixel.r) << " " << int(groundPixel.g) << " " << int(groundPixel.b);
}

} // namespace
} // namespace localWorldTest

} // namespace quarrytide
