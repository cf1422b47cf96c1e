#pragma once
// The door: one kind filling three cells stacked on each other. Each cell's meta holds its part
// (bits 0-1: bottom, middle, top), the facing of the actor that placed it (bits 2-3) and whether
// it is open (bit 4). Placing fills all three cells, using any part opens or closes all three,
// breaking any part removes the whole door, and an open door lets entities pass.

#include <array>
#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Door : public SpriteBlock {
public:
    static constexpr uint8_t partMask = 3;
    static constexpr uint8_t openBit = 16;
    static constexpr int height = 3;

    // The side an open door's panel lies against, by facing: it swings a quarter turn.
    static const std::array<Side, 4> openingSides;

    explicit Door(std::string name);
    ~Door() override;

    // 32 states by meta bits 0-4: a panel 3 voxels thick against the facing side when closed,
    // against openingSides when open, named "closed"/"open", the facing's name and the part.
    // Part 3 never occurs and gets an empty description.
    static std::vector<Sprite> makeSprites();

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    // Toggles all three parts, whatever the player holds.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    bool canManuallyDig() override;
    // pos is the bottom cell; all three cells must be replaceable and free of entities. Gives
    // the bottom part's meta and changes nothing.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    // The bottom part fills the two cells above with the upper parts.
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    // Clears the door's other cells; only the broken part yields an item.
    void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta) override;
};

} // namespace quarrytide
