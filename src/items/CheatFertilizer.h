#pragma once
// The cheat fertilizer ("main:cheatFertilizer"): fills a farmland cell's nutrition to the maximum,
// keeping its water level and furrows. It is never used up.

#include <string>

#include "items/Item.h"

namespace quarrytide {

class CheatFertilizer : public BasicItem {
public:
    explicit CheatFertilizer(std::string id);

    // Nothing on anything but farmland, or where the chunk is not ready.
    void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side) override;
};

} // namespace quarrytide
