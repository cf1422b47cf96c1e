#include "controllers/MachineControllers.h"

#include "entities/Player.h"
#include "machines/Machine.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MachineController::MachineController(Player& player)
    : Controller(player)
{
}

void MachineController::onConnect(const uint8_t* arguments, size_t length)
{
    glm::ivec3 pos(0);
    if (deserialize(arguments, length, pos) == 0)
        return;
    machinePos = pos;
    auto* const world = dynamic_cast<LocalWorld*>(&getPlayer().getWorld());
    if (world)
        machine = world->getMachine(pos);
}

InventoryController::InventoryController(Player& player)
    : Controller(player)
{
}

void InventoryController::onConnect(const uint8_t* arguments, size_t length)
{
    int32_t value = 0;
    if (deserialize(arguments, length, value) == 0)
        return;
    level = static_cast<ItemRecipe::Level>(value);
}

} // namespace quarrytide
