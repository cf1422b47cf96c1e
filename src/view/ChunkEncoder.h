#pragma once
// Turns one chunk into its part of the chunk window's sparse voxel octree and keeps the chunk's
// per-block client state: looping background sounds, block effects and block lights.
//
// The grid of voxel-tree references is generated from a snapshot of the chunk's blocks on a
// worker; encode, refreshBlock and detach run on the main thread, and only while the chunk's
// grid-ready flag is set. The chunk drives the cycle (Chunk::beginGridGeneration, regenerateGrid,
// tryEncodeIntoSVO, onBlockUpdated, detach).
//
// Octree levels count voxels (eight per block): level 15 is the root (4096 blocks), level 7 one
// chunk, level 4 two blocks; the block atlas owns everything below. Child k of a level-n node
// takes bit n - 1 of the voxel position on each axis, x in bit 0 of k, y in bit 1, z in bit 2.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "sprites/VoxelTree.h"
#include "view/LightingStage.h"
#include "world/IChunkEncoder.h"

namespace quarrytide {

class AudioSource;
class Block;
class BlockEffect;
class Chunk;
class ChunkWindow;
class Sound;
class World;

class ChunkEncoder final : public IChunkEncoder {
public:
    // The reference of empty air: a voxel leaf with palette index 0.
    static constexpr uint32_t air = 0x80000000u;
    static bool isVoxelRef(uint32_t ref) { return (ref & 0x80000000u) != 0; }

    ChunkEncoder(ChunkWindow& window, Chunk& chunk);
    // Crashes when the encoder still holds light slots or octree nodes: it must be detached first.
    ~ChunkEncoder() override;
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    // Worker side: builds the grid, sounds, effects and pending lights from a snapshot of the
    // chunk's ids and meta bytes. Reads nothing else of the world but its immutable block table.
    void generateGrid() override;
    // Main thread: hands the lights to the window, builds the subtree and links it under the root.
    void encode() override;
    // The subtree of a block-unit level (4 spans the chunk) at a position in units of that level.
    uint32_t encodeNode(int level, glm::ivec3 pos);
    // Main thread: one block of the chunk changed (world position). Only a linked encoder is
    // patched; before the link the chunk is marked for regeneration instead.
    void refreshBlock(glm::ivec3 worldPos) override;
    // Main thread: removes the chunk from the octree, gives back its nodes and light slots.
    void detach() override;
    // Unlinks the chunk below the node of the level, widening the region to each node merged.
    uint32_t detachRecur(unsigned level, uint32_t node, VoxelTree::ChangedRegion& region);
    void updateEffects() override;
    bool hasBlockEffects() const override { return !blockEffects.empty(); }
    // The distance from the window's player to the chunk's base, divided by 512: the priority
    // of the grid task.
    float getEncodingRelativeDeadline() const override;

    // One block's entry in the three tables (local coordinates).
    void updateBlockSound(int x, int y, int z, Sound& sound);
    void updateBlockEffectTable(int x, int y, int z, Block& block, uint8_t meta);
    void updateBlockLight(int x, int y, int z, Block& block, uint8_t meta);

    uint32_t getChunkNode() const { return chunkNode; }
    Block* getBlockById(int id) const;
    // Linked under the window's current generation: the subtree hangs in the tree and the light
    // slots are held.
    bool isLinked() const;
    // Linked before the window's last detachAll: the tree was cut and the light slots freed
    // there, so only the encoder's own nodes are left to give back.
    bool isStale() const;
    const std::vector<uint32_t>& getAllocatedNodes() const { return allocatedNodes; }
    const std::unordered_map<int, uint64_t>& getBlockLightSlots() const { return blockLightSlots; }
    const std::unordered_map<int, std::shared_ptr<AudioSource>>& getBlockSounds() const { return blockSounds; }
    const std::unordered_map<int, std::vector<std::shared_ptr<BlockEffect>>>& getBlockEffects() const
    {
        return blockEffects;
    }
    // The grid while it waits to be linked; none once linked (a linked chunk is patched in the
    // tree itself, so it need not keep 16 KiB per chunk).
    const std::array<uint32_t, 4096>* getGrid() const { return grid.get(); }

private:
    // encodeNode over the grid index of the octant's lowest corner; level 1 reads its eight
    // blocks straight from the grid.
    uint32_t encodeOctant(const uint32_t* cells, int level, int corner);

    // A block whose sprite reads world state: resolved on the main thread when encoding.
    struct DeferredSprite {
        int index;
        int blockId;
        uint8_t meta;
    };

    // The light of a block, or none when its colour and variance are too faint.
    bool getBlockLight(glm::ivec3 local, Block& block, uint8_t meta, LightingStage::LightSource& light) const;

    ChunkWindow& window;
    Chunk& chunk;
    // The window's world: the grid task reads its block table without going through the window.
    World& world;
    std::unique_ptr<std::array<uint32_t, 4096>> grid;
    uint32_t chunkNode = 0;
    std::vector<uint32_t> allocatedNodes;
    std::unordered_map<int, std::shared_ptr<AudioSource>> blockSounds;
    std::unordered_map<int, std::vector<std::shared_ptr<BlockEffect>>> blockEffects;
    std::vector<LightingStage::LightSource> pendingLights;
    std::unordered_map<int, uint64_t> blockLightSlots;
    std::vector<DeferredSprite> deferredSprites;
    bool linked = false;
    uint64_t linkGeneration = 0;
};

} // namespace quarrytide
