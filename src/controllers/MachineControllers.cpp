/*
 * Turns the bytes a panel is connected with into the machine at the position they hold.
 * MachineController::onConnect() stores both, and derived panels call it first and then narrow the
 * machine to their own type.
 */
#include "controllers/MachineControllers.h"

#include "entities/Player.h"
#include "machines/Machine.h"
#include "storage/Serialization.h"
#include "ui/Containers.h"
#include "world/LocalWorld.h"

namespace quarrytide {

std::shared_ptr<Machine> findConnectedMachine(Player& player, const uint8_t* arguments, size_t length, glm::ivec3& pos)
{
    glm::ivec3 decoded(0);
    // Decoding goes into a local, so pos keeps its old value when the bytes hold no position.
    if (deserialize(arguments, length, decoded) == 0)
        return nullptr;
    pos = decoded;
    // The cast is null for a world that is not a LocalWorld; pos is set by then, but no machine is
    // returned.
    auto* const world = dynamic_cast<LocalWorld*>(&player.getWorld());
    return world ? world->getMachine(decoded) : nullptr;
}

MachineController::MachineController(Player& player)
    : Controller(player)
{
}

void MachineController::onConnect(const uint8_t* arguments, size_t length)
{
    machine = findConnectedMachine(player, arguments, length, machinePos);
}

Widget* MachineController::getWidget() { return makeSpacer(); }

} // namespace quarrytide
