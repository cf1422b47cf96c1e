#pragma once
// The rake ("main:rake"): used on the top of grass or dirt under open air it tills the cell into
// farmland, its furrows across the actor's facing. It is never used up.

#include <string>

#include "items/Item.h"

namespace quarrytide {

class Rake : public BasicItem {
public:
    // The nutrition that tilled grass and tilled dirt start with.
    static constexpr uint8_t grassNutrition = 2;
    static constexpr uint8_t dirtNutrition = 1;
    // The farmland bit of furrows that run north to south.
    static constexpr uint8_t northSouthFurrows = 0x10;

    explicit Rake(std::string id);

    // Nothing off the top face, under anything but air, on other blocks, or where a chunk is not
    // ready.
    void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side) override;
};

} // namespace quarrytide
