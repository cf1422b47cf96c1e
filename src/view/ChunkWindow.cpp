#include "view/ChunkWindow.h"

#include <utility>

#include "audio/SoundPlayback.h"
#include "entities/Player.h"

namespace quarrytide {

ChunkWindow::ChunkWindow(World& world, std::shared_ptr<Player> player)
    : world(world)
    , player(std::move(player))
{
}

ChunkWindow::~ChunkWindow() = default;

namespace {
// A belt view's node starts with every child an empty voxel.
constexpr uint32_t emptySpriteChild = 0x80000000;
} // namespace

void ChunkWindow::addChunkWithEffects(std::shared_ptr<Chunk> chunk) { chunksWithEffects.push_back(std::move(chunk)); }

// The chunk's own encoder redraws the block; nothing else in the window depends on it yet.
void ChunkWindow::onBlockChanged(glm::ivec3, int, uint8_t) { }

void ChunkWindow::onChunkHasEffects(std::shared_ptr<Chunk> chunk) { addChunkWithEffects(std::move(chunk)); }

void ChunkWindow::onChunkPurged(Chunk& chunk)
{
    std::erase_if(chunksWithEffects, [&chunk](const std::shared_ptr<Chunk>& shown) { return shown.get() == &chunk; });
}

uint32_t ChunkWindow::onBeltViewAdded() { return voxelTree.createNode(emptySpriteChild); }

void ChunkWindow::onBeltViewRemoved(uint32_t node) { voxelTree.releaseNode(node); }

void ChunkWindow::onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain)
{
    playSound(sound, position, velocity, pitch, gain);
}

}  // namespace quarrytide
