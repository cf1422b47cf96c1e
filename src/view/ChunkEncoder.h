#pragma once
// Turns one chunk into its part of the chunk window's picture. The grid is generated from the
// chunk's blocks on a worker; encode, refreshBlock and detach run on the world's thread. The
// chunk drives the cycle (Chunk::beginGridGeneration, regenerateGrid, tryEncodeIntoSVO).

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "world/IChunkEncoder.h"

namespace quarrytide {

class Chunk;
class ChunkWindow;

class ChunkEncoder final : public IChunkEncoder {
public:
    ChunkEncoder(ChunkWindow& window, Chunk& chunk);
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    // Worker side: reads the block id and meta byte of every position of the chunk.
    void generateGrid() override;
    // World thread: links the generated grid into the window.
    void encode() override;
    // World thread: one block of the chunk changed (world position).
    void refreshBlock(glm::ivec3 worldPos) override;
    // World thread: unlinks the chunk from the window.
    void detach() override;
    void updateEffects() override;
    bool hasBlockEffects() const override { return false; }
    // The distance from the window's player to the chunk's base, divided by 512: the priority
    // of the grid task.
    float getEncodingRelativeDeadline() const override;

    bool isLinked() const { return linked; }
    // The block ids and meta bytes, by local index, that the last grid was generated from.
    const std::array<uint32_t, 4096>& getGridBlockIds() const { return gridBlockIds; }
    const std::array<uint8_t, 4096>& getGridMeta() const { return gridMeta; }

private:
    ChunkWindow& window;
    Chunk& chunk;
    std::array<uint32_t, 4096> gridBlockIds {};
    std::array<uint8_t, 4096> gridMeta {};
    bool linked = false;
};

}  // namespace quarrytide
