#pragma once
// The panels of the machines that turn inputs into products: the grinding bowl, the stone and
// iron pots (one panel, told apart by the mirrored isIron), the oil refinery and the uranium
// refinery. Each mirrors the values its panel shows and pushes them, all at once, when the
// machine differs from the mirror on the side that owns the world.

#include <cstdint>
#include <memory>

#include <glm/vec4.hpp>

#include "controllers/InventoryController.h"

namespace quarrytide {

class MGrindingBowl;
class MOilRefinery;
class MPot;
class MUraniumRefinery;

class GrindingBowlController : public InventoryController {
public:
    explicit GrindingBowlController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    // Player stacks that grind into something.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;
    void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip) override;

    std::shared_ptr<MGrindingBowl> bowl;
    uint32_t progress = 0;
    Command<uint32_t, uint32_t> updateGrindingProgress;
    // One grind of the bound bowl; answers its argument.
    Command<uint32_t, uint32_t> grind;
};

// The pot's heat is a count from 0, not a temperature: the panel shows it only as the pot
// symbol's frame.
class PotController : public InventoryController {
public:
    explicit PotController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    // Fuel, else smeltable stacks, in the player's slots.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;
    // "Smelts to ..." above "Fuel: ..." for any slot.
    void getExtraToolTipLines(int slot, ItemStack& stack, ToolTip& tip) override;

    std::shared_ptr<MPot> pot;
    uint32_t temperature = 0;
    uint32_t progress = 0;
    uint32_t fuelCurrent = 0;
    uint32_t fuelBatch = 0;
    // The progress one smelted item needs; follows isIron, never sent.
    uint32_t completedProgress;
    bool isIron = false;
    Command<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool> updatePotState;
};

class OilRefineryController : public InventoryController {
public:
    static constexpr glm::vec4 oilHighlightColor { 1.0f, 0.0f, 0.0f, 1.0f };
    static constexpr glm::vec4 petrolHighlightColor { 1.0f, 1.0f, 0.0f, 1.0f };

    explicit OilRefineryController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    std::shared_ptr<MOilRefinery> refinery;
    bool switchedOn = false;
    int32_t oilAmount = 0;
    int32_t petrolAmount = 0;
    int32_t storedEnergy = 0;
    Command<uint32_t, bool, int32_t, int32_t, int32_t> updateRefineryState;
    Command<uint32_t, bool> setSwitch;
};

class UraniumRefineryController : public InventoryController {
public:
    explicit UraniumRefineryController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    std::shared_ptr<MUraniumRefinery> refinery;
    int32_t energy = 0;
    int32_t refuAmount = 0;
    int32_t progress = 0;
    Command<uint32_t, int32_t, int32_t, int32_t> updateUraniumRefineryState;
};

} // namespace quarrytide
