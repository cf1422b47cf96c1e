#pragma once
// One straight run of conveyor on which items ride: a start block, a direction of travel and a
// length in whole blocks. Items sit at positions counted in eighths of a block, stored relative
// to the belt's clock so that one clock step moves every item one eighth forward at once.
//
// The belt record is the encoded belt in "belts.dat" and, with the belt views, on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "items/ItemStack.h"
#include "storage/Serialization.h"

namespace quarrytide {

class LocalWorld;

class Belt {
public:
    struct Element {
        // Relative to the clock: the absolute position is time + pos, read as signed 32-bit.
        uint32_t pos = 0;
        // Always exactly one item.
        ItemStack stack;
    };

    // The unit vector of a side: along its axis, positive for East, North and Top.
    static glm::ivec3 unitVector(Side side);

    // The block beyond the last belt block, into which the front item leaves.
    glm::ivec3 getEndPos() const;
    // The index of block p along the belt, or nothing when p is not one of its blocks.
    std::optional<uint32_t> getBlockOffset(glm::ivec3 p) const;
    bool hasItems() const { return !items.empty(); }
    // The energy the driving machine pays per tick: max(1, ceil(length / 16) + ceil(items / 16)).
    int32_t getWeight() const;
    // The absolute position of an item.
    int32_t absolutePosition(const Element& element) const { return static_cast<int32_t>(time + element.pos); }
    // Puts one item of the stack at absolute position a, unless an item lies closer than 4.
    void tryInsertAt(int32_t a, ItemStack& stack);
    // One belt step: a front item at the last eighth is offered to the block beyond the end
    // (through the world's belt manager) and leaves or is held there with the queue behind it;
    // then the clock moves on, also on an empty belt.
    void advance(LocalWorld& world);

    // Compares id, start, direction, operational, length and version; the clock and the items
    // show through version.
    bool operator==(const Belt& other) const;

    uint64_t id = 0;
    // start, direction and length change only through the belt manager, which finds belts by
    // them; holders of a belt move its clock and items.
    glm::ivec3 start { 0 };
    Side direction = Side::West;
    bool operational = false;
    uint32_t time = 0;
    uint32_t length = 1;
    // Ordered by absolute position, rising: the last element is the front item. A vector: a belt
    // holds at most two items a block, and loading many belts pays one allocation each.
    std::vector<Element> items;
    uint64_t version = 0;

private:
    void offerFrontItem(LocalWorld& world);
    // The front item and every item closing up within 4 behind the one held in front of it keep
    // their absolute positions through this step.
    void holdFrontQueue();
};

// The belt record: start, direction, operational byte, time, length, item count, then each item
// as its clock-relative position and its stack record. Neither id nor version is stored. A
// decoded belt starts from id 0, version 0, length 1 and no items. A length of 0 or a direction
// above 5 fails the record; an item whose kind this build lacks decodes as an empty stack and is
// left out, so every element holds an item.
template <> struct SerialCodec<Belt> {
    static void encode(std::vector<uint8_t>& out, const Belt& belt);
    static size_t decode(const uint8_t* data, size_t length, Belt& belt);
};

} // namespace quarrytide
