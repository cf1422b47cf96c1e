#pragma once
// The centrifuge: a decorative block with the states "off" and "on" and no machine. Nothing
// changes its meta, so it shows "off"; its art comes from its design script or sprite directory.

#include <string>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Centrifuge : public SpriteBlock {
public:
    explicit Centrifuge(std::string name);
    ~Centrifuge() override;

    bool canManuallyDig() override;
};

} // namespace quarrytide
