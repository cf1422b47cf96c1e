#pragma once
// Brick blocks: always fully opaque, and their meta records which horizontal neighbours are
// fully opaque (bit s for side s, West to North) so that their art can join up with them. The
// 16 states "0000" to "1111" are the mask written in binary, North first.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Bricks : public SpriteBlock {
public:
    // spriteName is the texture of every face and the icon.
    Bricks(std::string name, std::string displayName, float hardness, const std::string& spriteName);
    ~Bricks() override;

    static std::vector<Sprite> makeSprites(const std::string& spriteName);

    bool isFullyOpaque() override;
    // Sets or clears the side's bit from the neighbour; the vertical sides never count, and a
    // changed mask notifies nobody.
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    // Builds the whole mask at once.
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    // Without a design script of their own, bricks are drawn by the shared "dyedBricks.lua".
    void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine) override;
};

} // namespace quarrytide
