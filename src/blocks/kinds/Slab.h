#pragma once
// The half block made from a base sprite kind ("main:stoneSlab" from "main:stone"): the base's
// look, hardness and icon, cut to the half of the cell against one face. Meta 0 to 5 is the Side
// whose half it fills, 6 a double slab. The registry makes it when a kind is registered with the
// slab flag. A slab of the same kind used on its open face becomes a double slab.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Slab : public SpriteBlock {
public:
    static constexpr uint8_t doubleSlabMeta = 6;

    // The base must outlive the slab; kinds live until the program ends.
    Slab(std::string name, SpriteBlock& base);
    ~Slab() override;

    // Seven states from the base's first state: "filled0" to "filled5", each with its first box
    // cut to the half against that side, then "full" with the boxes unchanged.
    static std::vector<Sprite> makeSprites(const SpriteBlock& base);

    // The same slab kind held against the open face (the clicked side xor the meta is 1) makes a
    // double slab and uses one slab, silently; anything else is the held item's use.
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    // Two slabs from a double slab, else one.
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    // As diggable by hand as the base.
    bool canManuallyDig() override;
    // The slab lies against the clicked block: the meta is the side that touches it.
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;

    // Takes the base's sounds, publishes copies of the base's art as the SLAB_BASE_* globals and
    // names the shared script "slab.lua". The base was loaded before, on a server as on a client.
    void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine) override;
    // The base kind's art; the icon keeps only its lower half, a slab seen from the side, so that
    // a slab and its full block differ in an inventory.
    void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) override;

    SpriteBlock& getBase() const { return base; }

private:
    SpriteBlock& base;
};

} // namespace quarrytide
