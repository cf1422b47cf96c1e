#include "entities/MiningRigEntity.h"

#include <utility>

#include "storage/Serialization.h"

namespace quarrytide {

MiningRigEntity::MiningRigEntity(World& world, uint64_t id, glm::ivec3 machinePosition)
    : Entity(world, typeName, id)
    , machinePosition(machinePosition)
{
}

MiningRigEntity::MiningRigEntity(World& world, std::string typeName, uint64_t id)
    : Entity(world, std::move(typeName), id)
{
}

void MiningRigEntity::update() { }

void MiningRigEntity::draw(GraphicsContext&, WorldDisplay&) { }

void MiningRigEntity::onMessage(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0)
        return;
    switch (static_cast<MessageType>(bytes[0])) {
    case MessageType::Attach:
        if (size >= 2)
            deserialize(bytes + 1, size - 1, drillArea, drillPosition);
        attached = true;
        return;
    case MessageType::DrillMoved:
        deserialize(bytes + 1, size - 1, drillPosition);
        return;
    }
}

void MiningRigEntity::serializeState(std::vector<uint8_t>& out)
{
    serializeInto(out, attached, drillArea, drillPosition);
}

size_t MiningRigEntity::deserializeState(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    attached = data[0] != 0;
    const size_t used = deserialize(data + 1, size - 1, drillArea, drillPosition);
    return used == 0 ? 0 : used + 1;
}

}  // namespace quarrytide
