/*
 * Owns the list of belts and finds them through hash indexes by start block, by end block and by
 * the line they lie on, which hold list positions. A change of a belt's start, direction, length
 * or list position must therefore sit between unindex and index. Placing a block lengthens, joins
 * or creates belts, and removing one shortens, splits or deletes them, while the clock is adjusted
 * so that items stay on their blocks. An advancing belt comes back through tryInsertInto, which
 * hands its front item to a machine, another belt or the world.
 */
#include "machines/belts/BeltManager.h"

#include <algorithm>
#include <string>

#include "blocks/Block.h"
#include "blocks/kinds/Casing.h"
#include "entities/ItemEntity.h"
#include "foundation/BoundingBox.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/Machine.h"
#include "storage/DataUpdatePlanner.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// The first belt in list order among the index entries under pos that match.
template <typename Map, typename Matches>
std::optional<size_t> firstIndexedMatch(const Map& map, glm::ivec3 pos, const Matches& matches)
{
    // The index gives its entries in no list order, so the lowest matching position is sought.
    // Comparing positions first spares the costlier match for entries that could not win.
    std::optional<size_t> found;
    const auto [begin, end] = map.equal_range(pos);
    for (auto entry = begin; entry != end; ++entry) {
        const size_t position = entry->second;
        if ((!found || position < *found) && matches(position))
            found = position;
    }
    return found;
}

template <typename Map> void removeIndexEntry(Map& map, glm::ivec3 key, size_t position)
{
    // Several belts may share a key, so the entry is picked by list position. Finding none means
    // that a belt was changed without being unindexed first.
    const auto [begin, end] = map.equal_range(key);
    for (auto entry = begin; entry != end; ++entry) {
        if (entry->second == position) {
            map.erase(entry);
            return;
        }
    }
    crash("Sanity check failed: a belt is missing from the belt manager's index");
}
} // namespace

BeltManager::BeltManager(LocalWorld& world)
    : world(world)
{
}

BeltManager::~BeltManager() = default;

void BeltManager::load()
{
    std::vector<uint8_t> bytes;
    const Result<bool> found = world.getPlanner().read(fileName, world.getStore(), bytes, fileKind);
    // Every commit writes the file anew: a damaged one goes aside first.
    if (!found || !*found) {
        // Only a failed read is reported. A read that succeeds but answers false just leaves the
        // manager as it is.
        if (!found)
            world.reportFault(formatString(
                "Failed to read the belts: $+; $+.", found.error(), world.keepUnreadableFile(fileName, fileKind).text));
        return;
    }
    std::vector<std::shared_ptr<Belt>> loaded;
    // Empty content counts as no belts. When decoding fails, loaded is still empty, so the world
    // starts without belts rather than with part of them.
    if (!bytes.empty() && !decodeBelts(bytes.data(), bytes.size(), loaded)) {
        world.reportFault(formatString("The belts of this world are damaged and were not loaded; $+.",
            world.keepDamagedFile(fileName, true, bytes).text));
    }
    belts = std::move(loaded);
    byStart.clear();
    byEnd.clear();
    byStart.reserve(belts.size());
    byEnd.reserve(belts.size());
    for (IndexMap& line : byLine)
        line.clear();
    for (size_t position = 0; position < belts.size(); ++position)
        index(position);
    // The records carry no ids, so each belt gets a new one before it is reported.
    for (const auto& belt : belts) {
        belt->id = world.allocBeltId();
        world.onBeltUpdated(*belt, false);
    }
}

void BeltManager::save() { encodeBelts(world.getPlanner().newFile(fileName), belts); }

// Tries three sources in turn: a belt that already starts on the machine's block, a conveyor
// starting one block ahead, which is extended back over the machine, and a new belt of length 1.
// An operational belt ahead is left alone, as it starts on another machine's block.
std::shared_ptr<Belt> BeltManager::acquireOperationalBelt(glm::ivec3 pos, Side side)
{
    if (const auto existing = findStartingAt(pos, side, false)) {
        Belt& belt = *belts[*existing];
        // Only a damaged "belts.dat" puts a conveyor belt on a machine's own block (placing a
        // machine takes the conveyor block out first). The machine takes that belt over; its
        // block 0 already is the machine's block.
        if (!belt.operational) {
            Log::warn(formatString("A conveyor belt starts on the block of the machine at $+ $+ $+ heading $+; "
                                   "the machine takes it over as its output belt.",
                pos.x, pos.y, pos.z, side.name()));
            belt.operational = true;
        }
        return belts[*existing];
    }
    if (const auto line = findStartingAt(pos + Belt::unitVector(side), side, true)) {
        Belt& belt = *belts[*line];
        // Must come before start and length change, since the index entries are looked up by the
        // belt's present values.
        unindex(*line);
        // Block 0 becomes the machine's block; moving the clock by one block keeps every item on
        // its block.
        belt.start = pos;
        belt.operational = true;
        // An item at position 3 on the old block 0 now reads 11, which is eighth 3 of block 1, the
        // same place in the world.
        belt.time += 8;
        ++belt.length;
        index(*line);
        return belts[*line];
    }
    auto belt = makeBelt(pos, side, true);
    append(belt);
    world.onBeltUpdated(*belt, false);
    return belt;
}

void BeltManager::addBeltSegment(glm::ivec3 pos, Side side)
{
    // In the direction of travel, front is the belt that leads up to the new block and behind the
    // one that starts just past it. front takes the block in first, so join can count on its
    // length.
    const auto front = findEndingAt(pos, side);
    if (front) {
        unindex(*front);
        ++belts[*front]->length;
        index(*front);
    }
    // A belt right behind the new block that is operational belongs to a machine standing
    // there: the new conveyor line ends against that machine instead.
    const auto behind = findStartingAt(pos + Belt::unitVector(side), side, true);
    if (front && behind) {
        join(*front, *behind);
        return;
    }
    if (behind) {
        Belt& belt = *belts[*behind];
        unindex(*behind);
        belt.start = pos;
        belt.time += 8;
        ++belt.length;
        index(*behind);
        world.onBeltUpdated(belt, false);
        return;
    }
    if (front) {
        reportConveyor(*belts[*front]);
        return;
    }
    auto belt = makeBelt(pos, side, false);
    append(belt);
    world.onBeltUpdated(*belt, false);
}

// Expects two belts of the same direction, with second starting exactly where first ends. The
// positions of both become stale here, since removeAt may move the last belt of the list.
void BeltManager::join(size_t first, size_t second)
{
    Belt& target = *belts[first];
    Belt& joined = *belts[second];
    unindex(first);
    // Every item keeps its place on its block: the joined belt's block 0 becomes block
    // target.length (already counting the new block).
    const uint32_t shift = joined.time - target.time + 8 * target.length;
    // With target time 100 and length 3 and joined time 40, shift is 40 - 100 + 24 = -36. An item
    // at position 5 has pos -35, becomes -71 and reads 29 on the target, which is 24 + 5.
    // Appending keeps the order, as every moved item lands beyond the target's old blocks.
    for (Belt::Element& element : joined.items)
        target.items.push_back(Belt::Element { element.pos + shift, std::move(element.stack) });
    joined.items.clear();
    target.length += joined.length;
    ++target.version;
    index(first);
    reportConveyor(target);
    world.onBeltRemoved(joined.id);
    // Last, because it may free the joined belt. Its start and length are still unchanged, so its
    // index entries can be found.
    removeAt(second);
}

void BeltManager::removeBeltSegment(glm::ivec3 pos)
{
    // As a walk of the list in order: a belt removed by swap leaves the last belt at its place,
    // which is looked at next.
    size_t from = 0;
    while (const auto position = findCovering(pos, from)) {
        const uint32_t k = *belts[*position]->getBlockOffset(pos);
        // Belts may cross in one block, so the search goes on after each hit. The position is
        // looked at again only when the belt was deleted and another may have moved into its
        // place.
        from = removeBlock(*position, k, pos) ? *position : *position + 1;
    }
}

// Answers true only when the belt itself is gone. A middle block splits the belt, the last block
// shortens it, and the first block moves its start forward; a belt of one block takes that last
// path and ends at length 0.
bool BeltManager::removeBlock(size_t position, uint32_t k, glm::ivec3 pos)
{
    Belt& belt = *belts[position];
    if (k > 0 && k + 1 < belt.length) {
        split(position, k, pos);
        return false;
    }
    unindex(position);
    if (k > 0) {
        belt.length = k;
        index(position);
        // Runs against the shortened length: when a belt of 4 loses block 3, the items at position
        // 24 and above drop.
        while (belt.hasItems() && belt.absolutePosition(belt.items.back()) >= static_cast<int64_t>(belt.length) * 8) {
            dropAt(pos, belt.items.back().stack);
            belt.items.pop_back();
        }
        reportConveyor(belt);
        return false;
    }
    --belt.length;
    // Block 0 was the machine's block if a machine drove this belt, so what remains is a plain
    // conveyor.
    belt.operational = false;
    // Must run before the clock moves back, while positions 0 to 7 still mean the removed block.
    // Afterwards an item at 11 reads 3 on the new block 0.
    while (belt.hasItems() && belt.absolutePosition(belt.items.front()) <= 7) {
        dropAt(pos, belt.items.front().stack);
        belt.items.erase(belt.items.begin());
    }
    belt.start += Belt::unitVector(belt.direction);
    belt.time -= 8;
    // Indexed even at length 0, since removeAt below takes the entries out again and a missing one
    // crashes.
    index(position);
    if (belt.length > 0) {
        world.onBeltUpdated(belt, false);
        return false;
    }
    world.onBeltRemoved(belt.id);
    removeAt(position);
    return true;
}

// For a belt of 5 blocks and k = 2, the first part keeps blocks 0 and 1 and the second gets blocks
// 3 and 4. Items at 0 to 15 stay, those at 16 to 23 drop, and one at 25 moves over to position 1.
// The first part keeps its id and its operational flag.
void BeltManager::split(size_t position, uint32_t k, glm::ivec3 pos)
{
    Belt& first = *belts[position];
    auto second
        = makeBelt(first.start + static_cast<int>(k + 1) * Belt::unitVector(first.direction), first.direction, false);
    // With both clocks equal, moving an item over takes no more than subtracting secondStart from
    // its pos.
    second->time = first.time;
    second->length = first.length - k - 1;
    unindex(position);
    first.length = k;
    index(position);
    const uint32_t secondStart = 8 * k + 8;
    for (auto item = first.items.begin(); item != first.items.end();) {
        const uint32_t a = first.time + item->pos;
        if (a < 8 * k) {
            ++item;
            continue;
        }
        if (a >= secondStart)
            second->items.push_back(Belt::Element { item->pos - secondStart, std::move(item->stack) });
        else
            dropAt(pos, item->stack);
        item = first.items.erase(item);
    }
    reportConveyor(first);
    append(second);
    world.onBeltUpdated(*second, false);
}

// Whether the item was taken shows in the stack alone: Belt::offerFrontItem reads an empty one as
// gone and anything else as still waiting. side is the face of the block at pos through which the
// item enters.
void BeltManager::tryInsertInto(glm::ivec3 pos, Side side, ItemStack& stack)
{
    if (stack.isEmpty())
        return;
    Block* const block = world.getBlockAt(pos);
    // A chunk that is not ready takes nothing: an item dropped into it would despawn within
    // ticks. The belt holds the item at its end until the chunk has loaded.
    if (!block)
        return;
    if (block->isSuffixed("Casing")) {
        // A casing whose owner or machine is not found falls through, and is then treated like any
        // other block.
        if (tryDeliverThroughCasing(pos, side, stack))
            return;
    } else if (world.getMachine(pos)) {
        // Returns even if the machine refuses, so a refused item waits on its belt instead of
        // dropping into the machine's block.
        deliverToMachine(pos, side, stack);
        return;
    }
    if (const auto position = findCovering(pos)) {
        Belt& belt = *belts[*position];
        // Items enter 2 eighths into the block: at offset 3 that is position 26, and an item
        // anywhere from 23 to 29 keeps the new one out.
        belt.tryInsertAt(static_cast<int32_t>(8 * *belt.getBlockOffset(pos) + 2), stack);
        reportConveyor(belt);
        return;
    }
    const glm::dvec3 corner(pos);
    // A block that fills any of this space keeps the item on the belt; only free space lets it
    // drop.
    if (block->isIntersectedBy(world, pos, BoundingBox<double> { corner, corner + 1.0 }))
        return;
    dropAt(pos, stack);
}

bool BeltManager::tryDeliverThroughCasing(glm::ivec3 pos, Side side, ItemStack& stack)
{
    const std::optional<glm::ivec3> owner = Casing::findOwner(world, pos, Casing::UnreadyCells::Skip);
    if (!owner || !world.getMachine(*owner))
        return false;
    deliverToMachine(*owner, side, stack);
    return true;
}

void BeltManager::deliverToMachine(glm::ivec3 machinePos, Side side, ItemStack& stack)
{
    const std::shared_ptr<Machine> machine = world.getMachine(machinePos);
    // A machine that takes no belt items leaves the stack as it is, which blocks the belt in front
    // of it.
    if (auto* const beltMachine = dynamic_cast<IBeltMachine*>(machine.get()))
        beltMachine->onItemStackEntering(side, stack);
}

void BeltManager::tryAdvanceBelt(glm::ivec3 pos)
{
    const auto position = findCovering(pos);
    if (!position)
        return;
    // The handed-on item may reach a machine that acquires a belt and so grows the list.
    const std::shared_ptr<Belt> belt = belts[*position];
    belt->advance(world);
    reportConveyor(*belt);
}

void BeltManager::dropAt(glm::ivec3 pos, ItemStack& stack)
{
    world.spawn<ItemEntity>(glm::dvec3(pos) + 0.5, glm::vec3(0.0f), std::move(stack));
}

void BeltManager::reportConveyor(const Belt& belt)
{
    // Operational belts are reported by the motor that drives them, at every update.
    if (!belt.operational)
        world.onBeltUpdated(belt, false);
}

// The belt has its id but is in neither the list nor the index until append, so split can still
// set its length and clock freely.
std::shared_ptr<Belt> BeltManager::makeBelt(glm::ivec3 start, Side direction, bool operational)
{
    auto belt = std::make_shared<Belt>();
    belt->id = world.allocBeltId();
    belt->start = start;
    belt->direction = direction;
    belt->operational = operational;
    return belt;
}

void BeltManager::append(std::shared_ptr<Belt> belt)
{
    belts.push_back(std::move(belt));
    index(belts.size() - 1);
}

// Fills the gap with the last belt, whose index entries are rewritten: removing position 1 of 5
// moves the belt at 4 to 1. Any position a caller still holds may then name another belt or none.
void BeltManager::removeAt(size_t position)
{
    unindex(position);
    const size_t last = belts.size() - 1;
    if (position != last) {
        unindex(last);
        belts[position] = std::move(belts[last]);
        index(position);
    }
    belts.pop_back();
}

std::optional<size_t> BeltManager::findCovering(glm::ivec3 pos, size_t from) const
{
    std::optional<size_t> found;
    // A block can be covered by belts along each of the three axes. Each axis has its own line
    // index, and the lowest list position among their answers wins.
    for (int axis = 0; axis < 3; ++axis) {
        const auto candidate = firstIndexedMatch(byLine[axis], lineKey(pos, axis),
            [&](size_t position) { return position >= from && belts[position]->getBlockOffset(pos).has_value(); });
        if (candidate && (!found || *candidate < *found))
            found = candidate;
    }
    return found;
}

std::optional<size_t> BeltManager::findStartingAt(glm::ivec3 pos, Side direction, bool onlyConveyors) const
{
    return firstIndexedMatch(byStart, pos, [&](size_t position) {
        const Belt& belt = *belts[position];
        return belt.direction == direction && !(onlyConveyors && belt.operational);
    });
}

std::optional<size_t> BeltManager::findEndingAt(glm::ivec3 pos, Side direction) const
{
    return firstIndexedMatch(byEnd, pos, [&](size_t position) { return belts[position]->direction == direction; });
}

// Clearing the coordinate along the belt leaves the two that all its blocks share: on axis 0, both
// (5, 64, 9) and (8, 64, 9) give (0, 64, 9).
glm::ivec3 BeltManager::lineKey(glm::ivec3 pos, int axis)
{
    pos[axis] = 0;
    return pos;
}

// The one place that derives a belt's keys, so index and unindex agree as long as start, direction
// and length do not change between them.
template <typename Visit> void BeltManager::visitIndexEntries(size_t position, const Visit& visit)
{
    const Belt& belt = *belts[position];
    const int axis = belt.direction.axis();
    visit(byStart, belt.start);
    visit(byEnd, belt.getEndPos());
    visit(byLine[axis], lineKey(belt.start, axis));
}

void BeltManager::index(size_t position)
{
    visitIndexEntries(position, [&](IndexMap& map, glm::ivec3 key) { map.emplace(key, position); });
}

void BeltManager::unindex(size_t position)
{
    visitIndexEntries(position, [&](IndexMap& map, glm::ivec3 key) { removeIndexEntry(map, key, position); });
}

// Answers at least 4 on success, for the count alone, so 0 can only mean failure. One bad record
// rejects the whole list and leaves the caller's belts untouched.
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

} // namespace quarrytide
