#pragma once
// The panels that the machine block kinds open. Each is connected with its machine's position in
// the common binary encoding and keeps the machine found there; the inventory panel keeps its
// crafting level instead. Their controls and commands are added to these classes as the panels
// are written.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "controllers/Controller.h"
#include "items/ItemRecipe.h"

namespace quarrytide {

class Machine;

// A panel of one machine.
class MachineController : public Controller {
public:
    explicit MachineController(Player& player);

    // Reads the machine's position and keeps the machine there; none when the bytes do not hold a
    // position or the player's world has no machine at it.
    void onConnect(const uint8_t* arguments, size_t length) override;

    const std::shared_ptr<Machine>& getMachine() const { return machine; }
    glm::ivec3 getMachinePos() const { return machinePos; }

private:
    std::shared_ptr<Machine> machine;
    glm::ivec3 machinePos { 0 };
};

class AccumulatorController : public MachineController {
public:
    using MachineController::MachineController;
};

class BarrelController : public MachineController {
public:
    using MachineController::MachineController;
};

class ChemicalReactorController : public MachineController {
public:
    using MachineController::MachineController;
};

class CrateController : public MachineController {
public:
    using MachineController::MachineController;
};

class GrindingBowlController : public MachineController {
public:
    using MachineController::MachineController;
};

class CombustionGeneratorController : public MachineController {
public:
    using MachineController::MachineController;
};

class EngineeringTableController : public MachineController {
public:
    using MachineController::MachineController;
};

class LogicBoxController : public MachineController {
public:
    using MachineController::MachineController;
};

class NuclearReactorController : public MachineController {
public:
    using MachineController::MachineController;
};

// The mining rig's panel: its slots, its depth and the blocks it has mined.
class MiningRigController : public MachineController {
public:
    using MachineController::MachineController;
};

class OilRefineryController : public MachineController {
public:
    using MachineController::MachineController;
};

class PotController : public MachineController {
public:
    using MachineController::MachineController;
};

class PumpController : public MachineController {
public:
    using MachineController::MachineController;
};

class QuartzClockController : public MachineController {
public:
    using MachineController::MachineController;
};

class SteamGeneratorController : public MachineController {
public:
    using MachineController::MachineController;
};

class BeltJunctionController : public MachineController {
public:
    using MachineController::MachineController;
};

class ItemExtractorController : public MachineController {
public:
    using MachineController::MachineController;
};

// The panel of a macerator or an electric furnace (M is its machine class).
template <typename M> class ItemProcessorController : public MachineController {
public:
    using MachineController::MachineController;
};

class SubstationController : public MachineController {
public:
    using MachineController::MachineController;
};

class UraniumRefineryController : public MachineController {
public:
    using MachineController::MachineController;
};

// The crafting panel: the player's inventory with the recipes up to its level.
class InventoryController : public Controller {
public:
    explicit InventoryController(Player& player);

    // Reads the level (a 32-bit number); the player's own level when the bytes hold none.
    void onConnect(const uint8_t* arguments, size_t length) override;

    ItemRecipe::Level getLevel() const { return level; }

private:
    ItemRecipe::Level level = ItemRecipe::Level::PlayerInventory;
};

} // namespace quarrytide
