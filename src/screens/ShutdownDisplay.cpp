#include "screens/ShutdownDisplay.h"

#include "foundation/Async.h"
#include "foundation/Log.h"
#include "render/IGuiPainter.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "world/World.h"

namespace quarrytide {

ShutdownDisplay::ShutdownDisplay(std::shared_ptr<World> world, Clock clock)
    : world(std::move(world))
    , lastPurgeDump(clock())
    , clock(std::move(clock))
{
    setWidget(new Center(new Column(new Label("Closing world...", IGuiPainter::opaqueWhite))));
}

ShutdownDisplay::~ShutdownDisplay() = default;

void ShutdownDisplay::update()
{
    if (barrierRequested) {
        if (!barrierPassed->load())
            return;
        world->doShutdownSanityChecks();
        Display::navPop();
        return;
    }
    world->housekeep();
    if (world->getPurgeQueueSize() == 0 && world->isShutdownReady()) {
        barrierRequested = true;
        afterAsyncBarrier(AsyncBarrier::AllTasks, [passed = barrierPassed] { passed->store(true); });
        return;
    }
    const auto now = clock();
    if (now - lastPurgeDump >= purgeDumpInterval) {
        Log::warn("Chunk purging is taking a very long time, dumping the purge queue...");
        world->dumpPurgeQueue();
        Log::debug("The purge timeout will now be reset, will check again soon.");
        lastPurgeDump = now;
    }
}

} // namespace quarrytide
