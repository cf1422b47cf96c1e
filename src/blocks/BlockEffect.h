#pragma once
// A visual effect of a placed block (sparks, smoke) that the client keeps alive near the player.
// Kinds create effects with Block::getEffects; the client's chunk window updates them every frame
// through the sink it implements, so the simulation holds no client object.

#include <memory>

namespace quarrytide {

// What an effect may do to the client's view of the world; implemented by the chunk window.
class IBlockEffectSink {
public:
    virtual ~IBlockEffectSink() = default;
};

class BlockEffect {
public:
    virtual ~BlockEffect() = default;

    virtual void update(IBlockEffectSink& sink) = 0;
};

}  // namespace quarrytide
