#pragma once
// A glowing gem cluster rooted on one face of its cell; one class serves the lapis, quartz and
// emerald crystals, which differ in name, texture, light and drop. The meta is the root side.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Crystal : public SpriteBlock {
public:
    // dropName is the item (or else block) that breaking the crystal yields; "" yields the
    // crystal itself. The texture is also the icon.
    Crystal(std::string name, std::string displayName, const std::string& texture, glm::vec3 lightColour,
        std::string dropName);
    ~Crystal() override;

    // Six states, "attachedWest" to "attachedTop" in Side order: three shards 3 x 3 voxels across
    // and 6, 7 and 8 long, growing from the root face.
    static std::vector<Sprite> makeSprites(const std::string& texture);

    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    glm::vec3 getLightColor(uint8_t meta) override;

    const std::string& getDropName() const { return dropName; }

private:
    const glm::vec3 lightColour;
    const std::string dropName;
};

} // namespace quarrytide
