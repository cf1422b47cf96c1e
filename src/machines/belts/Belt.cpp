/*
 * Moves items along a straight run by one shared clock: an item stores its position minus the
 * clock, so a single ++time carries them all and just the held ones need a write. The items stay
 * ordered from the start of the belt to its end, so the last element is the one to hand on.
 * advance offers it through the belt manager, which takes it by emptying its stack; a stack that
 * is not emptied stays and holds back the queue behind it.
 */
#include "machines/belts/Belt.h"

#include <algorithm>
#include <cstdlib>

#include "machines/belts/BeltManager.h"
#include "world/LocalWorld.h"

namespace quarrytide {

glm::ivec3 Belt::unitVector(Side side)
{
    glm::ivec3 unit { 0 };
    unit[side.axis()] = side.isPositive() ? 1 : -1;
    return unit;
}

glm::ivec3 Belt::getEndPos() const
{
    // In wrapping arithmetic: a belt read from damaged bytes may claim a start and a length that
    // run past the coordinate range, where signed arithmetic would overflow.
    const int axis = direction.axis();
    const uint32_t from = static_cast<uint32_t>(start[axis]);
    glm::ivec3 end = start;
    end[axis] = static_cast<int32_t>(direction.isPositive() ? from + length : from - length);
    return end;
}

std::optional<uint32_t> Belt::getBlockOffset(glm::ivec3 p) const
{
    const int axis = direction.axis();
    for (int other = 0; other < 3; ++other) {
        if (other != axis && p[other] != start[other])
            return std::nullopt;
    }
    // A block before the start wraps to a huge offset and fails the length test below. For a
    // positive direction with start 10 and length 3, p = 12 gives 2, while p = 9 gives 4294967295.
    const uint32_t offset = direction.isPositive()
        ? static_cast<uint32_t>(p[axis]) - static_cast<uint32_t>(start[axis])
        : static_cast<uint32_t>(start[axis]) - static_cast<uint32_t>(p[axis]);
    if (offset < length)
        return offset;
    return std::nullopt;
}

int32_t Belt::getWeight() const
{
    // Adding 15 before dividing rounds up: 17 blocks count as 2, and 3 items on them add 1, for a
    // weight of 3.
    const int64_t lengthPart = (static_cast<int64_t>(length) + 15) / 16;
    const int64_t itemPart = (static_cast<int64_t>(items.size()) + 15) / 16;
    return static_cast<int32_t>(std::max<int64_t>(1, lengthPart + itemPart));
}

void Belt::tryInsertAt(int32_t a, ItemStack& stack)
{
    if (stack.isEmpty())
        return;
    auto place = items.end();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const int64_t c = absolutePosition(*it);
        if (std::llabs(c - a) < 4)
            return;
        // The first item beyond a marks the insertion place, which keeps the list rising. Items
        // further on lie even farther away, so they need no distance test.
        if (c > a) {
            place = it;
            break;
        }
    }
    ItemStack one = stack.extractOne();
    if (one.isEmpty())
        return;
    // The subtraction may wrap, and absolutePosition wraps it back: with time 100 and a = 2 the
    // stored value stands for -98, and 100 - 98 is 2 again.
    items.insert(place, Element { static_cast<uint32_t>(a) - time, std::move(one) });
    ++version;
}

void Belt::advance(LocalWorld& world)
{
    // The last eighth of a belt of length 2 is position 15. The offer comes before the clock step,
    // so that an item held there can have that step cancelled.
    if (hasItems() && absolutePosition(items.back()) >= static_cast<int64_t>(length) * 8 - 1)
        offerFrontItem(world);
    ++time;
}

void Belt::offerFrontItem(LocalWorld& world)
{
    world.getBeltManager().tryInsertInto(getEndPos(), direction.opposite(), items.back().stack);
    ++version;
    if (items.back().stack.isEmpty()) {
        items.pop_back();
        return;
    }
    holdFrontQueue();
}

// Lowering pos by one cancels the ++time that follows in advance. With items at 15, 11 and 6, the
// first two are held (the gap is 4), while the third is 5 behind and moves on to 7; the walk stops
// there, since the items behind it are free to move too.
void Belt::holdFrontQueue()
{
    auto item = items.rbegin();
    int64_t heldAhead = absolutePosition(*item);
    --item->pos;
    for (++item; item != items.rend(); ++item) {
        const int64_t position = absolutePosition(*item);
        if (heldAhead - position > 4)
            return;
        heldAhead = position;
        --item->pos;
    }
}

bool Belt::operator==(const Belt& other) const
{
    return id == other.id && start == other.start && direction == other.direction && operational == other.operational
        && length == other.length && version == other.version;
}

void SerialCodec<Belt>::encode(std::vector<uint8_t>& out, const Belt& belt)
{
    serializeInto(out, belt.start, belt.direction, belt.operational, belt.time, belt.length);
    serialDetail::encodeCount(out, belt.items.size());
    for (const Belt::Element& element : belt.items)
        serializeInto(out, element.pos, element.stack);
}

size_t SerialCodec<Belt>::decode(const uint8_t* data, size_t length, Belt& belt)
{
    // Filled apart from the caller's belt, which therefore keeps its contents when any part of the
    // record fails.
    Belt decoded;
    // The side codec refuses directions outside 0 to 5, which every user of the belt would take
    // as an index into the six sides.
    const size_t headerBytes = deserialize(
        data, length, decoded.start, decoded.direction, decoded.operational, decoded.time, decoded.length);
    if (!headerBytes || decoded.length == 0)
        return 0;
    size_t used = headerBytes;
    uint32_t count = 0;
    if (!serialDetail::decodeCount(data + used, length - used, count))
        return 0;
    used += 4;
    // Every element takes at least 5 bytes, so the count reserves no more than the record holds.
    decoded.items.reserve(std::min<size_t>(count, (length - used) / 5));
    for (uint32_t i = 0; i < count; ++i) {
        // Decoded in place: a loaded world reads many items, and a moved element costs a copy.
        Belt::Element& element = decoded.items.emplace_back();
        const size_t elementBytes = deserialize(data + used, length - used, element.pos, element.stack);
        if (!elementBytes)
            return 0;
        used += elementBytes;
        if (element.stack.isEmpty())
            decoded.items.pop_back();
    }
    belt = std::move(decoded);
    return used;
}

} // namespace quarrytide
