// The map on Mesa's software driver with the validation layer on, in a single-player flat world
// run by the client's main loop: a worn paper map shows the ground around the player in the
// top-right corner of the HUD, and a map menu, shown as the world's overlay as the map panel
// shows it, pans with a pushed drag and places a pin whose name was typed.
#include <SDL2/SDL.h>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/ClientWindow.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "items/NavItem.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/WidgetsUnder.h"
#include "ui/MapMenu.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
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
    collectWidgetsUnder<T, Item*>(widget, found);
}

class MapGpu : public LocalWorldFixture, protected ClientWindow {
protected:
    void SetUp() override
    {
        writeSolidImage(assets.path() / "images" / "spawnPoint.png", { 8, 8 }, spawnMarkRgba);
        ASSERT_NO_FATAL_FAILURE(openWindow({ 1280, 720 }));
        loadSkyAndFont({ &Material::spawnPoint });
        useNearView();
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
        ASSERT_TRUE(runUntil([&] { return player->onGround; })) << "the player never landed";
    }
    void TearDown() override
    {
        if (ground)
            ground->averageColor = savedGroundColour;
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        player.reset();
        display.reset();
        closeWindow();
    }

    bool runUntil(const std::function<bool()>& condition) { return user->passUntil(condition, hangGuard); }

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
    std::shared_ptr<WorldDisplay> display;
    std::shared_ptr<Player> player;
    Block* ground = nullptr;
    glm::vec4 savedGroundColour { 0.0f };
    Item* paperMap = nullptr;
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
    // The HUD's hotbar column (210 GUI pixels) does not fit 720 window pixels at 4, so the GUI is
    // drawn at 3: 426 x 240 GUI pixels.
    const int scale = display->getScale();
    EXPECT_EQ(scale, 3);
    EXPECT_EQ(corner, glm::ivec2(1280 / scale - 5 - 64, 5));
    EXPECT_EQ(views[0]->getCurrentSize(), glm::ivec2(64, 64));

    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const RGBABytes groundPixel = guiPixelOf(*shot, corner + glm::ivec2(6, 50), scale);
    EXPECT_TRUE(showsBytes(
        groundPixel, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << int(groundPixel.r) << " " << int(groundPixel.g) << " " << int(groundPixel.b);
    // Spawn lies at the middle of its 8 x 8 mark, which is drawn over the player's.
    const glm::ivec3 origin = views[0]->origin;
    const glm::ivec2 spawnMark { -origin.x - 4, 64 - 1 + origin.y + 4 - 8 };
    ASSERT_GE(spawnMark.x, 0);
    ASSERT_LT(spawnMark.x, 56);
    const RGBABytes mark = guiPixelOf(*shot, corner + spawnMark + glm::ivec2(4, 4), scale);
    EXPECT_TRUE(showsBytes(mark, 255, 0, 0)) << int(mark.r) << " " << int(mark.g) << " " << int(mark.b);
    const RGBABytes outside = guiPixelOf(*shot, corner + glm::ivec2(-3, 30), scale);
    EXPECT_FALSE(
        showsBytes(outside, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << "the map ends at its left edge";
}

TEST_F(MapGpu, AMapMenuScreenPansWithADragAndPlacesATypedPin)
{
    std::vector<std::pair<std::string, glm::ivec2>> placed;
    std::vector<Player::MapPin> pins;
    auto* const menu
        = new MapMenu([] {}, *display->getWorld(), *display->getPlayer(), IEquipment::MapLevel::Paper, pins,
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

    user->dragInOnePass(middle, middle + glm::ivec2(-10, 6));
    EXPECT_EQ(view.origin, start + glm::ivec3(10, 6, 0)) << "dragged left and down";

    std::vector<IconToggle<MapTool*>*> tools;
    findWidgets(menu, tools);
    ASSERT_EQ(tools.size(), 2u);
    const glm::ivec2 pinTool = tools[1]->getAbsPos() + tools[1]->getCurrentSize() / 2;
    user->clickInOnePass(pinTool);
    ASSERT_EQ(menu->getCurrentTool(), &MapPinTool::instance);

    const glm::ivec2 spot = view.getAbsPos() + glm::ivec2(20, 30);
    user->clickInOnePass(spot);
    ASSERT_NE(Widget::popup, nullptr) << "the pin's name popup";
    const glm::ivec2 column { view.origin.x + 20, view.origin.y + view.getCurrentSize().y - 1 - 30 };
    user->deliver({ ScreenUser::text("home"), ScreenUser::key(SDL_KEYDOWN, SDLK_RETURN) });
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].first, "home");
    EXPECT_EQ(placed[0].second, column);

    // The map's column images reach the screen: a column of ground beside the tool box.
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const RGBABytes groundPixel
        = guiPixelOf(*shot, view.getAbsPos() + glm::ivec2(3, view.getCurrentSize().y - 4), display->getScale());
    EXPECT_TRUE(showsBytes(
        groundPixel, shadedGround(groundColour.r), shadedGround(groundColour.g), shadedGround(groundColour.b)))
        << int(groundPixel.r) << " " << int(groundPixel.g) << " " << int(groundPixel.b);
}

} // namespace
} // namespace localWorldTest

} // namespace quarrytide
