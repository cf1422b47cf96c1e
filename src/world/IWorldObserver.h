#pragma once
// How a world tells the client what happened in it. The client's chunk window implements it and
// the world display hands it to the world (World::setObserver); a server and the developer tool
// pass none, and the world then tells nobody. Every call comes on the world's own thread.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "world/ISoundSource.h"

namespace quarrytide {

class Chunk;
class Sound;

class IWorldObserver {
public:
    virtual ~IWorldObserver() = default;

    // A block or its meta byte changed.
    virtual void onBlockChanged(glm::ivec3 pos, int blockId, uint8_t meta) = 0;
    // A chunk that had no block effects has some now; they run every frame from now on.
    virtual void onChunkHasEffects(std::shared_ptr<Chunk> chunk) = 0;
    // A chunk is about to be released by the purge.
    virtual void onChunkPurged(Chunk& chunk) = 0;
    // A belt view needs a node of the picture to draw its belt sprite in; returns the node.
    virtual uint32_t onBeltViewAdded() = 0;
    // The node that onBeltViewAdded gave a belt view is no longer used.
    virtual void onBeltViewRemoved(uint32_t node) = 0;
    // A sound plays once at a world position.
    virtual void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) = 0;
    // A looping voice, silent until it is given a sound, for a sound that lasts (a player's
    // digging); none where nothing can be heard.
    virtual std::unique_ptr<ISoundSource> createLoopingSource() { return nullptr; }
};

} // namespace quarrytide
