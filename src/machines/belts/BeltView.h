#pragma once
// A copy of one belt that a world keeps for showing it: for drawing its items, animating the
// belt and pushing entities that stand on it. A running view moves on its own clock between the
// copies the world makes of the belt, so a running belt needs no new copy until it changes.
//
// The view record on the wire is the belt's id (u64), the belt record and a running byte; the
// login reply carries a table of them (a u32 count, then the records).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "machines/belts/Belt.h"

namespace quarrytide {

class IWorldPainter;

class BeltView {
public:
    // One tick: every 6th call moves the copy's clock one step, unless the front item waits at
    // the last eighth for the world to say whether it left.
    void advance();
    // Whether the view must take a fresh copy of the belt.
    bool needsUpdate(const Belt& other, bool otherRunning) const;

    // While the belt is in sight, draws each item flat at its place on the belt.
    void draw(IWorldPainter& painter);
    // While the belt is in sight, points its sprite node (every block of the belt shows it) at
    // the conveyor belt's sprite of the current animation state.
    void updateAnimation(IWorldPainter& painter, uint32_t node);

    // advance calls since the view was made; a fresh copy of the belt keeps it.
    uint64_t tickCounter = 0;
    Belt belt;
    // The driving machine paid for the belt in its last update: only running views advance
    // and push entities.
    bool running = false;
};

// The space a view draws in: every belt block, the end block and two blocks of height for the
// items (from the smaller to the larger of start and start + (length + 1) * unit, then one more
// block along x and y and two along z).
BoundingBox<double> getBeltViewBox(const Belt& belt);
// Where an item is drawn: its distance along the belt, a quarter block past the entry face
// (measured from the far side of the block on a belt heading West or South), centred across
// the belt and 3/8 of a block above the floor.
glm::dvec3 getBeltItemPosition(const Belt& belt, const Belt::Element& element);
// The conveyor state shown: (direction & 3) + 4 * (clock & 3), plus 16 while running.
uint32_t getBeltAnimationState(const BeltView& view);

// One record: the id, the belt record, the running byte (any non-zero byte is true).
void encodeBeltView(std::vector<uint8_t>& out, uint64_t id, const BeltView& view);
// 0 for fewer than 8 bytes, a failing belt record or a missing running byte; otherwise the bytes
// used, with view a fresh view (tick counter and version 0) of the belt under id.
size_t decodeBeltView(const uint8_t* data, size_t length, uint64_t& id, BeltView& view);
// A u32 count, then the records in the map's order.
void encodeBeltViewTable(std::vector<uint8_t>& out, const std::unordered_map<uint64_t, BeltView>& views);
// Adds each record under its id (replacing one there), with the copy's id 0. Fewer than 4 bytes,
// a count with bit 31 set or a failing record give 0, keeping the records added before it;
// otherwise the bytes used.
size_t decodeBeltViewTable(const uint8_t* data, size_t length, std::unordered_map<uint64_t, BeltView>& views);

} // namespace quarrytide
