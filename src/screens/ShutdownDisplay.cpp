/*
 * Steps a closing world to its end from update(): purge until the queue is empty, wait for a
 * barrier over the async tasks, then check the world and pop. A quit request shortens this,
 * because update() tests for a saved world before it looks at the purge or the barrier. Once
 * closed is set, later steps do nothing, so the screen neither pops nor ends the program twice.
 */
#include "screens/ShutdownDisplay.h"

#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Running.h"
#include "render/IGuiPainter.h"
#include "screens/MessageDisplay.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "world/World.h"

namespace quarrytide {

// lastPurgeDump is declared before clock, so clock() here calls the parameter before it is moved
// from; reordering the members would break that.
ShutdownDisplay::ShutdownDisplay(std::shared_ptr<World> world, Clock clock)
    : world(std::move(world))
    , lastPurgeDump(clock())
    , clock(std::move(clock))
{
    showSaveError("");
}

void ShutdownDisplay::showSaveError(const std::string& error)
{
    shownSaveError = error;
    auto* const column = new Column(new Label("Closing world...", IGuiPainter::opaqueWhite));
    if (!error.empty()) {
        column->addChildren(new Label(formatString("Waiting to save the world: $+", error), IGuiPainter::opaqueWhite));
        column->addChildren(new Center(new Button("Quit", [this] { onQuit(); })));
    }
    setWidget(new Center(column));
}

void ShutdownDisplay::onQuit()
{
    // Asked afresh, since the save may have succeeded or failed since update() last compared it
    // with shownSaveError.
    const std::string error = world->getSaveError();
    if (error.empty()) {
        endProgramOnceSaved();
        return;
    }
    const std::string text = formatString("The world could not be saved: $+", error);
    Log::error(text);
    world->abandonSave();
    // The message takes this screen's place; the world goes with this screen.
    Display::setCurrent<MessageDisplay>(text);
}

void ShutdownDisplay::endProgramOnceSaved()
{
    if (!quitRequested)
        Log::info("The program ends once the world is saved.");
    quitRequested = true;
}

ShutdownDisplay::~ShutdownDisplay() = default;

void ShutdownDisplay::update()
{
    // A program that ends has nothing to purge the world for once it is on disk: the process's
    // end gives its memory back at once.
    if (quitRequested && closed)
        return;
    if (quitRequested && world->isSaved()) {
        closed = true;
        Log::info("The world is saved; the program ends.");
        endGame();
        return;
    }
    if (barrierRequested) {
        if (!barrierPassed->load() || closed)
            return;
        world->doShutdownSanityChecks();
        closed = true;
        // The program ends on this screen: nothing below it is shown first.
        if (quitRequested) {
            endGame();
            return;
        }
        Display::navPop();
        return;
    }
    world->updateWhileClosing();
    // An error that clears counts as a change too: the empty reason rebuilds the screen without
    // its button.
    if (const std::string error = world->getSaveError(); error != shownSaveError)
        showSaveError(error);
    if (world->getPurgeQueueSize() == 0 && world->isShutdownReady()) {
        barrierRequested = true;
        afterAsyncBarrier(AsyncBarrier::AllTasks, [passed = barrierPassed] { passed->store(true); });
        return;
    }
    const auto now = clock();
    // A dump at 0 s is followed by none at exactly 10 s, as the interval is 1 ns longer; the next
    // count starts from this dump.
    if (now - lastPurgeDump >= purgeDumpInterval) {
        Log::warn("Chunk purging is taking a very long time, dumping the purge queue...");
        world->dumpPurgeQueue();
        Log::debug("The purge timeout will now be reset, will check again soon.");
        lastPurgeDump = now;
    }
}

} // namespace quarrytide
