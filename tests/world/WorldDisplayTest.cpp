// The client's "--singleplayer" road: the world opens from the command line and is shown in a
// world display, which ticks it and closes it when the player leaves.

#include "view/WorldDisplay.h"
#include "foundation/Async.h"

#include <chrono>
#include <thread>

#include "app/ClientMainLoop.h"
#include "foundation/Running.h"
#include "screens/ShutdownDisplay.h"
#include "support/CaptureStdout.h"
#include "view/ChunkWindow.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

class WorldDisplayTest : public LocalWorldFixture {
protected:
    ~WorldDisplayTest() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        running = true;
    }
};

TEST_F(WorldDisplayTest, SinglePlayerWorldFromTheCommandLineIsShownTickedAndClosed)
{
    createWorld();
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    ASSERT_EQ(Display::navStack.size(), 1u);
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    std::shared_ptr<World> shown = display->getWorld();
    const auto* const window = dynamic_cast<ChunkWindow*>(shown->getObserver());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getPlayer(), display->getPlayer());
    EXPECT_EQ(display->getPlayer()->getId(), 1u);

    display->update();
    EXPECT_EQ(shown->getFatalError(), "");

    display->onQuit();
    EXPECT_TRUE(running) << "leaving a world does not end the program";
    EXPECT_TRUE(std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent()));
    EXPECT_TRUE(shown->isClosing());
    EXPECT_TRUE(waitForTestPool());
    display.reset();
    Display::navStack.pop();
    EXPECT_EQ(shown.use_count(), 1); // nothing else keeps the world or its file open
    shown.reset();
    EXPECT_FALSE(readStoredFile(worldPath(), "singleplayer.dat").empty());
}

// As the client does it on quit: the world is closed and destroyed at once, while the pool is
// still busy, and its final save must still reach the file.
TEST_F(WorldDisplayTest, AWorldDestroyedRightAfterQuittingStillWritesItsFinalSave)
{
    createWorld();
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    display->update();
    // The one test worker is busy, so the final commit is still queued when the world goes.
    dispatchTask([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }, 0.0f, PriorityClass::Fifo);
    CaptureStdout capture;
    display->onQuit();
    display.reset();
    Display::navStack.pop();
    const std::string log = capture.finish();
    EXPECT_EQ(log.find("Saving the world failed"), std::string::npos) << log;
    EXPECT_FALSE(readStoredFile(worldPath(), "dynamic.dat").empty());
    EXPECT_FALSE(readStoredFile(worldPath(), "singleplayer.dat").empty());
}

TEST_F(WorldDisplayTest, AFileThatIsNotAWorldIsLoggedAndNothingIsShown)
{
    writeWholeFile(worldPath(), "not a world file");
    CaptureStdout capture;
    handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
    const std::string log = capture.finish();
    EXPECT_TRUE(Display::navStack.empty());
    EXPECT_NE(log.find("[ERROR] Error loading '" + worldPath().string() + "': "), std::string::npos) << log;
    EXPECT_EQ(readWholeFile(worldPath()), "not a world file");
}

} // namespace
} // namespace localWorldTest

} // namespace quarrytide
