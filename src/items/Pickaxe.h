#pragma once
// The pickaxe: digs stone, ores and bricks, and everything the hand digs, always with its own
// power. Deep ores (pure names ending in "OreX") take a steel or diamond pickaxe; a pickaxe made
// without ores in mind (noOres) leaves the plain ores alone.

#include <string>

#include "items/BasicTool.h"

namespace quarrytide {

class Pickaxe : public PoweredTool {
public:
    Pickaxe(std::string id, Material& material, int uses, float power, std::string displayName, bool noOres = false);

    bool isEffectiveAgainst(Block& block) const;

    bool canDig(ItemStack& stack, Block& block) override;
    float getPowerAgainst(ItemStack& stack, Block& block) override;
    Sound& getDigSoundFor(ItemStack& stack, Block& block) override;

private:
    const bool noOres;
};

} // namespace quarrytide
