#pragma once
// The axe: digs wood and leaves with its power, and fells a grown tree in one use. Striking a
// trunk (logs with meta bit 0 set, as trees grow them) breaks the connected wood and the leaves
// reachable from it upwards and sideways, up to a budget of cells; a log placed by hand breaks
// alone.

#include <string>

#include <glm/vec3.hpp>

#include "items/BasicTool.h"

namespace quarrytide {

class Block;

class Axe : public PoweredTool {
public:
    Axe(std::string id, Material& material, int uses, float power, std::string displayName);

    // Leaves, planks and logs, by name.
    static bool isEffectiveAgainst(Block& block);
    static bool isLeaves(Block& block);

    bool canDig(ItemStack& stack, Block& block) override;
    float getPowerAgainst(ItemStack& stack, Block& block) override;
    Sound& getDigSoundFor(ItemStack& stack, Block& block) override;
    // A block dug by hand breaks alone without wear; anything else spends one use and, for
    // leaves or a grown trunk, fells the tree.
    void harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position) override;

    // The most cells one strike breaks: the largest tree the world grows (a crown of radius 6
    // on its trunk) has fewer than half as many, and a forest of touching crowns costs no more
    // than this.
    static constexpr int fellingBudget = 2048;

    // Breaks the tree from position: each cell that holds leaves, or wood the axe is effective
    // against with meta bit 0 set, then its West, East, South, North and Top neighbours. All the
    // connected wood goes first, depth first; then the leaves met on the way and the leaves they
    // touch, nearest first. A walk through leaves never enters wood, and it stops after
    // fellingBudget cells. The walk keeps its own stack, so a mass of any size leaves the call
    // stack alone.
    static void walkTree(LocalWorld& world, glm::ivec3 position);
};

} // namespace quarrytide
