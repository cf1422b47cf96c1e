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

void ChunkWindow::updateBlockEffects(
    glm::ivec3 chunkOrigin, const std::vector<std::shared_ptr<BlockEffect>>& effects)
{
    effectChunkOrigin = chunkOrigin;
    for (const std::shared_ptr<BlockEffect>& effect : effects)
        effect->update(*this);
}

void ChunkWindow::emitParticle(ParticlesStage::Particle particle)
{
    const uint32_t now = effectClockMs();
    if (now != freeSearchMs) {
        freeSearchMs = now;
        freeSearchStart = 0;
    }
    particle.chunkOrigin = effectChunkOrigin;
    while (freeSearchStart < particles.size() && particles[freeSearchStart].isAliveAt(now))
        ++freeSearchStart;
    if (freeSearchStart == particles.size())
        particles.push_back(particle);
    else
        particles[freeSearchStart] = particle;
}

void ChunkWindow::onChunkHasEffects(std::shared_ptr<Chunk> chunk) { addChunkWithEffects(std::move(chunk)); }

void ChunkWindow::onChunkPurged(Chunk& chunk)
{
    std::erase_if(chunksWithEffects, [&chunk](const std::shared_ptr<Chunk>& shown) { return shown.get() == &chunk; });
}

uint32_t ChunkWindow::onBeltViewAdded() { return voxelTree.createNode(emptySpriteChild); }

void ChunkWindow::onBeltViewRemoved(uint32_t node) { voxelTree.releaseNode(node); }

void ChunkWindow::onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity)
{
    playSound(sound, position, velocity, 1.0f, 1.0f);
}

}  // namespace quarrytide
