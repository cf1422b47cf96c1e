#pragma once
// The item processor that smelts with the smelting rules: 20 J a tick at speed 1, 300 progress an item.

#include <glm/vec3.hpp>

#include "machines/MItemProcessor.h"

namespace quarrytide {

class MElectricFurnace : public MItemProcessor {
public:
    // The panel's title and the verb of its tool-tip line "$+ to $+ $+".
    static constexpr const char* displayName = "Electric furnace";
    // The progress one item needs.
    static constexpr int completedProgress = 300;
    static constexpr const char* verb = "Smelts";

    MElectricFurnace(LocalWorld& world, glm::ivec3 pos);

    ItemStack getOutputItem(ItemStack& input) override;
    int getPowerUsage() override;
    int getCompletedProgress() override;

    // The rule's answer without a machine, for the panel's highlights and tool tips.
    static ItemStack getOutputItemS(ItemStack& input);
};

} // namespace quarrytide
