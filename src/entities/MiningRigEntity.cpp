/*
 * Shows a mining rig's drill by following the machine's drill position and deriving the drawn
 * parts from it. On the local world, update finds the rig once, then compares positions and sends
 * a message only on a change. On a client, onMessage and deserializeState fill the same three
 * fields: attached, drillArea and drillPosition. Drawing works from these fields and shows nothing
 * until attached is set. An area read from bytes must pass fitsRigFrame before it is kept.
 */
#include "entities/MiningRigEntity.h"

#include <glm/ext/matrix_transform.hpp>

#include "entities/Player.h"
#include "world/IWorldPainter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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
    // The entity holds the rig weakly and so never keeps a removed machine alive; this lock holds
    // it for the current update only.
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
    // After a fresh attach the stored position was copied a moment ago, so the Attach message is
    // normally not followed by a DrillMoved in the same update.
    const glm::ivec3 drill = rig->getDrillPos();
    if (drill == drillPosition)
        return;
    drillPosition = drill;
    sendSerialMessage(MessageType::DrillMoved, drillPosition);
}

std::shared_ptr<MMiningRig> MiningRigEntity::attach()
{
    // The unchecked cast relies on update, the one caller, having returned already on a world that
    // is not local.
    auto& localWorld = static_cast<LocalWorld&>(world);
    // Null both when no machine stands there and when it is of another kind.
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

void MiningRigEntity::draw(IWorldPainter& painter)
{
    if (!attached)
        return;
    Player& viewer = painter.getViewer();
    // Kept in doubles: near 10,000,000 neighbouring floats are 1 apart, so an eye at 10,000,000.25
    // would lose its fraction, while the difference of -0.25 to the cell at 10,000,000 survives.
    const glm::dvec3 eye = viewer.getEyePos();
    for (const Segment& segment : getSegmentsInView(viewer.getViewBox())) {
        const VoxelSprite* sprite = &VoxelSprite::miningRigJoint;
        switch (segment.kind) {
        case Segment::Kind::AxleX:
            sprite = &VoxelSprite::miningRigAxelX;
            break;
        case Segment::Kind::AxleY:
            sprite = &VoxelSprite::miningRigAxelY;
            break;
        case Segment::Kind::Joint:
            break;
        case Segment::Kind::Laser:
            sprite = &VoxelSprite::miningRigLaser;
            break;
        case Segment::Kind::Pipe:
            sprite = &VoxelSprite::miningRigPipe;
            break;
        }
        const std::shared_ptr<Model> model = painter.getBuiltInModel(*sprite);
        // A missing model leaves out this segment only.
        if (!model)
            continue;
        // The cell's low corner relative to the eye, in doubles before the rounding to float.
        const glm::vec3 offset(glm::dvec3(segment.cell) - eye);
        painter.drawModel(*model, glm::translate(glm::mat4(1.0f), offset));
    }
}

std::vector<MiningRigEntity::Segment> MiningRigEntity::getSegmentsInView(const BoundingBox<int>& viewBox) const
{
    if (!attached)
        return {};
    return getSegments(drillArea, drillPosition, viewBox);
}

bool MiningRigEntity::fitsRigFrame(const BoundingBox<int>& area)
{
    // In 64 bits: the corners of a forged area may lie at opposite ends of the integers.
    const auto extent = [&](int axis) { return int64_t(area.max[axis]) - int64_t(area.min[axis]); };
    // The maximum is exclusive, so an extent counts cells: z from 20 to 21 is one level. An extent
    // of zero passes as well.
    return extent(0) >= 0 && extent(0) <= MMiningRig::shaftSize && extent(1) >= 0 && extent(1) <= MMiningRig::shaftSize
        && extent(2) >= 0 && extent(2) <= 1;
}

std::vector<MiningRigEntity::Segment> MiningRigEntity::getSegments(
    const BoundingBox<int>& drillArea, glm::ivec3 drillPosition, const BoundingBox<int>& viewBox)
{
    std::vector<Segment> segments;
    const int axleHeight = drillArea.min.z;
    if (drillArea.intersects(viewBox)) {
        // Each axle only where the view reaches (closed, as the overlap test), whatever the area.
        const int lastX = std::min(drillArea.max.x - 1, viewBox.max.x);
        // With the area from 0 to 8 on x, the view from 5 to 20 and the drill at 6, this gives
        // cells 5 and 7; the drill's own cell is left to the joint.
        for (int x = std::max(drillArea.min.x, viewBox.min.x); x <= lastX; ++x) {
            if (x != drillPosition.x)
                segments.push_back({ Segment::Kind::AxleX, { x, drillPosition.y, axleHeight } });
        }
        const int lastY = std::min(drillArea.max.y - 1, viewBox.max.y);
        for (int y = std::max(drillArea.min.y, viewBox.min.y); y <= lastY; ++y) {
            if (y != drillPosition.y)
                segments.push_back({ Segment::Kind::AxleY, { drillPosition.x, y, axleHeight } });
        }
        // Not clipped by itself: the joint is added whenever area and view meet, even if its own
        // cell lies outside the view.
        segments.push_back({ Segment::Kind::Joint, { drillPosition.x, drillPosition.y, axleHeight } });
    }
    // Heights in 64 bits: a drill at the top of the integers has its laser above them, and draws
    // nothing.
    const int64_t laserHeight = int64_t(drillPosition.z) + 1;
    const int64_t top = std::min(axleHeight, viewBox.max.z);
    // Outside the area test, since the pipe can be in view when the axles are not. With the drill
    // at 10, the axles at 14 and a view from 0 to 30, the laser is at 11 and pipes at 12 and 13. A
    // view starting at 12 leaves out the laser and keeps both pipes.
    for (int64_t z = std::max<int64_t>(laserHeight, viewBox.min.z); z < top; ++z) {
        const Segment::Kind kind = z == laserHeight ? Segment::Kind::Laser : Segment::Kind::Pipe;
        segments.push_back({ kind, { drillPosition.x, drillPosition.y, static_cast<int>(z) } });
    }
    return segments;
}

void MiningRigEntity::onMessage(const void* data, size_t size)
{
    // The messages go from the local world's copy to the clients' copies only; the local copy
    // follows its machine and takes nothing a client sends.
    if (world.isLocal())
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0)
        return;
    switch (static_cast<MessageType>(bytes[0])) {
    case MessageType::Attach:
        // Only a refused area, the empty optional, stops the attach; a 0 for input that ended
        // early still counts as a value.
        if (size >= 2 && !decodeDrill(bytes + 1, size - 1))
            return;
        attached = true;
        return;
    case MessageType::DrillMoved:
        deserialize(bytes + 1, size - 1, drillPosition);
        return;
    }
}

void MiningRigEntity::serializeState(std::vector<uint8_t>& out)
{
    // The order is the record's format: deserializeState takes the first byte as the flag and
    // gives the rest to decodeDrill, which also reads the body of an Attach message.
    serializeInto(out, attached, drillArea, drillPosition);
}

size_t MiningRigEntity::deserializeState(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::optional<size_t> used = decodeDrill(data + 1, size - 1);
    if (!used)
        return 0;
    // Set only after the area was accepted, so a refused record leaves the flag alone too.
    attached = data[0] != 0;
    // A full record gives 24 bytes of area, 12 of position and the flag byte, 37 in all.
    return *used == 0 ? 0 : *used + 1;
}

std::optional<size_t> MiningRigEntity::decodeDrill(const uint8_t* data, size_t size)
{
    BoundingBox<int> area;
    const size_t areaBytes = deserialize(data, size, area);
    if (areaBytes == 0)
        return 0;
    if (!fitsRigFrame(area))
        return std::nullopt;
    // Stored before the position is read: input that ends between the two keeps the new area with
    // the old drill position.
    drillArea = area;
    glm::ivec3 drill { 0 };
    const size_t drillBytes = deserialize(data + areaBytes, size - areaBytes, drill);
    if (drillBytes == 0)
        return 0;
    drillPosition = drill;
    return areaBytes + drillBytes;
}

} // namespace quarrytide
