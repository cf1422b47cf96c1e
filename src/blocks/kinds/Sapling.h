#pragma once
// A young tree on farmland ("main:oakSapling" and the like). It grows through 127 delayed steps,
// each using a water level of the soil, then builds its whole tree with its sculpture in a final
// step that uses a nutrition point. Soil without water or nutrition at a step kills it.
//
// Meta: bit 0 marks a dead sapling; bits 1-7 count the growth steps (the meta rises by 2 a step).

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"
#include "worldgen/Decoration.h"

namespace quarrytide {

class Sapling : public SpriteBlock {
public:
    static constexpr uint32_t growthSignal = 0;
    static constexpr uint8_t deadMeta = 1;
    // The meta at which the next step builds the tree.
    static constexpr uint8_t fullyGrownMeta = 254;
    // How far up the live sculptor makes sure chunks are ready before the tree is built.
    static constexpr int sculptorHeight = 128;
    // A step comes (4 - nutrition) * stepTicksPerMissingNutrition + (random mod stepDelaySpan)
    // ticks after the previous one.
    static constexpr int stepTicksPerMissingNutrition = 675;
    static constexpr uint64_t stepDelaySpan = 180;

    // The sculpture must outlive the kind.
    Sapling(std::string name, std::string displayName, const Tree::Sculpture& sculpture);
    ~Sapling() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canManuallyDig() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;

    const Tree::Sculpture& getSculpture() const { return *sculpture; }

private:
    static void scheduleStep(LocalWorld& world, glm::ivec3 pos, int nutrition);
    void grow(LocalWorld& world, glm::ivec3 pos);
    void growTree(LocalWorld& world, glm::ivec3 pos, uint8_t soil);

    const Tree::Sculpture* sculpture;
};

} // namespace quarrytide
