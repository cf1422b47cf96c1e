#pragma once
// What a chunk asks of the client's picture of it. The client's chunk window makes one encoder per
// chunk it shows and hands it to the chunk (Chunk::beginGridGeneration); the chunk drives the cycle
// and never knows what the encoder draws into. A server never makes one.

#include <glm/vec3.hpp>

namespace quarrytide {

class IChunkEncoder {
public:
    virtual ~IChunkEncoder() = default;

    // Worker side: reads the block id and meta byte of every position of the chunk.
    virtual void generateGrid() = 0;
    // World thread: links the generated grid into the picture.
    virtual void encode() = 0;
    // World thread: one block of the chunk changed (world position).
    virtual void refreshBlock(glm::ivec3 worldPos) = 0;
    // World thread: unlinks the chunk from the picture.
    virtual void detach() = 0;
    // World thread: runs the block effects of the chunk for one frame.
    virtual void updateEffects() = 0;
    virtual bool hasBlockEffects() const = 0;
    // The priority of the grid task: nearer chunks first.
    virtual float getEncodingRelativeDeadline() const = 0;
};

} // namespace quarrytide
