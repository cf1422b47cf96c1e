#pragma once
// The glowing blob: a cube that lights its surroundings white and is dug by hand.

#include <string>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Blob : public BasicBlock {
public:
    explicit Blob(std::string name);
    ~Blob() override;

    bool canManuallyDig() override;
    glm::vec3 getLightColor(uint8_t meta) override;
};

} // namespace quarrytide
