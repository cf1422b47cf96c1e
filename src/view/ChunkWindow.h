#pragma once
// The client's set of chunks around the player that are shown on screen. One window exists per
// world display; the world keeps it as its observer and destroys it with itself. It also runs the
// block effects of its chunks once per drawn frame and keeps the particles they emit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/BlockEffect.h"
#include "foundation/HugePageAllocator.h"
#include "sprites/VoxelTree.h"
#include "view/ParticlesStage.h"
#include "world/IWorldObserver.h"

namespace quarrytide {

class Chunk;
class Player;
class World;

class ChunkWindow final : public IWorldObserver, public IBlockEffectSink {
public:
    // Near a thousand torches the list holds about half a million particles, and every frame
    // writes new ones into dead slots scattered through it; hence huge pages.
    using ParticleList = std::vector<ParticlesStage::Particle, HugePageAllocator<ParticlesStage::Particle>>;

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
    const ParticleList& getParticles() const { return particles; }

    void onBlockChanged(glm::ivec3 pos, int blockId, uint8_t meta) override;
    void onChunkHasEffects(std::shared_ptr<Chunk> chunk) override;
    void onChunkPurged(Chunk& chunk) override;
    uint32_t onBeltViewAdded() override;
    void onBeltViewRemoved(uint32_t node) override;
    void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override;

private:
    World& world;
    std::shared_ptr<Player> player;
    VoxelTree voxelTree;
    std::vector<std::shared_ptr<Chunk>> chunksWithEffects;
    // Finds the next dead slots after freeSearchStart, up to a full lookahead, and starts
    // fetching them for writing.
    void findFreeSlots(uint32_t now);

    ParticleList particles;
    // The death times of particles, slot by slot: the search for a dead slot reads only these.
    std::vector<uint32_t> particleDeaths;
    glm::ivec3 effectChunkOrigin { 0 };
    // Within one clock reading, slots die only by being found dead, so the first dead slots,
    // in order, can be found ahead: every slot below freeSearchStart that is not in the
    // lookahead held a living particle at freeSearchMs. Slots found ahead are fetched into the
    // cache while earlier particles are made, since the list is far larger than the cache and
    // its dead slots lie scattered through it.
    static constexpr size_t freeSlotLookahead = 16;
    std::array<size_t, freeSlotLookahead> freeSlots {};
    size_t freeSlotsHead = 0;
    size_t freeSlotsCount = 0;
    size_t freeSearchStart = 0;
    uint32_t freeSearchMs = 0;
};

}  // namespace quarrytide
