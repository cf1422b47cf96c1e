#pragma once
// The panels that the machine block kinds open. Each is connected with its machine's position in
// the common binary encoding and keeps the machine found there; the inventory panel keeps its
// crafting level instead. Their controls and commands are added to these classes as the panels
// are written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "controllers/Controller.h"
#include "controllers/InventoryController.h"

namespace quarrytide {

class Machine;

// The machine at the position that the connect arguments hold, in the player's world when it owns
// the world; none when the bytes hold no position or no machine stands there. The position is
// stored when it decodes.
std::shared_ptr<Machine> findConnectedMachine(Player& player, const uint8_t* arguments, size_t length, glm::ivec3& pos);

// A panel of one machine.
class MachineController : public Controller {
public:
    explicit MachineController(Player& player);

    // Reads the machine's position and binds the machine there; none when the bytes do not hold
    // a position or the player's world has no machine at it.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The panel's controls are added with each machine's panel; until then an empty area.
    Widget* getWidget() override;
    bool isBusy() override { return false; }

    glm::ivec3 getMachinePos() const { return machinePos; }

private:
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

// The nuclear reactor's panel: its 8 x 8 cells are machine slots 100 to 163, and the temperature
// of cell s - 100 is entry s - 100 of cellTemperatures once the first reactor state has arrived.
class NuclearReactorController : public InventoryController {
public:
    explicit NuclearReactorController(Player& player);

    void onConnect(const uint8_t* arguments, size_t length) override;

    // The cells' temperatures in kelvin, empty until the reactor's state arrives.
    std::vector<int32_t> cellTemperatures;

private:
    glm::ivec3 machinePos { 0 };
};

class OilRefineryController : public MachineController {
public:
    using MachineController::MachineController;
};

class PotController : public MachineController {
public:
    using MachineController::MachineController;
};

class SteamGeneratorController : public MachineController {
public:
    using MachineController::MachineController;
};

// The panel of a macerator or an electric furnace (M is its machine class).
template <typename M> class ItemProcessorController : public MachineController {
public:
    using MachineController::MachineController;
};

class UraniumRefineryController : public MachineController {
public:
    using MachineController::MachineController;
};

} // namespace quarrytide

// Panels with files of their own.
#include "controllers/BeltJunctionController.h"
#include "controllers/EngineeringTableController.h"
#include "controllers/ItemExtractorController.h"
#include "controllers/LogicBoxController.h"
#include "controllers/MiningRigController.h"
#include "controllers/PumpController.h"
#include "controllers/QuartzClockController.h"
#include "controllers/SubstationController.h"
