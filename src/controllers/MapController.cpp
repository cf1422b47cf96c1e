#include "controllers/MapController.h"

#include "storage/Serialization.h"
#include "ui/Containers.h"

namespace quarrytide {

MapController::MapController(Player& player)
    : Controller(player)
{
}

void MapController::onConnect(const uint8_t* arguments, size_t length)
{
    uint8_t level = 0;
    if (deserialize(arguments, length, level) == 0)
        return;
    if (level <= static_cast<uint8_t>(IEquipment::MapLevel::Cheat))
        mapLevel = static_cast<IEquipment::MapLevel>(level);
}

Widget* MapController::getWidget() { return new Panel({ 0, 0 }, glm::vec4(0.0f)); }

} // namespace quarrytide
