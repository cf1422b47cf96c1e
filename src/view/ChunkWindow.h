#pragma once
// The client's set of chunks around the player that are shown on screen. One window exists per
// world display; the world keeps it as its observer and destroys it with itself. It also runs the
// block effects of its chunks once per drawn frame and keeps the particles they emit.

#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/BlockEffect.h"
#include "sprites/VoxelTree.h"
#include "view/ParticlesStage.h"
#include "world/IWorldObserver.h"

namespace quarrytide {

class Chunk;
class Player;
class World;

class ChunkWindow final : public IWorldObserver, public IBlockEffectSink {
public:
    ChunkWindow(World& world, std::shared_ptr<Player> player);
    ~ChunkWindow() override;
    ChunkWindow(const ChunkWindow&) = delete;
    ChunkWindow& operator=(const ChunkWindow&) = delete;

    World& getWorld() const { return world; }
    // The player whose view drives the window.
    const std::shared_ptr<Player>& getPlayer() const { return player; }
    // The octree the window's chunks and the world's belt sprites are drawn from.
    VoxelTree& getVoxelTree() { return voxelTree; }

    // Adds a chunk to the chunks whose block effects run every frame.
    void addChunkWithEffects(std::shared_ptr<Chunk> chunk);
    const std::vector<std::shared_ptr<Chunk>>& getChunksWithEffects() const { return chunksWithEffects; }

    // Main thread: runs one frame of a chunk's block effects; what they emit is placed relative
    // to the chunk's origin.
    void updateBlockEffects(glm::ivec3 chunkOrigin, const std::vector<std::shared_ptr<BlockEffect>>& effects);
    // Stores the particle in the first slot whose particle has died, else appends it, with the
    // origin of the chunk whose effects are running.
    void emitParticle(ParticlesStage::Particle particle) override;
    // Dead particles stay in their slots until a new one takes them.
    const std::vector<ParticlesStage::Particle>& getParticles() const { return particles; }

    void onBlockChanged(glm::ivec3 pos, int blockId, uint8_t meta) override;
    void onChunkHasEffects(std::shared_ptr<Chunk> chunk) override;
    void onChunkPurged(Chunk& chunk) override;
    uint32_t onBeltViewAdded() override;
    void onBeltViewRemoved(uint32_t node) override;
    void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity) override;

private:
    World& world;
    std::shared_ptr<Player> player;
    VoxelTree voxelTree;
    std::vector<std::shared_ptr<Chunk>> chunksWithEffects;
    std::vector<ParticlesStage::Particle> particles;
    glm::ivec3 effectChunkOrigin { 0 };
    // Every slot below freeSearchStart held a living particle at freeSearchMs: within one clock
    // reading the search for the first dead slot resumes there instead of starting over.
    size_t freeSearchStart = 0;
    uint32_t freeSearchMs = 0;
};

}  // namespace quarrytide
