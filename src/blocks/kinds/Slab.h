#pragma once
// The half block made from a base sprite kind ("main:stoneSlab" from "main:stone"): the base's
// look, hardness and icon, cut to the half of the cell against one face. Meta 0 to 5 is the Side
// whose half it fills, 6 a double slab. The registry makes it when a kind is registered with the
// slab flag.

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

    bool canManuallyDig() override;

    SpriteBlock& getBase() const { return base; }

private:
    SpriteBlock& base;
};

}  // namespace quarrytide
