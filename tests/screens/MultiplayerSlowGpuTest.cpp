// The multi-player road end to end, in this process under the real main loop's passes on Mesa's
// software driver with the validation layer on: the shipped server program on a flat world that
// approves registrations at once, and the client's screens driven by SDL events at their laid-out
// widgets. From the server list bob registers, logs in and sees the server's world (its block leaf
// table made off the window's thread), leaves, finds
// his server in the list with its motto, logs in again with a double click on it (the saved
// session, no password) and leaves on a SIGTERM, which ends the client only once the server has
// taken his Logout and let the world go; a wrong password is refused.
#include <SDL2/SDL.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientWindow.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Format.h"
#include "foundation/Running.h"
#include "net/RemoteWorld.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "render/RecordingGuiPainter.h"
#include "screens/ConnectingDisplay.h"
#include "screens/LoginDisplay.h"
#include "screens/MessageDisplay.h"
#include "screens/ScreenDriver.h"
#include "screens/ServerSelection.h"
#include "sprites/VoxelTree.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/RunProgram.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "view/ChunkWindow.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {

class MultiplayerGpu : public ::testing::Test, protected ClientWindow {
protected:
    void SetUp() override
    {
        registerGameCatalogue();

        // The server: alice made by the initializer, registrations approved at once.
        test::createFlatServerWorld(serverDir / "server/world.quarrytide");
        server = test::startServerWithAlice(serverDir, address, "motto=Flat and friendly\n");
        ASSERT_FALSE(address.empty());

        // Room for the forms (240 x 180 GUI pixels) while the software rasteriser stays quick.
        ASSERT_NO_FATAL_FAILURE(openWindow({ 960, 720 }));
        initServerSessionTable();
        // A near view at a quarter of the window's resolution, without the costly passes.
        ConnectingDisplay::showWorld = [](std::shared_ptr<World> world, std::shared_ptr<Player> player) {
            player->setViewDistance(1, 1);
            Display::setCurrent<WorldDisplay>(std::move(world), std::move(player), [] {
                WorldRenderSettings cheap;
                cheap.framebufferResolution = 25;
                cheap.horizontalViewDistance = cheap.verticalViewDistance = 1;
                cheap.godRaySamples = 0;
                cheap.ambientOcclusion = cheap.shadows = cheap.fxaa = cheap.particleEffects = false;
                return cheap;
            });
        };

        // The loading screen with the art of the rendering core and the blocks, then the list.
        ASSERT_TRUE(preloadArt([] { Display::setCurrent<ServerSelection>(); }, hangGuard));
        // The loading screen hands over in its last frame; the list is laid out by its own first
        // drawn frame, which a pass skips while the device is still busy with an earlier one.
        ASSERT_TRUE(passUntil([] { return whereText("Register").has_value(); })) << "the server list";
    }
    void TearDown() override
    {
        closeWindow();
        ConnectingDisplay::showWorld = nullptr;
    }

    template <typename T> static T* currentAs() { return dynamic_cast<T*>(Display::getCurrent().get()); }

    // Passes of the main loop until the condition holds; false after the limit.
    bool passUntil(const std::function<bool()>& condition, std::chrono::seconds limit = hangGuard)
    {
        return user->passUntil(condition, limit);
    }
    void clickAt(glm::ivec2 gui) { user->clickInOnePass(gui); }
    // The current widget screen as the last frame laid it out, its texts read back.
    static std::vector<RecordingGuiPainter::Draw> texts()
    {
        auto* const screen = currentAs<WidgetDisplay>();
        return screen ? ScreenUser::textsOf(*screen) : std::vector<RecordingGuiPainter::Draw> {};
    }
    static std::optional<glm::ivec2> whereText(const std::string& text)
    {
        std::optional<glm::ivec2> found;
        for (const auto& draw : texts())
            if (draw.text == text)
                found = draw.pos + draw.size / 2;
        return found;
    }
    // Clicks the text once a drawn frame shows it: a screen just made is laid out by its first
    // drawn frame, and a pass draws none while the device is still busy with an earlier one.
    void clickText(const std::string& text)
    {
        passUntil([&] { return whereText(text).has_value(); });
        const std::optional<glm::ivec2> at = whereText(text);
        ASSERT_TRUE(at) << "no '" << text << "' on the screen";
        clickAt(*at);
    }
    // Clicks into the screen's n-th text field and types the text, once a drawn frame has laid the
    // screen out (before, its fields have no place to click).
    void typeInto(size_t n, const std::string& text)
    {
        ASSERT_TRUE(passUntil([] { return !texts().empty(); })) << "the screen was never drawn";
        std::vector<TextField*> fields;
        collectWidgets(*currentAs<WidgetDisplay>()->getWidget(), fields);
        ASSERT_LT(n, fields.size());
        clickAt(fields[n]->getAbsPos() + fields[n]->getCurrentSize() / 2);
        user->type(text);
        EXPECT_EQ(fields[n]->getText(), text);
    }
    static std::string messageText()
    {
        std::vector<Label*> labels;
        collectWidgets(*currentAs<MessageDisplay>()->getWidget(), labels);
        std::string text;
        for (Label* label : labels)
            text += (text.empty() ? "" : "\n") + label->getText();
        return text;
    }
    // The world display once its player stands in loaded chunks.
    std::shared_ptr<WorldDisplay> enteredWorld()
    {
        std::shared_ptr<WorldDisplay> display;
        const bool entered = passUntil([&] {
            display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
            return display && display->getPlayer()->areChunksLoaded();
        });
        EXPECT_TRUE(entered) << (currentAs<MessageDisplay>() ? messageText() : "no world display");
        return entered ? display : nullptr;
    }
    // Leaves the world as a player does: Escape opens the pause menu, "Save and quit" closes the
    // world on the shutdown screen, which pops back to the list once the world is gone.
    void leave()
    {
        user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_ESCAPE), ScreenUser::key(SDL_KEYUP, SDLK_ESCAPE) });
        ASSERT_TRUE(passUntil([] { return whereText("Save and quit").has_value(); }, hangGuard)) << "the pause menu";
        clickText("Save and quit");
        EXPECT_TRUE(passUntil([] { return currentAs<ServerSelection>() != nullptr; }));
    }

    TempDir serverDir;
    std::unique_ptr<LaunchedProgram> server;
    std::string address;
    TempDir clientDir;
    ScopedWorkingDirectory inClientDir { clientDir.path() };
    TestAssets assets;
};

} // namespace

TEST_F(MultiplayerGpu, FromTheListBobRegistersPlaysLeavesAndComesBackWithHisSession)
{
    // Register: address, name, the password twice.
    clickText("Register");
    ASSERT_NE(currentAs<RegisterDisplay>(), nullptr);
    typeInto(0, address);
    typeInto(1, "bob");
    typeInto(2, "bobpass");
    typeInto(3, "bobpass");
    clickText("Register");
    ASSERT_TRUE(passUntil([] { return currentAs<MessageDisplay>() != nullptr; }));
    EXPECT_EQ(messageText(), "Account created and automatically approved. You can now log in.");
    clickText("OK");
    ASSERT_NE(currentAs<ServerSelection>(), nullptr);

    // A wrong password is refused.
    clickText("Log in");
    typeInto(0, address);
    typeInto(1, "bob");
    typeInto(2, "notbobs");
    clickText("Log in");
    ASSERT_TRUE(passUntil([] { return currentAs<MessageDisplay>() != nullptr; }));
    EXPECT_EQ(messageText(), "Wrong username or password.");
    clickText("OK");
    ASSERT_NE(currentAs<ServerSelection>(), nullptr);

    // Log in with the password: the world display shows the server's world. Its block leaf table
    // (tens of megabytes, made once per run) is made on the login's thread, not the window's.
    clickText("Log in");
    ASSERT_NE(currentAs<LoginDisplay>(), nullptr);
    typeInto(0, address);
    typeInto(1, "bob");
    typeInto(2, "bobpass");
    ASSERT_EQ(VoxelTree::getBlockLeafTableMaker(), std::thread::id()) << "no table was made before the login";
    clickText("Log in");
    std::shared_ptr<WorldDisplay> display = enteredWorld();
    ASSERT_TRUE(display);
    EXPECT_NE(VoxelTree::getBlockLeafTableMaker(), std::thread::id());
    EXPECT_NE(VoxelTree::getBlockLeafTableMaker(), std::this_thread::get_id());
    EXPECT_TRUE(server->waitForOutput("User 'bob' logged in.", hangGuard)) << server->getOutput();
    display->getPlayer()->pitch = 0.3f;
    // The picture is taken once the chunks around the player have been drawn: a frame drawn
    // before that (on a busy host the chunks are still being made) shows sky where the ground comes.
    ASSERT_TRUE(passUntil([&] { return display->getChunkWindow().getNearbyShownSeconds().has_value(); }))
        << "the chunks around the player are drawn";
    std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const glm::uvec2 size = shot->getSize();
    const RGBABytes sky = shot->getColor({ size.x / 2, size.y / 8 });
    const RGBABytes ground = shot->getColor({ size.x / 2, size.y * 7 / 8 });
    const auto differ
        = [](RGBABytes a, RGBABytes b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60; };
    EXPECT_TRUE(differ(sky, ground)) << "sky " << int(sky.r) << "," << int(sky.g) << "," << int(sky.b) << " ground "
                                     << int(ground.r) << "," << int(ground.g) << "," << int(ground.b);
    EXPECT_GT(sky.b, sky.r) << "a blue sky";
    display.reset();
    leave();

    // The list shows bob's login with the server's motto once the ping has come back.
    const std::string row = "bob@" + address;
    EXPECT_TRUE(passUntil([&] { return whereText(row) && whereText("Flat and friendly"); }));

    // A double click logs in again with the saved session: a second login line.
    const glm::ivec2 at = *whereText(row);
    clickAt(at);
    clickAt(at);
    display = enteredWorld();
    ASSERT_TRUE(display);
    EXPECT_TRUE(passUntil(
        [&] {
            server->waitForOutput("(read what has come)", 10ms);
            return countOccurrences(server->getOutput(), "User 'bob' logged in.") == 2;
        },
        hangGuard))
        << server->getOutput();
    const std::shared_ptr<World> world = display->getWorld();
    display.reset();

    // SIGTERM inside the server's world: the client leaves the world and ends once its Logout has
    // reached the server, which then closes the connection: a process that ended before would
    // take the Logout still queued along with it.
    installClientSignalHandlers();
    raise(SIGTERM);
    // Read in the pass that ends the loop: on loopback the server's close follows within moments.
    bool leftAtTheEnd = false;
    const bool ended = passUntil(
        [&] {
            leftAtTheEnd = world->isShutdownReady();
            return !running.load();
        },
        300s);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    running = true;
    ASSERT_TRUE(ended) << "the client did not end after the signal";
    EXPECT_TRUE(leftAtTheEnd) << "the world was left before the end";
    EXPECT_TRUE(passUntil(
        [&] {
            server->waitForOutput("(read what has come)", 10ms);
            return server->getOutput().find("User 'bob' logged out.") != std::string::npos;
        },
        hangGuard))
        << server->getOutput();
}

} // namespace quarrytide
