// The walks that compute a port list's connections: through the cable blocks of one chunk, and
// through the children's lists of a node above level 0. The steps the walks take for every
// connection are defined inline so that they are compiled into the walks' loops.

#include <algorithm>
#include <limits>
#include <utility>

#include "world/Chunk.h"
#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
// Walks that collect into found directly search it entry by entry below this many connections; on
// reaching it they build a table from port index to place.
constexpr size_t shortFoundSearch = 32;

// A sum past 2^32 - 1 stops there: 0xFFFFFFFF + 1 stays 0xFFFFFFFF, where a wrapped 0 would rank
// as the nearest distance of all.
uint32_t addDistances(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(sum);
}
} // namespace

// The coordinates are cast to 32 bits first, so that a negative one does not spread its sign over
// the upper half of the hash. The closing shift folds high bits into the low ones.
size_t Wiring::PortKeyHash::operator()(const PortKey& key) const
{
    uint64_t h = static_cast<uint32_t>(key.pos.x);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(key.pos.y);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(key.pos.z);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(key.side);
    return static_cast<size_t>(h ^ (h >> 29));
}

Wiring::PortLookup::PortLookup(const PortList& list)
    : list(list)
{
    // Leaving the map empty is the signal find() reads: it then scans the list, which must
    // therefore outlive the lookup and keep its ports unchanged.
    if (list.size() <= directSearchLimit)
        return;
    first.reserve(list.size());
    // try_emplace keeps the first index of a repeated position and side, the same answer the
    // linear scan gives.
    for (uint64_t i = 0; i < list.size(); ++i)
        first.try_emplace(PortKey { list[i].pos, list[i].side.value }, i);
}

std::optional<uint64_t> Wiring::PortLookup::find(glm::ivec3 pos, Side side) const
{
    if (first.empty())
        return GraphWalker::findPortIndex(pos, side, list);
    const auto it = first.find(PortKey { pos, side.value });
    if (it == first.end())
        return std::nullopt;
    return it->second;
}

// Builds a table with six slots per block, one for each face, holding the port's list index plus
// one so that 0 can mean no port. The port at index 0 on side 2 of local block 5 puts a 1 into
// slot 5 * 6 + 2 = 32.
Wiring::ChunkPorts::ChunkPorts(const PortList& list, glm::ivec3 chunkBase)
    : first(size_t(Chunk::numBlocks) * 6, 0)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const Port& port = list[i];
        // Clearing the low four bits gives the chunk's base for negative coordinates too: -1
        // becomes -16. Ports of other chunks must be skipped, since their masked position would
        // land on a slot of this one.
        if ((port.pos & ~15) != chunkBase)
            continue;
        uint32_t& slot
            = first[static_cast<size_t>(Chunk::localIndex(port.pos & 15)) * 6 + static_cast<size_t>(port.side.value)];
        // The first of several equal ports keeps the slot, as in the other searches.
        if (slot == 0)
            slot = static_cast<uint32_t>(i + 1);
    }
}

Wiring::GraphWalker::GraphWalker(PortList& list, uint64_t origin, const PortLookup* lookup, WalkScratch* scratch)
    : list(list)
    , origin(origin)
    , lookup(lookup)
    , scratch(scratch)
{
}

std::optional<uint64_t> Wiring::GraphWalker::findPortIndex(glm::ivec3 pos, Side side) const
{
    if (lookup)
        return lookup->find(pos, side);
    return findPortIndex(pos, side, list);
}

// Returns the lowest matching index; the lookup tables are built to agree with this.
std::optional<uint64_t> Wiring::GraphWalker::findPortIndex(glm::ivec3 pos, Side side, const PortList& list)
{
    for (uint64_t i = 0; i < list.size(); ++i) {
        if (list[i].pos == pos && list[i].side == side)
            return i;
    }
    return std::nullopt;
}

// Records one reached port of the list, keeping the smallest distance when it is reached again.
// With a scratch the results gather as sort keys and reach found in sortFoundByKeys(); without one
// they go into found at once.
inline void Wiring::GraphWalker::onConnectionFound(uint64_t portIndex, uint32_t distance)
{
    if (scratch) {
        std::vector<uint64_t>& keys = scratch->keys;
        // The distance sits above the index, so comparing keys compares distances first. The index
        // must fit in 32 bits, which is why walkBranch lends no scratch to longer lists.
        const uint64_t key = (uint64_t(distance) << 32) | portIndex;
        uint32_t& slot = scratch->positions[portIndex];
        if (slot != 0) {
            // Both keys have the same index in their low half, so the smaller key is the one with
            // the smaller distance.
            keys[slot - 1] = std::min(keys[slot - 1], key);
            return;
        }
        scratch->addKey(key, slot);
        return;
    }
    std::optional<size_t> at;
    if (foundPositions.empty()) {
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].portIndex == portIndex) {
                at = i;
                break;
            }
        }
    } else if (portIndex < foundPositions.size() && foundPositions[portIndex] != 0) {
        // Places are stored plus one, as 0 marks a port not found yet.
        at = foundPositions[portIndex] - 1;
    }
    if (at) {
        found[*at].distance = std::min<uint32_t>(found[*at].distance, distance);
        return;
    }
    found.push_back({ portIndex, distance });
    // Found ports are ports of the list, so their indices fit the table.
    if (!foundPositions.empty()) {
        foundPositions[portIndex] = static_cast<uint32_t>(found.size());
    } else if (found.size() >= shortFoundSearch) {
        // The 32nd connection brings the table in, filled from all found so far. From here on it
        // is non-empty and must be kept up with each new entry.
        foundPositions.assign(list.size(), 0);
        for (size_t i = 0; i < found.size(); ++i)
            foundPositions[found[i].portIndex] = static_cast<uint32_t>(i + 1);
    }
}

bool Wiring::GraphWalker::compareConnections() const { return found != list[origin].connections; }

// Expects found to be sorted, as the run methods leave it. If the walk was skipped, as rerouteLeaf
// does for a block that is not walkable, found is empty and a port that had connections loses
// them.
bool Wiring::GraphWalker::compareAndUpdateConnections()
{
    if (!compareConnections())
        return false;
    list[origin].connections = ConnectionList::fromWalk(std::move(found), foundIndexBound);
    // A moved-from vector has no promised content, and walkBranch hands this one on to its next
    // walk.
    found.clear();
    return true;
}

// Puts found in order of distance, then port index. The order must not depend on the path of the
// walk, or compareConnections() would report a change where the connections are the same.
void Wiring::GraphWalker::sortFound()
{
    if (scratch) {
        sortFoundByKeys();
        return;
    }
    const auto nearer = [](const Connection& a, const Connection& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.portIndex < b.portIndex;
    };
    // A walk that follows one child's sorted connections finds its ports in order already, and
    // one that crosses into a few children finds a few sorted runs, which are merged.
    constexpr size_t mergedRuns = 8;
    std::vector<size_t> runEnds;
    // An entry that sorts before its predecessor starts a new run: distances 1, 4, 2, 3 give the
    // boundary 2. The search gives up at the ninth boundary, where a full sort takes over.
    for (size_t i = 1; i < found.size() && runEnds.size() <= mergedRuns; ++i) {
        if (nearer(found[i], found[i - 1]))
            runEnds.push_back(i);
    }
    if (runEnds.empty())
        return;
    if (runEnds.size() > mergedRuns) {
        std::sort(found.begin(), found.end(), nearer);
        return;
    }
    // With the end added, each pass merges the sorted front with the run behind it. For the
    // boundary 2 in four entries that is one merge of [0, 2) with [2, 4).
    runEnds.push_back(found.size());
    for (size_t run = 1; run < runEnds.size(); ++run) {
        const auto middle = found.begin() + static_cast<std::ptrdiff_t>(runEnds[run - 1]);
        std::inplace_merge(found.begin(), middle, found.begin() + static_cast<std::ptrdiff_t>(runEnds[run]), nearer);
    }
}

namespace {
// Merges two sorted runs of sort keys, handing each key to take in order.
template <typename Take>
void mergeWiringKeyRuns(
    const uint64_t* first, const uint64_t* firstEnd, const uint64_t* second, const uint64_t* secondEnd, Take&& take)
{
    while (first != firstEnd && second != secondEnd)
        take(*second < *first ? *second++ : *first++);
    while (first != firstEnd)
        take(*first++);
    while (second != secondEnd)
        take(*second++);
}
} // namespace

// Sorts the scratch's keys, unpacks them into found and leaves the scratch ready for the next
// walk: the key count and the positions used are back at 0.
void Wiring::GraphWalker::sortFoundByKeys()
{
    uint64_t* keys = scratch->keys.data();
    const size_t count = std::exchange(scratch->keyCount, 0);
    uint32_t* const positions = scratch->positions.data();
    // Keys order as connections do: by distance, then by index. A walk finds its ports in sorted
    // runs, one per child list it follows, mostly; neighbouring runs are merged in pairs until
    // two are left, and those are merged straight into found.
    std::vector<size_t>& starts = scratch->runStarts;
    starts.assign(1, 0);
    for (size_t i = 1; i < count; ++i) {
        // A key smaller than the one before it begins a run; run 0 begins at 0 even when there are
        // no keys.
        if (keys[i] < keys[i - 1])
            starts.push_back(i);
    }
    if (starts.size() > 2) {
        // Room is made for all the keys the scratch can hold, not just this walk's count, so later
        // walks seldom need to grow it.
        if (scratch->merged.size() < count)
            scratch->merged.resize(scratch->keys.size());
        uint64_t* into = scratch->merged.data();
        // Each round halves the runs, rounding up, and moves the keys to the other buffer: five
        // runs become three, then two.
        while (starts.size() > 2) {
            size_t kept = 0;
            for (size_t run = 0; run < starts.size(); run += 2) {
                const size_t begin = starts[run];
                // A last run without a partner gets middle and end equal to count, so the merge
                // just copies it. It has to be copied, because the next round reads from the other
                // buffer.
                const size_t middle = run + 1 < starts.size() ? starts[run + 1] : count;
                const size_t end = run + 2 < starts.size() ? starts[run + 2] : count;
                uint64_t* out = into + begin;
                mergeWiringKeyRuns(
                    keys + begin, keys + middle, keys + middle, keys + end, [&out](uint64_t key) { *out++ = key; });
                // Safe to overwrite while looping, since kept is never ahead of run and the starts
                // of this pair have been read.
                starts[kept++] = begin;
            }
            starts.resize(kept);
            // Only the local pointers trade places; the scratch keeps its two vectors.
            std::swap(keys, into);
        }
    }
    if (scratch->sorted.size() < count)
        scratch->sorted.resize(scratch->keys.size());
    // The last merge also clears the ports' positions and finds the largest index.
    Connection* out = scratch->sorted.data();
    uint32_t largest = 0;
    // Unpacks one key: (7 << 32) | 3 becomes port 3 at distance 7. Zeroing the positions met here
    // spares a sweep over the whole table, which the next walk needs cleared.
    const auto take = [&out, &largest, positions](uint64_t key) {
        const uint32_t index = static_cast<uint32_t>(key);
        positions[index] = 0;
        largest = std::max(largest, index);
        out->portIndex = index;
        out->distance = static_cast<uint32_t>(key >> 32);
        ++out;
    };
    // With a single run the second range is empty and the merge is a plain copy.
    const size_t middle = starts.size() == 2 ? starts[1] : count;
    mergeWiringKeyRuns(keys, keys + middle, keys + middle, keys + count, take);
    found.assign(scratch->sorted.data(), out);
    // One past the largest index found. A walk that found nothing gets 1, which still holds as an
    // upper bound.
    foundIndexBound = uint64_t(largest) + 1;
}

Wiring::ChunkWalker::ChunkWalker(Chunk& chunk, PortList& list, uint64_t origin, const ChunkPorts* chunkPorts)
    : GraphWalker(list, origin)
    , chunk(chunk)
    , chunkPorts(chunkPorts)
{
}

void Wiring::ChunkWalker::run()
{
    const Port& start = list[origin];
    // Counting starts at 1 because 0 in bestDistance means not reached. A port on the origin's own
    // block is thus at distance 1, and every block further adds 1.
    walkRecur(start.pos, start.side, 1);
    sortFound();
}

// Floods the chunk from one block face, reporting the ports it meets. A start outside the chunk
// finds nothing, and the walk does not leave the chunk.
void Wiring::ChunkWalker::walkRecur(glm::ivec3 pos, Side entrySide, uint16_t distance)
{
    const glm::ivec3 base = chunk.getBase();
    if ((pos & ~15) != base)
        return;
    const int startIndex = Chunk::localIndex(pos & 15);
    uint16_t& startBest = bestDistance[static_cast<size_t>(startIndex)];
    if (startBest != 0 && startBest <= distance)
        return;
    startBest = distance;
    // The start counts as entered through the origin's face, so that face is passed over unless
    // the block was also entered otherwise.
    entrySides[static_cast<size_t>(startIndex)] = static_cast<uint8_t>(1 << entrySide.value);

    // Local index steps and the coordinate that must not be at the chunk's edge, per face.
    static constexpr std::array<int, 6> steps = { -1, 1, -16, 16, -256, 256 };
    // A local index holds x in its low four bits, y in the next four and z above them. The shift
    // picks the coordinate that the face's step changes.
    static constexpr std::array<int, 6> shifts = { 0, 0, 4, 4, 8, 8 };

    // Breadth first: every block is taken from the queue once, at its smallest count, after all
    // the blocks one step nearer, so its entry faces are complete by then.
    size_t head = 0;
    size_t tail = 0;
    // Blocks are queued when first reached and not again, so the queue holds at most one entry per
    // block of the chunk.
    queue[tail++] = static_cast<uint16_t>(startIndex);
    while (head < tail) {
        const int index = queue[head++];
        const uint16_t reached = bestDistance[static_cast<size_t>(index)];
        const unsigned entered = entrySides[static_cast<size_t>(index)];
        const glm::ivec3 local(index & 15, (index >> 4) & 15, index >> 8);
        const unsigned meta = chunk.getMeta(local);
        for (int side = 0; side < 6; ++side) {
            const unsigned bit = 1u << side;
            // The face through which alone the block was entered at its smallest count leads
            // straight back (at the origin: to the origin port itself). Faces of a block entered
            // that way through several are all looked at; see the class comment.
            if ((entered & ~bit) == 0)
                continue;
            const std::optional<uint64_t> port
                = chunkPorts ? chunkPorts->find(index, Side { side }) : findPortIndex(base + local, Side { side });
            // A port ends the path at this face. It is looked for before the block's connection
            // bit is tested, so it is reported whether or not that bit is set.
            if (port) {
                onConnectionFound(*port, reached);
                continue;
            }
            if ((meta & bit) == 0)
                continue;
            const int coordinate = (index >> shifts[static_cast<size_t>(side)]) & 15;
            // Odd sides lead upward and even ones downward. Without this stop, a step from x = 15
            // through side 1 would land on x = 0 of the next row.
            if (coordinate == ((side & 1) ? 15 : 0))
                continue;
            const size_t next = static_cast<size_t>(index + steps[static_cast<size_t>(side)]);
            const uint16_t nextDistance = static_cast<uint16_t>(reached + 1);
            // Sides come in pairs that differ in the lowest bit, so leaving through side 1 means
            // entering through side 0.
            const uint8_t entry = static_cast<uint8_t>(1u << (side ^ 1));
            if (bestDistance[next] == 0) {
                bestDistance[next] = nextDistance;
                entrySides[next] = entry;
                queue[tail++] = static_cast<uint16_t>(next);
            } else if (bestDistance[next] == nextDistance) {
                // A second way in at the same count adds its face. Counts already set are never
                // larger than this one, so a block is not queued again.
                entrySides[next] |= entry;
            }
        }
    }
}

// Starts with no answers: the walks of a reroute fill in what they look up about this child's
// ports, and later walks reuse it.
Wiring::ChildListIndex::ChildListIndex(const PortList& childList)
    : lookup(childList)
    , ownIndex(childList.size(), notLookedUp)
    , across(childList.size())
{
}

Wiring::BranchWalker::BranchWalker(WorldGridNode& node, ChildPortMap& childPorts, PortList& list, uint64_t origin,
    uint64_t walkNumber, const PortLookup* lookup, std::unordered_map<uint16_t, ChildListIndex>* childIndexes,
    WalkScratch* scratch)
    : GraphWalker(list, origin, lookup, scratch)
    , node(node)
    , childPorts(childPorts)
    , walkNumber(walkNumber)
    , childIndexes(childIndexes)
    , pending(scratch ? scratch->pending : ownPending)
{
    // A walk that ran emptied the queue and the keys; one that did not leaves nothing for the next.
    pending.clear();
    if (scratch)
        scratch->keyCount = 0;
}

void Wiring::BranchWalker::run()
{
    const Port& start = list[origin];
    runFrom(start.pos, start.side);
}

// Walks from a port position at distance 0, then orders what was found and which children were
// entered. The children become the port's walk record, from which portsToWalk decides whether a
// later change concerns it.
void Wiring::BranchWalker::runFrom(glm::ivec3 pos, Side side)
{
    walkRecur(pos, side, 0);
    sortFound();
    std::sort(enteredChildren.begin(), enteredChildren.end());
    enteredChildren.erase(std::unique(enteredChildren.begin(), enteredChildren.end()), enteredChildren.end());
}

inline Wiring::ChildListIndex* Wiring::BranchWalker::indexOf(uint16_t child, PortList& childList)
{
    if (!childIndexes)
        return nullptr;
    // The index is built on the first visit to the child. Adding other children later does not
    // move it, so callers may hold the pointer while the walk goes on.
    return &childIndexes->try_emplace(child, childList).first->second;
}

std::optional<uint64_t> Wiring::BranchWalker::findChildPort(
    ChildListIndex* index, PortList& childList, glm::ivec3 pos, Side side)
{
    return index ? index->lookup.find(pos, side) : findPortIndex(pos, side, childList);
}

// Tells which port of the node's own list child port k is, if any. With an index the answer is
// remembered, a miss included, so the node's ports must not change while the index is in use.
inline std::optional<uint64_t> Wiring::BranchWalker::findOwnPort(
    ChildListIndex* index, const PortList& childList, uint64_t k)
{
    const Port& target = childList[k];
    if (!index)
        return findPortIndex(target.pos, target.side);
    int64_t& own = index->ownIndex[k];
    if (own == ChildListIndex::notLookedUp) {
        const std::optional<uint64_t> found = findPortIndex(target.pos, target.side);
        own = found ? static_cast<int64_t>(*found) : ChildListIndex::none;
    }
    if (own == ChildListIndex::none)
        return std::nullopt;
    return static_cast<uint64_t>(own);
}

inline void Wiring::BranchWalker::stepAcross(
    ChildListIndex* index, const PortList& childList, uint64_t k, uint32_t distance)
{
    const Port& target = childList[k];
    if (!index) {
        reach(getNeighbour(target.pos, target.side), target.side.opposite(), distance);
        return;
    }
    // The cap is tested before anything is noted: a step beyond it neither counts as entering the
    // child nor creates a list for it.
    if (distance > maxBranchDistance)
        return;
    ChildListIndex::Across& across = index->across[k];
    // Where a child port leads is the same for every walk of the reroute, so it is worked out at
    // the first crossing and kept.
    if (across.index == ChildListIndex::notLookedUp) {
        const glm::ivec3 pos = getNeighbour(target.pos, target.side);
        across.child = static_cast<uint16_t>(node.getChildIndex(pos));
        // The map's nodes never move, so the list stays where it is while the walks hold it.
        across.childList = &childPorts[across.child];
        const std::optional<uint64_t> found
            = findChildPort(indexOf(across.child, *across.childList), *across.childList, pos, target.side.opposite());
        across.index = found ? static_cast<int64_t>(*found) : ChildListIndex::none;
    }
    // Noted at every crossing, even when the target comes from the cache or has no port there:
    // each walk keeps its own record, and a port appearing in that child later must cause this
    // walk to be repeated.
    enter(across.child);
    if (across.index != ChildListIndex::none)
        reachPort(across.child, *across.childList, static_cast<uint64_t>(across.index), distance);
}

void Wiring::BranchWalker::reach(glm::ivec3 pos, Side side, uint32_t distance)
{
    if (distance > maxBranchDistance)
        return;
    const uint16_t child = static_cast<uint16_t>(node.getChildIndex(pos));
    enter(child);
    // Creates an empty list for a child that has none, in which the search then finds nothing.
    PortList& childList = childPorts[child];
    if (const std::optional<uint64_t> index = findChildPort(indexOf(child, childList), childList, pos, side))
        reachPort(child, childList, *index, distance);
}

// Queues a port unless this walk has already reached it at the same or a smaller distance. The
// marks live in the port itself; as walkBranch gives each walk its own number, marks of earlier
// walks need no clearing.
inline void Wiring::BranchWalker::reachPort(uint16_t child, PortList& childList, uint64_t index, uint32_t distance)
{
    Port& port = childList[index];
    if (port.walkId == walkNumber && port.walkDistance <= distance)
        return;
    port.walkId = walkNumber;
    port.walkDistance = distance;
    largestReach = std::max(largestReach, distance);
    // An earlier, farther entry for the same port stays in the heap and is skipped when its turn
    // comes. With greater as the comparison the nearest entry is on top.
    pending.push_back({ distance, child, index, &childList });
    std::push_heap(pending.begin(), pending.end(), std::greater<Reached>());
}

void Wiring::BranchWalker::walkRecur(glm::ivec3 pos, Side side, uint32_t distance)
{
    // Nearest port first: each port is expanded once, at its shortest distance, which is where a
    // walk that re-walks every port reached at a smaller distance would also leave it.
    reach(pos, side, distance);
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<Reached>());
        // Taken as a copy, because expanding the port pushes to pending and may move its storage.
        const Reached next = pending.back();
        pending.pop_back();
        const PortList& childList = *next.childList;
        const Port& port = childList[next.portIndex];
        // Port reached at 9 and later at 5: the entry with 5 comes out first and is expanded, the
        // one with 9 no longer matches walkDistance and is dropped.
        if (port.walkDistance != next.distance)
            continue;
        ChildListIndex* const index = indexOf(next.child, *next.childList);
        if (index && scratch) {
            expandIndexed(*index, childList, port, next);
            continue;
        }
        for (const Connection& connection : port.connections) {
            // The connection names a port the child's list does not have. The child is noted, and
            // rerouteBranch drops such connections once the walks are done.
            if (connection.portIndex >= childList.size()) {
                noteStale(next.child);
                continue;
            }
            const uint32_t reached = addDistances(connection.distance, next.distance);
            if (const std::optional<uint64_t> own = findOwnPort(index, childList, connection.portIndex)) {
                // A port of the node's own list ends the path; the walk steps into a neighbouring
                // child only through ports the node lacks.
                onConnectionFound(*own, reached);
                continue;
            }
            stepAcross(index, childList, connection.portIndex, reached);
        }
    }
}

void Wiring::BranchWalker::noteStale(uint16_t child)
{
    if (std::find(staleChildren.begin(), staleChildren.end(), child) == staleChildren.end())
        staleChildren.push_back(child);
}

void Wiring::BranchWalker::expandIndexed(
    ChildListIndex& index, const PortList& childList, const Port& port, const Reached& next)
{
    // The reroute's path, the bulk of its time: the steps of findOwnPort and onConnectionFound
    // are spelled out here so that every connection costs a few reads. Sums are taken in 64 bits
    // and stop at 2^32 - 1, as addDistances does.
    const uint64_t childSize = childList.size();
    const uint64_t from = next.distance;
    int64_t* const ownIndex = index.ownIndex.data();
    uint32_t* const positions = scratch->positions.data();
    uint64_t* const keys = scratch->keys.data();
    // The count is held in a local during the loop. That works because stepAcross queues ports but
    // adds no keys.
    size_t keyCount = scratch->keyCount;
    const Connection* const end = port.connections.end();
    for (const Connection* connection = port.connections.begin(); connection != end; ++connection) {
        const uint64_t k = connection->portIndex;
        if (k >= childSize) {
            noteStale(next.child);
            continue;
        }
        const uint64_t sum = from + connection->distance;
        const uint64_t reached
            = sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : sum;
        int64_t own = ownIndex[k];
        // Both markers are negative, so a port already known to be the node's own costs a single
        // test.
        if (own < 0) {
            if (own == ChildListIndex::notLookedUp) {
                const std::optional<uint64_t> found = findPortIndex(childList[k].pos, childList[k].side);
                own = found ? static_cast<int64_t>(*found) : ChildListIndex::none;
                ownIndex[k] = own;
            }
            if (own == ChildListIndex::none) {
                stepAcross(&index, childList, k, static_cast<uint32_t>(reached));
                continue;
            }
        }
        // Distance 5 to own port 2 gives 0x500000002. The shift cannot lose bits, since reached
        // was stopped at 2^32 - 1.
        const uint64_t key = (reached << 32) | static_cast<uint64_t>(own);
        const uint32_t slot = positions[own];
        if (slot == 0) {
            keys[keyCount++] = key;
            // The count after the increment is the key's place plus one, leaving 0 for ports not
            // found.
            positions[own] = static_cast<uint32_t>(keyCount);
        } else if (key < keys[slot - 1]) {
            keys[slot - 1] = key;
        }
    }
    // Written back so that the next port's expansion appends after these keys and
    // sortFoundByKeys() sees them all.
    scratch->keyCount = keyCount;
}

} // namespace quarrytide
