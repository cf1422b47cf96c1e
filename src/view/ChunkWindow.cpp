#include "view/ChunkWindow.h"

#include <utility>

#include "entities/Player.h"

namespace quarrytide {

ChunkWindow::ChunkWindow(World& world, std::shared_ptr<Player> player)
    : world(world)
    , player(std::move(player))
{
}

ChunkWindow::~ChunkWindow() = default;

void ChunkWindow::addChunkWithEffects(std::shared_ptr<Chunk> chunk) { chunksWithEffects.push_back(std::move(chunk)); }

}  // namespace quarrytide
