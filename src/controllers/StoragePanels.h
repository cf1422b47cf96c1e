#pragma once
// The panels of the machines that store or generate something: the accumulator, the barrel and
// the combustion and steam generators. Each keeps a copy of the values its panel shows; on the
// side that owns the world its update compares the copy with the machine every tick and, when
// anything differs, copies the values and sends one update command with all of them, which the
// client's copy stores. The widgets are bound to the copy, so they follow it without a rebuild.

#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "controllers/InventoryController.h"

namespace quarrytide {

class MAccumulator;
class MBarrel;
class MCombustionGenerator;
class MSteamGenerator;

class AccumulatorController : public InventoryController {
public:
    explicit AccumulatorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    // Both machine slots, and energy items in the player's slots.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    std::shared_ptr<MAccumulator> accumulator;
    int32_t energy = 0;
    Command<uint32_t, int32_t> updateAccumulatorState;
};

class BarrelController : public InventoryController {
public:
    explicit BarrelController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;

    std::shared_ptr<MBarrel> barrel;
    std::string fluidName;
    int32_t fluidAmount = 0;
    Command<uint32_t, std::string, int32_t> updateBarrelState;
};

class CombustionGeneratorController : public InventoryController {
public:
    // The tint of petrol and of the petrol slot.
    static constexpr glm::vec4 petrolHighlightColor { 1.0f, 1.0f, 0.0f, 1.0f };

    explicit CombustionGeneratorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    // The tank gauge keeps a reference to its fluid's name.
    std::string petrolName = "main:petrol";
    std::shared_ptr<MCombustionGenerator> generator;
    bool switchedOn = false;
    int32_t petrolLevel = 0;
    int32_t storedEnergy = 0;
    Command<uint32_t, bool, int32_t, int32_t> updateCombustionGeneratorState;
    // Sets the machine's switch where it is bound; the next push brings the state back.
    Command<uint32_t, bool> setSwitch;
};

// The steam generator's heat is a count from 0, not a temperature: the panel shows it only as the
// pot symbol's frame.
class SteamGeneratorController : public InventoryController {
public:
    explicit SteamGeneratorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;
    void update() override;
    Widget* getRightPanel() override;

    std::string waterName = "main:water";
    std::shared_ptr<MSteamGenerator> generator;
    uint32_t temperature = 0;
    int32_t waterLevel = 0;
    uint32_t fuelCurrent = 0;
    uint32_t fuelBatch = 0;
    int32_t storedEnergy = 0;
    Command<uint32_t, uint32_t, int32_t, uint32_t, uint32_t, int32_t> updateSteamGeneratorState;
};

} // namespace quarrytide
