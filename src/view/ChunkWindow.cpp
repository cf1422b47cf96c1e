#include "view/ChunkWindow.h"

#include <utility>

#include "entities/Player.h"

ChunkWindow::ChunkWindow(World& world, std::shared_ptr<Player> player)
    : world(world)
    , player(std::move(player))
{
}

ChunkWindow::~ChunkWindow() = default;
