#pragma once
// The electric drill: digs any block in two ticks for 1 J instead of wearing out. Its stacks hold
// their stored energy (0 to 20000 J) and take it from chargers and machines like a battery.

#include <string>

#include "items/IEnergyContainingItem.h"
#include "items/ITool.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class ElectricDrill : public StatefulItem<int>, public IEnergyContainingItem, public ITool {
public:
    static constexpr int capacity = 20000;
    // The joules that one pixel of the 8-pixel charge gauge stands for.
    static constexpr int joulesPerGaugePixel = 2500;

    explicit ElectricDrill(std::string id);

    // The stored joules, never below 0 nor above the capacity, whatever a decoded state claims.
    int getEnergy(ItemStack& stack);
    // The pixels of the charge gauge, 0 to 8, filled from the bottom.
    static int getGaugeHeight(int energy);

    // The icon with the charge gauge along its right edge, drawn also when empty.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    std::string getDisplayName(ItemStack& stack) override;
    // "E/20000 J".
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    // Only empty drills of one kind stack together.
    bool canMerge(ItemStack& a, ItemStack& b) override;

    // Both move at most amount (nothing for an amount below 1) and return what moved.
    int pullEnergy(ItemStack& stack, int amount) override;
    int pushEnergy(ItemStack& stack, int amount) override;

    // Any block, while the drill holds energy.
    bool canDig(ItemStack& stack, Block& block) override;
    // Half the block's hardness, so that every dig ends on its second tick.
    float getPowerAgainst(ItemStack& stack, Block& block) override;
    Sound& getDigSoundFor(ItemStack& stack, Block& block) override;
    // Breaks the block and takes 1 J, never going below 0.
    void harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position) override;
};

} // namespace quarrytide
