#pragma once
// The leaves of a tree's crown ("main:leaves", "main:mapleLeaves"). They never drop themselves,
// only a stick now and then.

#include <string>
#include <vector>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Leaves : public BasicBlock {
public:
    // The percent chance that breaking leaves yields a stick.
    static constexpr int stickChance = 25;

    Leaves(std::string name, std::string displayName, const std::string& texture);
    ~Leaves() override;

    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
};

} // namespace quarrytide
