#pragma once
// The client's set of chunks around the player that are shown on screen. One window exists per
// world display; the world keeps it as its observer and destroys it with itself.

#include <memory>
#include <vector>

#include "sprites/VoxelTree.h"
#include "world/IWorldObserver.h"

namespace quarrytide {

class Chunk;
class Player;
class World;

class ChunkWindow final : public IWorldObserver {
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
};

}  // namespace quarrytide
