#pragma once
// The walkers of the cable networks and the look-up tables they use: only the wiring's own
// sources (and its tests and benchmarks) include this; everything else sees world/Wiring.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "world/Wiring.h"

namespace quarrytide {

// A child port that a branch walk reached and has still to expand.
struct Wiring::BranchReached {
    uint32_t distance;
    uint16_t child;
    uint64_t portIndex;
    PortList* childList;
    bool operator>(const BranchReached& other) const { return distance > other.distance; }
};

// Finds the first port of a list with a given (pos, side) pair. Built once per reroute so that the
// walks' many look-ups cost one hash probe each; a small list is searched directly.
class Wiring::PortLookup {
public:
    explicit PortLookup(const PortList& list);
    std::optional<uint64_t> find(glm::ivec3 pos, Side side) const;

private:
    static constexpr size_t directSearchLimit = 16;

    const PortList& list;
    std::unordered_map<PortKey, uint64_t, PortKeyHash> first;
};

// The ports of a list that lie in one chunk, by block and face (first in list order), so that a
// chunk walk finds a port with one array read. Built once per chunk reroute.
class Wiring::ChunkPorts {
public:
    ChunkPorts(const PortList& list, glm::ivec3 chunkBase);
    std::optional<uint64_t> find(int localIndex, Side side) const
    {
        const uint32_t slot = first[static_cast<size_t>(localIndex) * 6 + static_cast<size_t>(side.value)];
        if (slot == 0)
            return std::nullopt;
        return slot - 1;
    }

private:
    // Index + 1 of the port at local index i, face s, in entry 6i + s; 0 for none.
    std::vector<uint32_t> first;
};

// What the walks of one reroute reuse from walk to walk, so that the walks of a large list
// allocate nothing and clear only what they touched.
struct Wiring::WalkScratch {
    // Position + 1 in a walk's found of each port of the list; all zero between walks.
    std::vector<uint32_t> positions;
    // What a walk found, as sort keys: distance in the upper half, port index in the lower (a
    // list that takes a scratch has fewer than 2^32 ports). The first keyCount are the walk's;
    // a walk finds each port once, so the list's size is room enough. Moved into found when
    // sorted.
    std::vector<uint64_t> keys;
    size_t keyCount = 0;
    // Where the keys' sorted runs start, room for merging them, and room for writing the sorted
    // connections before they are copied into found in one piece.
    std::vector<size_t> runStarts;
    std::vector<uint64_t> merged;
    std::vector<Connection> sorted;
    // The branch walks' queue.
    std::vector<BranchReached> pending;

    // Makes positions and keys cover a list of that size.
    void prepare(size_t listSize)
    {
        if (positions.size() < listSize) {
            positions.resize(listSize, 0);
            keys.resize(listSize);
        }
    }
    void addKey(uint64_t key, uint32_t& slot)
    {
        keys[keyCount++] = key;
        slot = static_cast<uint32_t>(keyCount);
    }
};

// Maps the connections of a child's list into the node's own list as parts of a composed list:
// a written list becomes one part, a composed one a part per part, its remap followed by the
// node's. Every port of the child list that the node's list lacks must leave the child's cube (so
// that a composed list names it among its outward connections), and no two ports of the child's
// list may map to one port of the node's.
class Wiring::PartMapper {
public:
    using Remap = ConnectionList::Remap;

    // toOwn: per index of the child's list, the index of its pair in the node's list or -1.
    // facesOut: per index of the node's list, whether the port leaves the node's cube.
    PartMapper(std::shared_ptr<const Remap> toOwn, const std::vector<uint8_t>& facesOut);
    // Per port of a node's list, whether it leaves the cube of a node of that level.
    static std::vector<uint8_t> portsLeaving(const PortList& list, int level);

    // Appends the parts of connections, a list of the child's that isOrderlyFor it, and calls
    // dropped(child index, distance) for each connection that names a port the node lacks (for
    // a list whose parts overlap, once per part that names it). Answers how many different ports
    // of the node the parts name.
    template <typename Dropped>
    size_t map(const ConnectionList& connections, std::vector<ConnectionList::Part>& parts, Dropped&& dropped);
    // Per index of the child's list, the index of its pair in the node's list or -1.
    const Remap& childToOwn() const { return *toOwn; }

private:
    // remap followed by toOwn, made once per table.
    const std::shared_ptr<const Remap>& followedByOwn(const std::shared_ptr<const Remap>& remap);

    std::shared_ptr<const Remap> toOwn;
    const std::vector<uint8_t>& facesOut;
    std::unordered_map<const Remap*, std::shared_ptr<const Remap>> followed;
};

template <typename Dropped>
size_t Wiring::PartMapper::map(
    const ConnectionList& connections, std::vector<ConnectionList::Part>& parts, Dropped&& dropped)
{
    const int64_t* const own = toOwn->toIndex.data();
    if (!connections.isComposed()) {
        ConnectionList::Part part;
        part.source = connections;
        part.remap = toOwn;
        for (const Connection& connection : connections) {
            const int64_t index = own[connection.portIndex];
            if (index < 0) {
                dropped(connection.portIndex, connection.distance);
                continue;
            }
            ++part.count;
            if (facesOut[static_cast<size_t>(index)])
                part.outward.push_back({ static_cast<uint64_t>(index), connection.distance });
        }
        const size_t count = part.count;
        if (count != 0)
            parts.push_back(std::move(part));
        return count;
    }
    const bool overlapping = connections.isOverlapping();
    // The ports the node lacks, once each, where the parts may name one more than once.
    std::vector<uint64_t> lacked;
    size_t count = 0;
    for (const ConnectionList::Part& inner : connections.parts()) {
        ConnectionList::Part part;
        part.source = inner.source;
        part.remap = inner.remap ? followedByOwn(inner.remap) : toOwn;
        part.offset = inner.offset;
        part.count = inner.count;
        for (const Connection& connection : inner.outward) {
            const int64_t index = own[connection.portIndex];
            if (index < 0) {
                dropped(connection.portIndex, connection.distance);
                --part.count;
                if (overlapping)
                    lacked.push_back(connection.portIndex);
                continue;
            }
            if (facesOut[static_cast<size_t>(index)])
                part.outward.push_back({ static_cast<uint64_t>(index), connection.distance });
        }
        count += part.count;
        if (part.count != 0)
            parts.push_back(std::move(part));
    }
    if (!overlapping)
        return count;
    std::sort(lacked.begin(), lacked.end());
    return connections.size() - static_cast<size_t>(std::unique(lacked.begin(), lacked.end()) - lacked.begin());
}

// Tells two lists equal by their parts where it can: a reroute that composes a list again makes
// new remaps and regions, equal to the old ones wherever nothing changed, and comparing those once
// per reroute spares comparing every list connection by connection.
class Wiring::RunComparer {
public:
    // Whether a and b give the same connections, comparing composed lists part by part when
    // their parts match one for one.
    bool same(const ConnectionList& a, const ConnectionList& b);

private:
    using Remap = ConnectionList::Remap;
    bool sameParts(const ConnectionList& a, const ConnectionList& b);
    bool sameSource(const ConnectionList& a, const ConnectionList& b);
    // How many first entries both remaps map alike.
    size_t remapsAgreeFor(const Remap& a, const Remap& b);

    std::unordered_map<const void*, std::unordered_map<const void*, bool>> sources;
    std::unordered_map<const Remap*, std::unordered_map<const Remap*, size_t>> remaps;
};

// The shared part of both walks: the list being rerouted, the port the walk starts from and the
// connections found so far.
class Wiring::GraphWalker {
public:
    // scratch, when given, covers the list (WalkScratch::prepare) and lends the walk its tables;
    // the list then has fewer than 2^32 ports.
    GraphWalker(PortList& list, uint64_t origin, const PortLookup* lookup = nullptr, WalkScratch* scratch = nullptr);

    // The first port of the walker's list with that pair.
    std::optional<uint64_t> findPortIndex(glm::ivec3 pos, Side side) const;
    static std::optional<uint64_t> findPortIndex(glm::ivec3 pos, Side side, const PortList& list);
    // Records a port reached at a distance, keeping the smaller distance of a port found again.
    void onConnectionFound(uint64_t portIndex, uint32_t distance);
    // Whether found differs from the origin port's connections.
    bool compareConnections() const;
    // Copies found into the origin port when they differ, leaving found empty; true when it did.
    bool compareAndUpdateConnections();

    PortList& list;
    const uint64_t origin;
    std::vector<Connection> found;

protected:
    // Nearest first, ties by port index. With a scratch, the scratch's keys become found and
    // their positions are cleared.
    void sortFound();
    void sortFoundByKeys();

    // One past the largest index in found, when the sort learnt it.
    std::optional<uint64_t> foundIndexBound;

    const PortLookup* const lookup;
    WalkScratch* const scratch;

private:
    // Position + 1 in found of each port index, once found has grown past a short search.
    std::vector<uint32_t> foundPositions;
};

// Walks the cable blocks of one chunk from the block of the origin port, counting blocks: the
// origin's block is 1 and each step adds 1, and every block is reached at its smallest count.
// Ports met on the faces of reached blocks are connections; a walk does not pass through a face
// that carries a port.
//
// The walk is breadth first: each block is looked at once, at its smallest count, after every
// block one count nearer, so a chunk full of cable costs one visit per block and the answer never
// depends on the order in which faces are tried. A block looks at all its faces but the one
// through which it was entered when that face is its only entry at its smallest count: that face
// leads straight back. So a port on a face through which its block is entered at the block's
// smallest count is found at that count when the block is entered that way through another face
// too, and not at all when that face is its only shortest entry: the answer of arriving along a
// shortest path. A depth-first walk that walks a block again whenever it reaches it at a smaller
// count finds such a port or not, at one count or another, depending on which neighbour reached
// the block first; for every other port it gives the same counts as this walk.
class Wiring::ChunkWalker : public GraphWalker {
public:
    ChunkWalker(Chunk& chunk, PortList& list, uint64_t origin, const ChunkPorts* chunkPorts = nullptr);

    void run();
    // The walk from pos, entered through entrySide, at a block count.
    void walkRecur(glm::ivec3 pos, Side entrySide, uint16_t distance);

    Chunk& chunk;
    // The smallest count at which each block of the chunk was reached; 0 = not reached.
    std::array<uint16_t, 4096> bestDistance {};

private:
    const ChunkPorts* const chunkPorts;
    // Bit s: the block was entered through face s at its smallest count.
    std::array<uint8_t, 4096> entrySides;
    // Each block enters the queue once.
    std::array<uint16_t, 4096> queue;
};

// What the walks of one branch reroute learn about one child's list, kept for all of them: a port's
// place in the node's own list and the port across its face do not change between the walks.
struct Wiring::ChildListIndex {
    static constexpr int64_t notLookedUp = -2;
    static constexpr int64_t none = -1;

    explicit ChildListIndex(const PortList& childList);

    // Where the walk goes on across a child port's face.
    struct Across {
        PortList* childList = nullptr;
        uint16_t child = 0;
        int64_t index = notLookedUp;
    };

    PortLookup lookup;
    // Per port of the child list: the index of the first port with its pair in the node's own list.
    std::vector<int64_t> ownIndex;
    // Per port of the child list: the port on the other side of its face.
    std::vector<Across> across;
};

// Joins the children's connections of a node: from the origin port it follows each child port's
// connections, steps across the faces where two children meet, and ends at ports of the node's
// own list. Distances add the children's distances; crossing between children adds nothing.
class Wiring::BranchWalker : public GraphWalker {
public:
    BranchWalker(WorldGridNode& node, ChildPortMap& childPorts, PortList& list, uint64_t origin, uint64_t walkNumber,
        const PortLookup* lookup = nullptr, std::unordered_map<uint16_t, ChildListIndex>* childIndexes = nullptr,
        WalkScratch* scratch = nullptr);

    void run();
    // The walk from the child port with that pair at distance 0, in place of the origin's.
    void runFrom(glm::ivec3 pos, Side side);
    // The walk from the child port with that pair, at a distance. Nearest port first, so that a
    // dense network costs one expansion per child port.
    void walkRecur(glm::ivec3 pos, Side side, uint32_t distance);

    WorldGridNode& node;
    ChildPortMap& childPorts;
    const uint64_t walkNumber;
    // Children whose lists hold connections past their end; those were skipped.
    std::vector<uint16_t> staleChildren;
    // Every child the walk entered or looked into, sorted once the walk has run. A walk that
    // enters no child whose list changed gives the same connections again.
    std::vector<uint16_t> enteredChildren;
    // The largest distance at which the walk reached a child port.
    uint32_t largestReach = 0;

private:
    ChildListIndex* indexOf(uint16_t child, PortList& childList);
    // The first port of the child list with that pair.
    std::optional<uint64_t> findChildPort(ChildListIndex* index, PortList& childList, glm::ivec3 pos, Side side);
    // The index in the node's own list of the child list's port k, or none.
    std::optional<uint64_t> findOwnPort(ChildListIndex* index, const PortList& childList, uint64_t k);
    // Steps across the face of the child list's port k: the walk reaches the port on the other
    // side, unless beyond the distance cap.
    void stepAcross(ChildListIndex* index, const PortList& childList, uint64_t k, uint32_t distance);
    // The walk reaches the child port with that pair at a distance: it is queued unless the walk
    // already reached it at no greater distance. Beyond the distance cap nothing is reached.
    void reach(glm::ivec3 pos, Side side, uint32_t distance);
    void enter(uint16_t child) { enteredChildren.push_back(child); }
    void reachPort(uint16_t child, PortList& childList, uint64_t index, uint32_t distance);
    void noteStale(uint16_t child);

    using Reached = BranchReached;
    // Follows the connections of a reached child port through the reroute's index and scratch.
    void expandIndexed(ChildListIndex& index, const PortList& childList, const Port& port, const Reached& next);

    std::unordered_map<uint16_t, ChildListIndex>* const childIndexes;
    // A heap, nearest on top: the scratch's buffer, or the walk's own without one.
    std::vector<Reached> ownPending;
    std::vector<Reached>& pending;
};

} // namespace quarrytide
