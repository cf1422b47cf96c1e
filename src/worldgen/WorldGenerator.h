#pragma once

namespace quarrytide {

// Fills the chunks that a world file does not hold. Each world type makes its own; a world owns
// one. generateChunk runs on worker threads, several at once for different chunks.

class Chunk;

class WorldGenerator {
public:
    virtual ~WorldGenerator() = default;

    virtual void generateChunk(Chunk& chunk) = 0;
};

} // namespace quarrytide
