#pragma once
// The chisel: a cheap tool that cuts plain stone ("main:stone" only) at hand speed, for 32 uses.

#include <string>

#include "items/BasicTool.h"

namespace quarrytide {

class Chisel : public BasicTool {
public:
    static constexpr uint32_t chiselUses = 32;

    explicit Chisel(std::string id);

    std::string getDisplayName(ItemStack& stack) override;
    bool canDig(ItemStack& stack, Block& block) override;
    float getPowerAgainst(ItemStack& stack, Block& block) override;
    Sound& getDigSoundFor(ItemStack& stack, Block& block) override;
};

} // namespace quarrytide
