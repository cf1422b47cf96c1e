#include "screens/WorldOpening.h"

#include <SDL2/SDL_events.h>

#include <chrono>
#include <thread>

#include "blocks/BlockRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "screens/LocalWorlds.h"
#include "screens/PreloaderDisplay.h"
#include "sprites/VoxelTree.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

bool WorldOpening::behindLoadingScreen = false;
TestHold WorldOpening::openHold;

void WorldOpening::open(const std::string& path, Place place, Opened opened)
{
    if (!behindLoadingScreen) {
        opened(std::make_shared<SinglePlayerWorld>(path), place == Place::InsteadOfCurrent);
        return;
    }
    if (place == Place::InsteadOfCurrent)
        Display::setCurrent<WorldOpening>(path, std::move(opened));
    else
        Display::navPush<WorldOpening>(path, std::move(opened));
}

WorldOpening::WorldOpening(const std::string& path, Opened opened)
    : progress(std::make_shared<Progress>())
    , opened(std::move(opened))
{
    // The atlas is complete once loading has ended, and read only from then on.
    world = std::async(
        std::launch::async, [path, progress = progress, &atlas = blockRegistry.getAtlasNodes(), held = openHold] {
            // A program that ends lets go of its world once it is saved; one that still saves it holds
            // it open, and opening it now would only fail.
            while (isWorldFileLocked(path) && !progress->stop) {
                if (!progress->waitingForOtherProgram.exchange(true))
                    Log::info(formatString("$+ ('$+')", waitingLine, escapeOutsideText(path)));
                std::this_thread::sleep_for(otherProgramPoll);
            }
            progress->waitingForOtherProgram = false;
            if (held)
                while (held())
                    std::this_thread::sleep_for(otherProgramPoll);
            auto opening = std::make_shared<SinglePlayerWorld>(path);
            ++progress->stepsDone;
            if (opening->getFatalError().empty())
                opening->placeNewPlayer();
            ++progress->stepsDone;
            VoxelTree::prepareBlockLeafTable(atlas);
            ++progress->stepsDone;
            return opening;
        });
}

WorldOpening::~WorldOpening()
{
    progress->stop = true;
    if (world.valid())
        world.wait();
}

void WorldOpening::draw(FrameLoop& frame)
{
    PreloaderDisplay::drawProgressFrame(
        frame, progress->stepsDone.load(), stepCount, progress->waitingForOtherProgram ? waitingLine : "");
    if (handedOver || world.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    handedOver = true;
    // The function replaces this screen; the frame loop holds it until the frame ends.
    opened(world.get(), true);
}

void WorldOpening::onEvent(SDL_Event& event)
{
    if (event.type == SDL_QUIT)
        onQuit();
}

} // namespace quarrytide
