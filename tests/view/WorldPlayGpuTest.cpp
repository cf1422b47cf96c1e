// Playing a single-player world through the client's main loop on Mesa's software driver with the
// validation layer on: a Space tap shorter than a frame jumps, a view distance raised while playing
// is loaded, a held W walks the player, the frame shows the hotbar down the left edge and
// the crosshair at the centre, Escape draws the pause menu, and "Save and quit" goes through the
// shutdown screen, after which the world file holds the moved player.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientWindow.h"
#include "controllers/ControllerRegistry.h"
#include "entities/ItemEntity.h"
#include "foundation/Bitmap.h"
#include "foundation/Color.h"
#include "items/Item.h"
#include "render/RecordingGuiPainter.h"
#include "render/VkCore.h"
#include "screens/ShutdownDisplay.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "ui/Button.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "view/ChunkWindow.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorldFixture.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

// The screen the shutdown screen returns to.
class MenuStandIn : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};

// Depth first, children in order.
void collectButtons(Widget* widget, std::vector<Button*>& out)
{
    if (auto* const button = dynamic_cast<Button*>(widget))
        out.push_back(button);
    if (auto* const layout = dynamic_cast<Layout*>(widget))
        for (const Layout::Child& child : layout->getChildren())
            collectButtons(child.widget, out);
}

// Whether the pixel shows the colour, which the swapchain stores sRGB-encoded.
bool near(RGBABytes pixel, glm::vec4 colour)
{
    const auto encode = [](float linear) {
        return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    };
    const auto close
        = [&encode](uint8_t channel, float wanted) { return std::abs(channel - encode(wanted) * 255.0f) <= 12.0f; };
    return close(pixel.r, colour.r) && close(pixel.g, colour.g) && close(pixel.b, colour.b);
}

// The window pixel at the middle of a GUI pixel of the top screen's scale, black outside the
// picture.
RGBABytes pixel(const Bitmap& shot, glm::ivec2 gui)
{
    const int scale = ScreenUser::guiScale();
    const glm::ivec2 window = gui * scale + scale / 2;
    if (window.x < 0 || window.y < 0 || window.x >= int(shot.getSize().x) || window.y >= int(shot.getSize().y)) {
        ADD_FAILURE() << "outside the screenshot: " << gui.x << ", " << gui.y;
        return {};
    }
    return shot.getColor(glm::uvec2(window));
}

// Whether the world display's overlays, drawn into a window of the given size, draw the left debug
// text, which opens with the player's position.
bool debugTextDrawn(WorldDisplay& display, glm::ivec2 window)
{
    RecordingGuiPainter painter(window, ScreenUser::guiScale());
    display.drawOverlays(painter);
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text.rfind("Player position", 0) == 0)
            return true;
    return false;
}

class WorldPlayGpu : public LocalWorldFixture, protected ClientWindow {
protected:
    void SetUp() override
    {
        writeSolidImage(assets.path() / "images" / "crosshair.png", { 4, 4 }, 0xFF00FFFF);
        ASSERT_NO_FATAL_FAILURE(openWindow({ 1280, 720 }));
        loadSkyAndFont({ &Material::crosshair });
        // Few chunks to load and to purge, so the shutdown screen is quick even on a busy machine.
        useNearView();
        createWorld();
        Display::navPush<MenuStandIn>();
    }
    void TearDown() override { closeWindow(); }

    // Main-loop passes until the condition holds, at most limit long.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = hangGuard)
    {
        return user->passUntil(condition, limit);
    }
    // Main-loop passes until the menu the shutdown screen returns to is on top.
    bool runUntilBackAtTheMenu()
    {
        return runUntil([] { return std::dynamic_pointer_cast<MenuStandIn>(Display::getCurrent()) != nullptr; },
            std::chrono::seconds(90));
    }
    void pushKey(uint32_t type, SDL_Keycode key) { user->push(ScreenUser::key(type, key)); }

    TestAssets assets;
};

TEST_F(WorldPlayGpu, HeldWWalksThePauseMenuIsDrawnAndSaveAndQuitKeepsTheMovedPlayer)
{
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    // Held only while the world runs: a player keeps the chunks of its view loaded.
    std::shared_ptr<Player> player = display->getPlayer();
    ASSERT_TRUE(runUntil([&] { return player->onGround; })) << "the player never landed";

    // A Space tap whose press and release come between two frames, so that one pass handles both
    // before its ticks, still jumps, and leaves nothing held.
    const double ground = player->position.z;
    user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_SPACE), ScreenUser::key(SDL_KEYUP, SDLK_SPACE) });
    ASSERT_TRUE(runUntil([&] { return player->position.z > ground + 0.5; }, std::chrono::seconds(60)))
        << "a tap of Space did not jump";
    EXPECT_EQ(player->controlFlags & (Player::jump | Player::thrust), 0u);
    ASSERT_TRUE(runUntil([&] { return player->onGround; })) << "the player never landed after the jump";

    // A view distance raised in the settings while the world runs is loaded, not only drawn: the
    // window follows the player's wider box and links every chunk of it.
    settings.horizontalViewDistance = 3;
    const ChunkWindow& window = display->getChunkWindow();
    const auto wholeBoxLinked = [&] {
        const BoundingBox<int> box = player->getViewBox();
        const glm::ivec3 chunks = (box.max - box.min) / 16;
        return player->getHorizontalViewDistance() == 3 && window.getViewBox() == box && !window.areBoxRequestsPending()
            && window.getLoadingChunks().empty()
            && window.getEncodedChunks().size() == size_t(chunks.x) * size_t(chunks.y) * size_t(chunks.z);
    };
    ASSERT_TRUE(runUntil(wholeBoxLinked, std::chrono::minutes(3))) << "the wider box was never loaded";
    EXPECT_EQ(window.getViewBox().max.x - window.getViewBox().min.x, 7 * 16);

    const glm::dvec3 start = player->position;
    pushKey(SDL_KEYDOWN, SDLK_w);
    user->runFor(std::chrono::milliseconds(700));
    pushKey(SDL_KEYUP, SDLK_w);
    user->runFor(std::chrono::milliseconds(200));
    const glm::dvec3 moved = player->position;
    EXPECT_GT(glm::length(glm::dvec2(moved - start)), 0.5) << "W did not walk the player";
    EXPECT_EQ(player->controlFlags & Player::forward, 0u);

    // The hotbar cells (12 x 12 GUI pixels, 4 from the left of each 20 x 21 cell) down the left
    // edge, centred, slot 5 marked; the crosshair at the centre.
    user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_6), ScreenUser::key(SDL_KEYUP, SDLK_6) });
    ASSERT_EQ(player->getSelectedSlot(), 5);
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    // The hotbar column (210 GUI pixels) does not fit 720 window pixels at 4: the GUI is at 3.
    ASSERT_EQ(ScreenUser::guiScale(), 3);
    const glm::ivec2 gui = glm::ivec2(shot->getSize()) / 3;
    const int hotbarTop = (gui.y - 210) / 2;
    const RGBABytes selected = pixel(*shot, { 8, hotbarTop + 5 * 21 + 12 });
    EXPECT_TRUE(near(selected, Color::selection))
        << int(selected.r) << " " << int(selected.g) << " " << int(selected.b);
    const RGBABytes other = pixel(*shot, { 8, hotbarTop + 4 * 21 + 12 });
    EXPECT_TRUE(near(other, Color::widgetBackground)) << int(other.r) << " " << int(other.g) << " " << int(other.b);
    const RGBABytes beside = pixel(*shot, { 30, hotbarTop + 4 * 21 + 12 });
    EXPECT_FALSE(near(beside, Color::widgetBackground)) << "the column is one cell wide";
    const RGBABytes centre = pixel(*shot, gui / 2);
    EXPECT_TRUE(near(centre, { 1.0f, 0.0f, 1.0f, 1.0f }))
        << int(centre.r) << " " << int(centre.g) << " " << int(centre.b);

    // Escape: the menu is installed and drawn with the next frame.
    user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_ESCAPE), ScreenUser::key(SDL_KEYUP, SDLK_ESCAPE) });
    ASSERT_TRUE(display->isWidgetSet());
    EXPECT_EQ(player->controlFlags, 0u);
    const std::optional<Bitmap> menuShot = drawAndShoot(*frames);
    ASSERT_TRUE(menuShot);
    std::vector<Button*> buttons;
    collectButtons(display->getWidget(), buttons);
    ASSERT_GE(buttons.size(), 2u);
    Button* const quit = buttons.back();
    const glm::ivec2 quitCentre = quit->getAbsPos() + quit->getCurrentSize() / 2;
    ASSERT_GT(quit->getCurrentSize().x, 0);
    const RGBABytes face = pixel(*menuShot, quit->getAbsPos() + glm::ivec2(1, 1));
    EXPECT_TRUE(near(face, Color::back)) << int(face.r) << " " << int(face.g) << " " << int(face.b);

    // Only the screen stack holds the world display from here, as in the client: it goes with
    // the event that replaces it.
    player.reset();
    display.reset();
    CaptureStdout log;
    user->clickInOnePass(quitCentre);
    // On a busy machine one pass can run all the fixed updates the shutdown needs; the menu is
    // only reached through the shutdown screen, which replaces the world display once the frames
    // still on the device are drawn.
    const auto* const leaving = dynamic_cast<WorldDisplay*>(Display::getCurrent().get());
    const bool shuttingDown = (leaving && leaving->isLeaving())
        || std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent()) != nullptr
        || std::dynamic_pointer_cast<MenuStandIn>(Display::getCurrent()) != nullptr;
    const bool finished = runUntilBackAtTheMenu();
    const std::string lines = log.finish();
    EXPECT_TRUE(shuttingDown) << "the click did not show the shutdown screen";
    ASSERT_TRUE(finished) << "the shutdown screen never finished\n" << lines;
    EXPECT_NE(lines.find("Closing world..."), std::string::npos) << lines;

    // Opened again, the world puts the player where it stopped.
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    auto reopened = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(reopened->getPlayer()->position.x, moved.x, 0.01);
    EXPECT_NEAR(reopened->getPlayer()->position.y, moved.y, 0.01);
    reopened.reset();
    Display::getCurrent()->onQuit();
    EXPECT_TRUE(runUntilBackAtTheMenu());
}

// A single-player world that the test stops with a fatal error, as a server's kick stops a
// remote one.
class StoppableWorld : public SinglePlayerWorld {
public:
    using SinglePlayerWorld::SinglePlayerWorld;
    void stop(const std::string& why) { fatalError = why; }
};

// A world left by a quit or by its fatal error while the device still draws a frame that read it
// (the frame waits for an event the test sets): the world is closed, its chunk window purged and
// the shutdown screen shown only once that frame is done, however many passes come meanwhile.
TEST_F(WorldPlayGpu, AWorldLeftWhileTheDeviceStillDrawsItIsClosedOnceThoseFramesAreDone)
{
    const VkDevice device = context->getDevice()->inner();
    for (const bool byError : { false, true }) {
        SCOPED_TRACE(byError ? "a fatal error" : "a quit");
        auto world = std::make_shared<StoppableWorld>(worldPath().string());
        ASSERT_EQ(world->getFatalError(), "");
        showLocalWorld(world, false);
        auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
        ASSERT_TRUE(runUntil([&] { return display->getPlayer()->onGround; })) << "the player never landed";

        VkEventCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        VkEvent gate = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateEvent(device, &info, nullptr, &gate), VK_SUCCESS);
        // Whatever fails below, the device is let go.
        const std::shared_ptr<void> release(nullptr, [this, device, gate](void*) {
            vkSetEvent(device, gate);
            context->waitForDevice();
            vkDestroyEvent(device, gate, nullptr);
        });
        ASSERT_TRUE(runUntil([&] { return frames->isNextSlotFree(); }));
        ASSERT_TRUE(frames->beginFrame());
        display->draw(*frames);
        vkCmdWaitEvents(frames->cmdbuf().inner(), 1, &gate, VK_PIPELINE_STAGE_HOST_BIT,
            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
        frames->endFrame();

        if (byError)
            world->stop("The test stopped the world.");
        else
            display->onQuit();
        int passes = 0;
        ASSERT_TRUE(runUntil([&] { return ++passes > 30; }));
        EXPECT_EQ(Display::getCurrent(), display) << "the display stays while the device draws the world";
        EXPECT_TRUE(display->isLeaving());
        EXPECT_TRUE(display->getChunkWindow().getPlayer()) << "the chunk window is not purged yet";

        vkSetEvent(device, gate);
        ASSERT_TRUE(runUntil([&] { return Display::getCurrent() != display; }));
        EXPECT_FALSE(display->getChunkWindow().getPlayer()) << "the chunk window was purged";
        EXPECT_TRUE(std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent()));
        display.reset();
        if (byError) {
            // The shutdown screen pops itself once the world is saved; the message under it stays.
            ASSERT_TRUE(
                runUntil([] { return std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent()) == nullptr; },
                    std::chrono::seconds(90)));
            Display::navPop();
        }
        ASSERT_TRUE(runUntilBackAtTheMenu());
    }
}

// The inventory key in a shown world: the panel comes up as the overlay through the world's
// answer, a click picks a stack up, and Escape closes the panel and drops what the mouse held in
// front of the player.
TEST_F(WorldPlayGpu, TheInventoryKeyShowsThePanelWhoseHeldStackIsDroppedOnEscape)
{
    controllerRegistry.registerAllControllers();
    Item& stone
        = kindsOnce::registerItemOnce(std::make_unique<BasicItem>("main:playPanelStone", "Stone", Material::pebble));
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    std::shared_ptr<Player> player = display->getPlayer();
    ASSERT_TRUE(runUntil([&] { return player->onGround; })) << "the player never landed";
    player->setStackInSlot(12, ItemStack(stone, 64));

    // The debug texts shown (F3 in a developer's session) are drawn over the world.
    const glm::ivec2 window { context->getWindowWidth(), context->getWindowHeight() };
    display->debugOverlayShown = true;
    EXPECT_TRUE(debugTextDrawn(*display, window));

    pushKey(SDL_KEYDOWN, SDLK_e);
    pushKey(SDL_KEYUP, SDLK_e);
    ASSERT_TRUE(runUntil([&] { return display->isWidgetSet(); }, hangGuard));
    EXPECT_TRUE(dynamic_cast<ControllerView*>(display->getWidget()));
    // With the panel open the debug texts are not drawn: the picture with F3 on is the picture
    // with F3 off, wherever the texts would lie (the world behind the panel holds still).
    const std::optional<Bitmap> withDebug = drawAndShoot(*frames);
    ASSERT_TRUE(withDebug);
    EXPECT_FALSE(debugTextDrawn(*display, window));
    display->debugOverlayShown = false;
    const std::optional<Bitmap> withoutDebug = drawAndShoot(*frames);
    ASSERT_TRUE(withoutDebug);
    ASSERT_EQ(withDebug->getSize(), withoutDebug->getSize());
    int differing = 0;
    for (uint32_t y = 0; y < withDebug->getSize().y; ++y)
        for (uint32_t x = 0; x < withDebug->getSize().x; ++x) {
            const RGBABytes a = withDebug->getColor({ x, y });
            const RGBABytes b = withoutDebug->getColor({ x, y });
            const int difference = std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
            differing += difference > 12 ? 1 : 0;
        }
    EXPECT_EQ(differing, 0) << "window pixels that F3 changes under the open panel";
    std::vector<ItemSlot*> slots;
    std::vector<Widget*> pending { display->getWidget() };
    while (!pending.empty()) {
        Widget* widget = pending.back();
        pending.pop_back();
        if (auto* const slot = dynamic_cast<ItemSlot*>(widget))
            slots.push_back(slot);
        if (auto* const layout = dynamic_cast<Layout*>(widget))
            for (const Layout::Child& child : layout->getChildren())
                pending.push_back(child.widget);
    }
    EXPECT_GE(slots.size(), 40u);
    const auto twelve
        = std::find_if(slots.begin(), slots.end(), [](ItemSlot* slot) { return slot->getSlotNumber() == 12; });
    ASSERT_NE(twelve, slots.end());
    const glm::ivec2 slotAt = (*twelve)->getAbsPos();
    EXPECT_GT(slotAt.x, 0);
    EXPECT_GT(slotAt.y, 0);

    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = (slotAt.x + 8) * ScreenUser::guiScale() + 1;
    motion.motion.y = (slotAt.y + 12) * ScreenUser::guiScale() + 1;
    SDL_PushEvent(&motion);
    SDL_Event press {};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&press);
    loop->runPass();
    EXPECT_EQ(player->heldStack.count, 64);
    EXPECT_TRUE(player->getStackInSlot(12).isEmpty());

    user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_ESCAPE) });
    EXPECT_FALSE(display->isWidgetSet());
    EXPECT_EQ(player->getController(), nullptr);
    EXPECT_TRUE(player->heldStack.isEmpty());
    int dropped = 0;
    display->getWorld()->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (auto* const item = dynamic_cast<ItemEntity*>(entity.get()))
            dropped += item->stack.count;
    });
    EXPECT_EQ(dropped, 64) << "the held stack lands in the world";

    player.reset();
    display.reset();
    Display::getCurrent()->onQuit();
    EXPECT_TRUE(runUntilBackAtTheMenu());
}

} // namespace
} // namespace localWorldTest

} // namespace quarrytide
