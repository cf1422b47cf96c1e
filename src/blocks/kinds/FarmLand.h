#pragma once
// Tilled soil ("main:farmland") under crops and saplings. Its meta byte holds a nutrition level
// (bits 0-1), a water level (bits 2-3) and the furrows' orientation (bit 4); bits 5-7 pass through
// every update. A repeating water check draws one level at a time from a water cell or from wetter
// farmland beside it; a player may also water it by hand from a fluid container. Nutrition only
// ever falls: the plants above use it up.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class FarmLand : public SpriteBlock {
public:
    static constexpr uint32_t waterCheckSignal = 1;
    // The check comes waterCheckMinDelay + (random mod waterCheckDelaySpan) ticks later.
    static constexpr int waterCheckMinDelay = 60;
    static constexpr uint64_t waterCheckDelaySpan = 60;
    static constexpr int maxWaterLevel = 3;
    // The units of a water cell that one water level takes.
    static constexpr int unitsPerLevel = 16;
    // The units that watering by hand pulls from the held container for one level.
    static constexpr int unitsPerWatering = 64;
    // What breaking farmland yields, by its nutrition.
    static constexpr std::array<const char*, 4> dropNames { "main:sand", "main:dirt", "main:dirt", "main:grass" };

    explicit FarmLand(std::string name);
    ~FarmLand() override;

    static int getWaterLevelFromMeta(uint8_t meta) { return (meta >> 2) & 3; }
    static int getNutritionFromMeta(uint8_t meta) { return meta & 3; }
    // The meta with new nutrition and water levels (each 0 to 3) and the other bits kept.
    static uint8_t makeUpdatedMeta(uint8_t meta, int nutrition, int water)
    {
        return static_cast<uint8_t>((meta & 0xF0) | nutrition | (water << 2));
    }
    // Replaces whatever the position has pending by one water check with a fresh random delay.
    static void scheduleWaterCheck(LocalWorld& world, glm::ivec3 pos);

    // The 32 states: orientation, then water level, then nutrition, so that meta bits 0-4 are
    // the state index.
    static std::vector<Sprite> makeSprites();

    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canManuallyDig() override;
    bool isFluidInteractable() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos) override;
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override;
    // The whole cell, whatever the furrows look like.
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;

private:
    static void checkWater(LocalWorld& world, glm::ivec3 pos);
    // Takes one level's worth of water from the neighbour when it can give it.
    static bool drawWaterFrom(LocalWorld& world, glm::ivec3 neighbour, int waterLevel);
    // Whether the held stack gave a full watering; a short pull goes back into the container.
    static bool pullWatering(ItemStack& held);
};

} // namespace quarrytide
