// The message screen's lines and its "OK", and the shutdown screen's wait for a closed world:
// purging, the barrier of the async workers, the purge-queue dumps on a stepped clock.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/Running.h"
#include "screens/MessageDisplay.h"
#include "screens/ScreenDriver.h"
#include "screens/ShutdownDisplay.h"
#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/TestPool.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// Counts how often it is exposed, so a test can tell a screen that was popped back to from one
// that merely lies underneath.
class ScreenBelow : public WidgetDisplay {
public:
    int exposures = 0;
    void onExposed() override { ++exposures; }
};

// Walks the widget tree from the display's root and returns the label texts in the order
// collected. The text of a button does not appear among them: the message of an empty text has its
// "OK" and still yields an empty list.
std::vector<std::string> labelTexts(WidgetDisplay& display)
{
    std::vector<Label*> labels;
    collectWidgets(*display.getWidget(), labels);
    std::vector<std::string> texts;
    for (Label* label : labels)
        texts.push_back(label->getText());
    return texts;
}

// A world whose readiness and failing final save the test sets.
class ClosingWorld : public TestWorld {
public:
    // With ready set, the shutdown screen's next update asks for the barrier; saved matters once
    // the program is to end, and then suffices without ready.
    bool ready = false;
    bool saved = false;
    // Counts the calls of isShutdownReady(), the screen's purge rounds, so a test can prove that
    // the polling stopped.
    int housekeeps = 0;
    std::string saveError;
    bool abandoned = false;
    bool isSaved() override { return saved; }
    bool isShutdownReady() override
    {
        ++housekeeps;
        return ready;
    }
    std::string getSaveError() const override { return saveError; }
    // Clears the error as a side effect, so a caller that wants to show the reason must read
    // getSaveError() before giving the save up.
    void abandonSave() override
    {
        abandoned = true;
        saveError.clear();
    }
};
} // namespace

using MessageScreen = ScreenTestBase;

TEST_F(MessageScreen, EachLineIsALabelOverTheOkButton)
{
    // A newline ends a line rather than separating two: "a\n\nc\n" gives three labels with an
    // empty one in the middle and none after the last newline, "\n" gives one empty label, and an
    // empty text gives none.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        { "a\n\nc\n", { "a", "", "c" } },
        { "", {} },
        { "one line", { "one line" } },
        { "\n", { "" } },
        { "x\ny", { "x", "y" } },
    };
    for (const auto& c : cases) {
        MessageDisplay message(c.text);
        EXPECT_EQ(labelTexts(message), c.lines) << "'" << c.text << "'";
        std::vector<Button*> buttons;
        collectWidgets(*message.getWidget(), buttons);
        EXPECT_EQ(buttons.size(), 1u);
    }
}

TEST_F(MessageScreen, OkPopsToTheScreenBelowAndClosingTheWindowEndsTheProgram)
{
    Display::navPush<ScreenBelow>();
    auto below = std::static_pointer_cast<ScreenBelow>(Display::getCurrent());
    Display::navPush<MessageDisplay>("Something happened.");
    EXPECT_TRUE(shows("Something happened."));
    click("OK");
    EXPECT_EQ(Display::getCurrent(), below);
    // Being covered by the message does not count; only the return to the top does, and just once.
    EXPECT_EQ(below->exposures, 1);

    Display::navPush<MessageDisplay>("again");
    SDL_Event quit;
    std::memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_FALSE(running.load());
    // The flag is global and outlives the test, so it is set back for the tests that follow.
    running = true;
}

class ShutdownScreen : public ScreenTestBase {
protected:
    // ScreenBelow goes onto the stack first, so that a pop of the shutdown screen has somewhere to
    // land. The shutdown screen itself waits for pushShutdown(), which lets a test set up or
    // replace the world beforehand.
    void SetUp() override
    {
        ScreenTestBase::SetUp();
        startTestPool();
        Display::navPush<ScreenBelow>();
        below = Display::getCurrent();
    }
    void pushShutdown()
    {
        // The screen reads the time through this lambda on the fixture's now, so time stands still
        // until a test adds to it and no test really waits ten seconds.
        Display::navPush<ShutdownDisplay>(world, [this] { return now; });
        screen = std::static_pointer_cast<ShutdownDisplay>(Display::getCurrent());
    }
    void step() { Display::getCurrent()->update(); }

    std::shared_ptr<ClosingWorld> world = std::make_shared<ClosingWorld>();
    std::chrono::steady_clock::time_point now {};
    std::shared_ptr<Display> below;
    std::shared_ptr<ShutdownDisplay> screen;
};

TEST_F(ShutdownScreen, AReadyWorldRequestsTheBarrierAtOnceAndPopsAfterItPassed)
{
    world->ready = true;
    pushShutdown();
    EXPECT_EQ(labelTexts(*screen), std::vector<std::string> { "Closing world..." });
    {
        // Keeps a worker busy until the end of this block, so the barrier cannot pass while the
        // steps below run.
        WorkerGate gate;
        ASSERT_TRUE(gate.waitUntilEntered());
        step();
        EXPECT_TRUE(screen->isBarrierRequested());
        // Taken after the step that requested the barrier; the three further steps must leave the
        // count unchanged.
        const int asked = world->housekeeps;
        for (int i = 0; i < 3; ++i)
            step();
        EXPECT_EQ(Display::getCurrent(), screen) << "the barrier waits for the busy worker";
        EXPECT_EQ(world->housekeeps, asked) << "nothing but the flag is polled";
    }
    // Once the pool is through its work the barrier has passed, but the screen notices only at its
    // next update, hence the step that follows.
    ASSERT_TRUE(waitForTestPool());
    step();
    EXPECT_EQ(Display::getCurrent(), below);
    EXPECT_EQ(screen.use_count(), 1) << "only the test still holds the screen";
    screen.reset();
    EXPECT_EQ(world.use_count(), 1) << "the screen let go of the world";
}

TEST_F(ShutdownScreen, SlowPurgingDumpsTheQueueJustOverEveryTenSecondsUntilTheBarrier)
{
    const ScopedDebugLines debugLines;
    using std::chrono::nanoseconds;
    pushShutdown();
    CaptureStdout output;
    const auto warning = "Chunk purging is taking a very long time, dumping the purge queue...";
    const auto after = "The purge timeout will now be reset, will check again soon.";
    const auto dumped = "chunks in the purge queue";
    // Exactly ten seconds is not yet too long. The warning needs more than the interval, so this
    // step prints nothing and the one a single nanosecond later prints the dump; the count of one
    // covers both steps.
    now += nanoseconds(10'000'000'000);
    step();
    now += nanoseconds(1);
    step();
    const std::string first = output.finish();
    EXPECT_EQ(countOccurrences(first, warning), 1u);
    EXPECT_EQ(countOccurrences(first, dumped), 1u);
    EXPECT_EQ(countOccurrences(first, after), 1u);
    EXPECT_LT(first.find(warning), first.find(dumped));
    EXPECT_LT(first.find(dumped), first.find(after));

    CaptureStdout later;
    // The dump restarted the interval at 10 s + 1 ns, so this step at 20 s + 1 ns is again exactly
    // on the limit and stays silent.
    now += nanoseconds(10'000'000'000);
    step();
    world->ready = true;
    step();
    EXPECT_TRUE(screen->isBarrierRequested());
    // Six intervals pass with the barrier requested, and still no warning may come.
    now += nanoseconds(60'000'000'000);
    step();
    EXPECT_EQ(countOccurrences(later.finish(), warning), 0u) << "not before the interval, nor after the barrier";
    ASSERT_TRUE(waitForTestPool());
    step();
    EXPECT_EQ(Display::getCurrent(), below);
}

// A window closed while the world closes, or a signal, is not forgotten: the program ends once the
// world is saved, on this screen, with nothing below it shown first and without purging the world
// (the process's end gives its memory back); Escape does nothing.
TEST_F(ShutdownScreen, AWindowClosedOrASignalMeanwhileEndsTheProgramOnceTheWorldIsSavedWithoutPurging)
{
    const struct {
        const char* how;
        bool signal;
    } ways[] = { { "the window's close", false }, { "a signal", true } };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Each round needs a fresh world, since the previous one was left marked as saved.
        world = std::make_shared<ClosingWorld>();
        pushShutdown();
        step();
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        {
            CaptureStdout output;
            if (way.signal) {
                // Asked twice, as the window's close is below, to show that a repeated request
                // prints its line only once.
                screen->endProgramOnceSaved();
                screen->endProgramOnceSaved();
            } else {
                send(quit);
                send(quit);
            }
            EXPECT_EQ(countOccurrences(output.finish(), "The program ends once the world is saved."), 1u);
        }
        press(SDLK_ESCAPE);
        step();
        EXPECT_TRUE(running.load()) << "not while the world is saved";
        EXPECT_EQ(Display::getCurrent(), screen);
        EXPECT_TRUE(screen->isQuitRequested());

        // A save that fails meanwhile is tried again, not given up, by a program that ends on a
        // signal: a second signal ends it at once.
        if (way.signal) {
            // Only the signal's round tries this: the same error after a window's close request
            // gives the save up, as the next test shows.
            world->saveError = "Failed to write the world file: No space left on device";
            step();
            EXPECT_FALSE(world->abandoned);
            EXPECT_TRUE(running.load());
            EXPECT_EQ(Display::getCurrent(), screen);
            world->saveError.clear();
        }
        // Saved, with chunks still to purge: the program ends at once.
        world->saved = true;
        // Taken before the step that ends the program, so that step may not call isShutdownReady()
        // either.
        const int housekeeps = world->housekeeps;
        // The world's ready is still false here, so saved alone is what ends the program.
        step();
        EXPECT_FALSE(running.load()) << "the close asked for ends the program";
        EXPECT_FALSE(screen->isBarrierRequested()) << "nothing waits for the purge";
        EXPECT_EQ(Display::getCurrent(), screen) << "the screen below is not shown first";
        EXPECT_EQ(std::static_pointer_cast<ScreenBelow>(below)->exposures, 0);
        step();
        EXPECT_EQ(Display::getCurrent(), screen) << "a later step does nothing more";
        EXPECT_EQ(world->housekeeps, housekeeps) << "no purge round after it";
        running = true;
        // Takes the shutdown screen off the stack directly and leaves ScreenBelow as its last
        // entry. The next round expects zero exposures on that same object, so this clean-up must
        // not expose it.
        while (Display::navStack.size() > 1)
            Display::navStack.pop();
    }
}

// While the final save fails the screen says why and offers "Quit"; quitting (the button or the
// window's close request, which SIGTERM becomes) gives the save up and leaves the message in the
// screen's place, over the screen below.
TEST_F(ShutdownScreen, WhileTheSaveFailsQuitGivesItUpAndShowsWhy)
{
    const struct {
        const char* how;
        bool closeRequest;
    } ways[] = { { "the Quit button", false }, { "the window's close request", true } };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        world = std::make_shared<ClosingWorld>();
        pushShutdown();
        step();
        EXPECT_FALSE(shows("Quit")) << "nothing to give up while the save has not failed";

        // Set between two updates: the screen learns of the failure by asking the world at its
        // next step, and only then offers "Quit".
        world->saveError = "Failed to write the world file: No space left on device";
        step();
        EXPECT_TRUE(shows("Closing world..."));
        EXPECT_TRUE(shows("Waiting to save the world: Failed to write the world file: No space left on device"));
        // Observes the world without owning it, so the check further down can tell when the last
        // owner is gone.
        const std::weak_ptr<ClosingWorld> watched = world;
        CaptureStdout output;
        if (way.closeRequest) {
            SDL_Event quit {};
            quit.type = SDL_QUIT;
            send(quit);
        } else {
            click("Quit");
        }
        EXPECT_TRUE(world->abandoned);
        EXPECT_TRUE(running.load()) << "the program goes on to the message";
        auto message = std::dynamic_pointer_cast<MessageDisplay>(Display::getCurrent());
        ASSERT_TRUE(message);
        // The reason is still in the message although abandonSave() has cleared it in the world.
        EXPECT_EQ(labelTexts(*message),
            std::vector<std::string> {
                "The world could not be saved: Failed to write the world file: No space left on device" });
        EXPECT_NE(output.finish().find("[ERROR] The world could not be saved: Failed to write the world file: No space "
                                       "left on device"),
            std::string::npos);
        // The test's own pointers to the screen and the world must go first, as either would keep
        // the world alive. If it still lives after that, the message or the stack is holding on to
        // it.
        screen.reset();
        world.reset();
        EXPECT_TRUE(watched.expired()) << "the world went with the screen";
        click("OK");
        // The message took the shutdown screen's place instead of lying over it, so one "OK" is
        // enough to reach the screen below, and the next round starts from the same stack.
        EXPECT_EQ(Display::getCurrent(), below);
    }
}

} // namespace quarrytide
