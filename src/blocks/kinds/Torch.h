#pragma once
// The torch: a flickering yellow light with a flame effect. It stands on the floor or hangs on a
// wall, never from a ceiling; its meta is the side of its support (4 on the floor), and it breaks
// and drops when that support turns into air. Entities pass through it.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Torch : public SpriteBlock {
public:
    static constexpr uint8_t uprightMeta = 4;

    explicit Torch(std::string name);
    ~Torch() override;

    // Five states: "attachedWest" to "attachedNorth" (a stick climbing from the wall), "upright".
    static std::vector<Sprite> makeSprites();

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    bool canManuallyDig() override;
    glm::vec3 getLightColor(uint8_t meta) override;
    float getLightVariance(uint8_t meta) override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    // Refuses a support on Top; otherwise the support side becomes the meta.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    void getEffects(uint8_t meta, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out) override;
};

} // namespace quarrytide
