#pragma once
// An item kind that digs blocks. The player's digging loop asks the selected stack's tool (or the
// bare hand) whether it may dig, with what power, with which sound, and lets it end the dig.

#include <glm/vec3.hpp>

namespace quarrytide {

class Block;
class ItemStack;
class LocalWorld;
class Sound;

class ITool {
public:
    virtual ~ITool() = default;

    virtual bool canDig(ItemStack& stack, Block& block) = 0;
    virtual float getPowerAgainst(ItemStack& stack, Block& block) = 0;
    virtual Sound& getDigSoundFor(ItemStack& stack, Block& block) = 0;
    // Ends a finished dig of the block at position.
    virtual void harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position) = 0;
};

} // namespace quarrytide
