#include "machines/belts/BeltManager.h"

#include <string>

#include "world/LocalWorld.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "storage/DataUpdatePlanner.h"

namespace quarrytide {

BeltManager::BeltManager(LocalWorld& world)
    : world(world)
{
}

BeltManager::~BeltManager() = default;

void BeltManager::load()
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!world.getPlanner().read(fileName, world.getStore(), bytes, error)) {
        if (!error.empty())
            Log::warn(formatString("Failed to read the belts: $+", error));
        return;
    }
    std::vector<std::shared_ptr<Belt>> loaded;
    if (!bytes.empty() && !decodeBelts(bytes.data(), bytes.size(), loaded))
        Log::warn("The belts of this world are damaged and were not loaded.");
    belts = std::move(loaded);
    for (const auto& belt : belts) {
        belt->id = world.allocBeltId();
        world.onBeltUpdated(*belt, false);
    }
}

void BeltManager::save() { encodeBelts(world.getPlanner().newFile(fileName), belts); }

size_t BeltManager::decodeBelts(const uint8_t* data, size_t length, std::vector<std::shared_ptr<Belt>>& belts)
{
    uint32_t count = 0;
    if (!serialDetail::decodeCount(data, length, count))
        return 0;
    size_t used = 4;
    std::vector<std::shared_ptr<Belt>> decoded;
    for (uint32_t i = 0; i < count; ++i) {
        auto belt = std::make_shared<Belt>();
        const size_t beltBytes = deserialize(data + used, length - used, *belt);
        if (!beltBytes)
            return 0;
        used += beltBytes;
        decoded.push_back(std::move(belt));
    }
    belts = std::move(decoded);
    return used;
}

void BeltManager::encodeBelts(std::vector<uint8_t>& out, const std::vector<std::shared_ptr<Belt>>& belts)
{
    serialDetail::encodeCount(out, belts.size());
    for (const auto& belt : belts)
        serializeInto(out, *belt);
}

}  // namespace quarrytide
