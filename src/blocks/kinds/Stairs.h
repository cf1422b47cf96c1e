#pragma once
// The stairs made from a base sprite kind ("main:stoneStairs" from "main:stone"): the base's
// hardness, four states by the horizontal Side of the entry. Their art comes from a design script
// or a sprite directory. The registry makes them when a kind is registered with the stairs flag.

#include <string>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Stairs : public SpriteBlock {
public:
    // The base must outlive the stairs; kinds live until the program ends.
    Stairs(std::string name, SpriteBlock& base);
    ~Stairs() override;

    SpriteBlock& getBase() const { return base; }

private:
    SpriteBlock& base;
};

}  // namespace quarrytide
