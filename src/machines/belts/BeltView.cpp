/*
 * Moves a copied belt forward between the copies a world takes, shows it, and codes it for the
 * wire. An item's place is the belt's clock plus the item's own offset, so raising that one number
 * moves every item, and the sprite state reads the same clock. Drawing and animation both test the
 * same box against the view first. The table functions repeat the single-record ones under a
 * count.
 */
#include "machines/belts/BeltView.h"

#include <glm/common.hpp>

#include <glm/ext/matrix_transform.hpp>

#include "blocks/BlockRegistry.h"
#include "blocks/kinds/BeltBlocks.h"
#include "entities/Player.h"
#include "items/Item.h"
#include "storage/Serialization.h"
#include "world/IWorldPainter.h"

namespace quarrytide {

void BeltView::advance()
{
    ++tickCounter;
    if (tickCounter % 6 != 0)
        return;
    // The last item in the list is taken as the front one. On a belt of 3 blocks it stops the
    // clock from eighth 3 * 8 - 1 = 23 on, and the items behind it wait too, since they share the
    // clock.
    if (belt.hasItems() && belt.absolutePosition(belt.items.back()) >= static_cast<int64_t>(belt.length) * 8 - 1)
        return;
    ++belt.time;
}

bool BeltView::needsUpdate(const Belt& other, bool otherRunning) const
{
    // A running copy steps on its own clock, so a difference there is no reason to copy again.
    // Once the belt stands still, the view has to show its exact clock.
    if (!otherRunning && belt.time != other.time)
        return true;
    return !(belt == other) || running != otherRunning;
}

void BeltView::draw(IWorldPainter& painter)
{
    if (!belt.hasItems() || !painter.isBoxInView(getBeltViewBox(belt)))
        return;
    const glm::dvec3 eye = painter.getViewer().getEyePos();
    for (Belt::Element& element : belt.items) {
        if (!element.stack.item)
            continue;
        // The eye is subtracted in doubles before narrowing to float, so items far from the
        // world's origin keep their precision.
        const glm::vec3 offset(getBeltItemPosition(belt, element) - eye);
        element.stack.item->drawFlat(painter.getItemPainter(), glm::translate(glm::mat4(1.0f), offset), element.stack);
    }
}

void BeltView::updateAnimation(IWorldPainter& painter, uint32_t node)
{
    if (!painter.isBoxInView(getBeltViewBox(belt)))
        return;
    const auto* conveyor = dynamic_cast<const ConveyorBelt*>(blockRegistry.getBlockByName("main:conveyorBelt"));
    if (!conveyor)
        return;
    painter.showSpriteInNode(node, conveyor->getBeltSpriteForMeta(getBeltAnimationState(*this)));
}

} // namespace quarrytide

namespace quarrytide {

BoundingBox<double> getBeltViewBox(const Belt& belt)
{
    const glm::dvec3 start(belt.start);
    // In doubles: a belt read from damaged bytes may run past the integer coordinate range.
    const glm::dvec3 end
        = start + glm::dvec3(Belt::unitVector(belt.direction)) * (static_cast<double>(belt.length) + 1.0);
    // Sorting the corners covers belts that head towards smaller coordinates: start x 10 and
    // length 3 heading down x give end 6, so the box spans x 6 to 11.
    return BoundingBox<double> { glm::min(start, end), glm::max(start, end) + glm::dvec3(1.0, 1.0, 2.0) };
}

glm::dvec3 getBeltItemPosition(const Belt& belt, const Belt::Element& element)
{
    // Positions count eighths of a block: clock 10 and offset 4 give 14 * 0.125 = 1.75 blocks.
    // From start x 5 that draws at 7.0 heading up x, and at 4.0 heading down.
    const double distance = static_cast<uint32_t>(belt.time + element.pos) * 0.125;
    glm::dvec3 position = glm::dvec3(belt.start) + glm::dvec3(Belt::unitVector(belt.direction)) * distance;
    const int axis = belt.direction.axis();
    position[axis] += belt.direction.isPositive() ? 0.25 : 0.75;
    position[axis == 0 ? 1 : 0] += 0.5;
    position.z += 0.375;
    return position;
}

uint32_t getBeltAnimationState(const BeltView& view)
{
    // The clock's low two bits repeat the animation every 4 steps. Direction value 2, clock 5 and
    // running give 2 + 4 * 1 + 16 = 22.
    return static_cast<uint32_t>(view.belt.direction.value & 3) + 4 * (view.belt.time & 3) + (view.running ? 16 : 0);
}

void encodeBeltView(std::vector<uint8_t>& out, uint64_t id, const BeltView& view)
{
    serializeInto(out, id, view.belt);
    out.push_back(view.running ? 1 : 0);
}

size_t decodeBeltView(const uint8_t* data, size_t length, uint64_t& id, BeltView& view)
{
    uint64_t decodedId = 0;
    if (!deserialize(data, length, decodedId))
        return 0;
    // Decoding fills a local view, so a failing record leaves the caller's id and view untouched.
    BeltView decoded;
    const size_t beltBytes = deserialize(data + sizeof(decodedId), length - sizeof(decodedId), decoded.belt);
    const size_t runningAt = sizeof(decodedId) + beltBytes;
    if (!beltBytes || runningAt >= length)
        return 0;
    decoded.running = data[runningAt] != 0;
    decoded.belt.id = decodedId;
    id = decodedId;
    view = std::move(decoded);
    return runningAt + 1;
}

void encodeBeltViewTable(std::vector<uint8_t>& out, const std::unordered_map<uint64_t, BeltView>& views)
{
    serialDetail::encodeCount(out, views.size());
    for (const auto& [id, view] : views)
        encodeBeltView(out, id, view);
}

size_t decodeBeltViewTable(const uint8_t* data, size_t length, std::unordered_map<uint64_t, BeltView>& views)
{
    uint32_t count = 0;
    if (!serialDetail::decodeCount(data, length, count))
        return 0;
    size_t used = 4;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t id = 0;
        BeltView view;
        const size_t recordBytes = decodeBeltView(data + used, length - used, id, view);
        if (!recordBytes)
            return 0;
        used += recordBytes;
        view.belt.id = 0;
        // The map key alone carries the id here. When an id comes twice, the later record wins.
        views.insert_or_assign(id, std::move(view));
    }
    return used;
}

} // namespace quarrytide
