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
#include "controllers/ItemProcessorPanels.h"
#include "controllers/ProcessingPanels.h"
#include "controllers/ReactorPanels.h"
#include "controllers/StoragePanels.h"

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
