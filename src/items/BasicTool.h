#pragma once
// The base of the hand tools that wear out: axes, pickaxes and the chisel. Each stack counts the
// uses it has spent (BasicToolState); digging a block that the bare hand could not dig spends one.
// A worn-out tool stays in its slot and still digs what the hand digs, without further wear.

#include <cstdint>
#include <string>

#include <glm/vec4.hpp>

#include "items/ITool.h"
#include "items/ItemStates.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Material;

class BasicTool : public StatefulItem<BasicToolState>, public ITool {
public:
    BasicTool(std::string id, Material& material, uint32_t maxUses);

    // The stack's spent uses, its state created first when missing.
    uint32_t& uses(ItemStack& stack) { return getState(stack).uses; }
    // What is left, never below 0, whatever a decoded state claims.
    uint32_t usesLeft(ItemStack& stack);
    bool isWornOut(ItemStack& stack) { return uses(stack) >= maxUses; }
    // High above half of maxUses, Medium above a fifth, Low otherwise.
    glm::vec4 getUsesColor(uint32_t usesLeft) const;
    // The pixels of the 8-pixel durability bar that usesLeft fills.
    int getUsesBarWidth(uint32_t usesLeft) const;
    uint32_t getMaxUses() const { return maxUses; }

    // The icon, and under it the durability bar once the tool has been used.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    // "Uses left: N/M" in the uses colour.
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    // Spends a use unless the block is dug by hand (never past maxUses), then breaks the block.
    void harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position) override;

protected:
    // One more use spent; a worn-out tool (one switched in during a dig) stays at maxUses.
    void wear(ItemStack& stack);

    Material& material;
    const uint32_t maxUses;
};

// A power against the blocks a tool is effective against, and the tool's display name.
class PoweredTool : public BasicTool {
public:
    PoweredTool(std::string id, Material& material, int uses, float power, std::string displayName);

    std::string getDisplayName(ItemStack& stack) override;
    // The uses line, then "Power: P".
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    float getPower() const { return power; }

protected:
    const float power;
    const std::string displayName;
};

} // namespace quarrytide
