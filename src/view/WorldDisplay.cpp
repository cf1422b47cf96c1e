#include "view/WorldDisplay.h"

#include "world/World.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

WorldDisplay::WorldDisplay(std::shared_ptr<World> world, std::shared_ptr<Player> player)
    : world(std::move(world))
    , player(std::move(player))
{
    this->world->setObserver(std::make_unique<ChunkWindow>(*this->world, this->player));
    this->world->onWindowInitDone();
}

WorldDisplay::~WorldDisplay() { closeWorld(); }

void WorldDisplay::draw(FrameLoop&) { }

void WorldDisplay::update()
{
    if (worldClosed)
        return;
    world->update();
    const std::string error = world->getFatalError();
    if (!error.empty() && !fatalErrorReported) {
        fatalErrorReported = true;
        Log::error(formatString("The world stopped: $+", error));
    }
}

void WorldDisplay::onQuit()
{
    closeWorld();
    Display::onQuit();
}

void WorldDisplay::closeWorld()
{
    if (worldClosed)
        return;
    worldClosed = true;
    world->setClosing();
    world->close();
}

}  // namespace quarrytide
