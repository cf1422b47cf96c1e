#pragma once
// The chain: a thin vertical post through its cell, dug by hand.

#include <string>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Chain : public SpriteBlock {
public:
    explicit Chain(std::string name);
    ~Chain() override;

    bool canManuallyDig() override;
};

} // namespace quarrytide
