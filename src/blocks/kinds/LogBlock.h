#pragma once
// A tree trunk block ("main:oakLog", the cactus's "main:cactusLog" and the like). Breaking it
// yields the log and, now and then, the sapling of its tree when the tree has one.

#include <string>
#include <vector>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class LogBlock : public BasicBlock {
public:
    // The percent chance that breaking a log also yields its sapling.
    static constexpr int saplingChance = 10;

    // An empty sapling name means the tree has no sapling; its logs draw no random value.
    LogBlock(std::string name, std::string displayName, const std::string& woodName, std::string saplingName);
    ~LogBlock() override;

    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;

    const std::string& getSaplingName() const { return saplingName; }

private:
    const std::string saplingName;
};

} // namespace quarrytide
