#include "entities/MiningRigEntity.h"

#include <algorithm>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/MMiningRig.h"
#include "storage/Serialization.h"
#include "world/LocalWorld.h"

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

void MiningRigEntity::update()
{
    if (!world.isLocal())
        return;
    std::shared_ptr<MMiningRig> rig = machine.lock();
    if (!rig) {
        // Found once and gone since: the rig has been removed.
        if (attached) {
            despawn();
            return;
        }
        rig = attach();
        if (!rig)
            return;
    }
    if (rig->isDetached()) {
        despawn();
        return;
    }
    const glm::ivec3 drill = rig->getDrillPos();
    if (drill == drillPosition)
        return;
    drillPosition = drill;
    sendSerialMessage(MessageType::DrillMoved, drillPosition);
}

std::shared_ptr<MMiningRig> MiningRigEntity::attach()
{
    auto& localWorld = static_cast<LocalWorld&>(world);
    std::shared_ptr<MMiningRig> rig = std::dynamic_pointer_cast<MMiningRig>(localWorld.getMachine(machinePosition));
    if (!rig) {
        // The rig was broken in the tick that spawned this drill: nothing is left to show.
        Log::warn(
            formatString("No mining rig machine at expected position $+; its drill head despawns", machinePosition));
        despawn();
        return nullptr;
    }
    machine = rig;
    attached = true;
    drillArea = rig->getDrillAreaBB();
    drillPosition = rig->getDrillPos();
    sendSerialMessage(MessageType::Attach, drillArea, drillPosition);
    return rig;
}

// The models are the client's; what stands where is getSegmentsInView's.
void MiningRigEntity::draw(GraphicsContext&, WorldDisplay&) { }

std::vector<MiningRigEntity::Segment> MiningRigEntity::getSegmentsInView(const BoundingBox<int>& viewBox) const
{
    if (!attached)
        return {};
    return getSegments(drillArea, drillPosition, viewBox);
}

std::vector<MiningRigEntity::Segment> MiningRigEntity::getSegments(
    const BoundingBox<int>& drillArea, glm::ivec3 drillPosition, const BoundingBox<int>& viewBox)
{
    std::vector<Segment> segments;
    const int axleHeight = drillArea.min.z;
    if (drillArea.intersects(viewBox)) {
        for (int x = drillArea.min.x; x < drillArea.max.x; ++x) {
            if (x != drillPosition.x)
                segments.push_back({ Segment::Kind::AxleX, { x, drillPosition.y, axleHeight } });
        }
        for (int y = drillArea.min.y; y < drillArea.max.y; ++y) {
            if (y != drillPosition.y)
                segments.push_back({ Segment::Kind::AxleY, { drillPosition.x, y, axleHeight } });
        }
        segments.push_back({ Segment::Kind::Joint, { drillPosition.x, drillPosition.y, axleHeight } });
    }
    const int laserHeight = drillPosition.z + 1;
    const int top = std::min(axleHeight, viewBox.max.z);
    for (int z = std::max(laserHeight, viewBox.min.z); z < top; ++z) {
        const Segment::Kind kind = z == laserHeight ? Segment::Kind::Laser : Segment::Kind::Pipe;
        segments.push_back({ kind, { drillPosition.x, drillPosition.y, z } });
    }
    return segments;
}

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

} // namespace quarrytide
