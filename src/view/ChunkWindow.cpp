#include "view/ChunkWindow.h"

#include <utility>

#include "audio/SoundPlayback.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"

namespace quarrytide {

ChunkWindow::ChunkWindow(World& world, std::shared_ptr<Player> player)
    : world(world)
    , player(std::move(player))
    , voxelTree(blockRegistry.getAtlasNodes())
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

void ChunkWindow::updateBlockEffects(glm::ivec3 chunkOrigin, const std::vector<std::shared_ptr<BlockEffect>>& effects)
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
        freeSlotsCount = 0;
    }
    particle.chunkOrigin = effectChunkOrigin;
    findFreeSlots(now);
    if (freeSlotsCount == 0) {
        particles.push_back(particle);
        particleDeaths.push_back(particle.deathMs);
        return;
    }
    const size_t slot = freeSlots[freeSlotsHead];
    particles[slot] = particle;
    particleDeaths[slot] = particle.deathMs;
    // A particle that is dead on arrival leaves its slot the first dead one.
    if (!particle.isAliveAt(now))
        return;
    freeSlotsHead = (freeSlotsHead + 1) % freeSlotLookahead;
    --freeSlotsCount;
}

void ChunkWindow::findFreeSlots(uint32_t now)
{
    const size_t count = particleDeaths.size();
    while (freeSlotsCount < freeSlotLookahead && freeSearchStart < count) {
        const size_t slot = freeSearchStart++;
        if (now < particleDeaths[slot])
            continue;
        freeSlots[(freeSlotsHead + freeSlotsCount) % freeSlotLookahead] = slot;
        ++freeSlotsCount;
        const char* const bytes = reinterpret_cast<const char*>(&particles[slot]);
        __builtin_prefetch(bytes, 1);
        __builtin_prefetch(bytes + sizeof(ParticlesStage::Particle) - 1, 1);
    }
}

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

} // namespace quarrytide
