#pragma once
// The cable networks of a grid node's cube, one world component per kind: electric wires, fluid
// pipes and data cables. Every node of a local world carries one of each.
//
// A network is described by ports: faces of blocks where a machine side touches the block in
// front of it (machine ports) or where a cable leaves the node's cube (boundary ports). Every
// node's port list sits in its parent's component (the root keeps its own) with the connections
// between the list's ports, that is which ports the cables join and how far apart they are.
// Chunks get their connections by walking cable blocks; higher nodes join their children's
// connections through the boundary ports. The root's list holds the world's machine ports, and
// each kind builds one link per root port from it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "storage/Serialization.h"
#include "world/WorldComponent.h"

namespace quarrytide {

class Chunk;
class DataLink;
class ElectricLink;
class FluidLink;
class LocalWorld;
class World;
class WorldGridNode;

class Wiring : public WorldComponent {
public:
    // One reachable port: its index in the same list as the port that owns the connection, and
    // the walking distance to it. Twelve bytes laid out as the file holds them on a little-endian
    // machine, so that a list is written and read in one copy. Trivial, so that a walk's result
    // is copied into its vector in one piece: write {} for a zero connection.
    struct [[gnu::packed]] alignas(4) Connection {
        uint64_t portIndex;
        uint32_t distance;

        bool operator==(const Connection&) const = default;
    };
    static_assert(sizeof(Connection) == 12 && std::is_trivial_v<Connection>);

    // A port's connections, nearest first. Never edited in place: a changed list is a new one, so
    // that lists that hold the same connections share one buffer (a node over one busy child
    // holds its child's, at every level up to the root) and a copy costs one reference.
    //
    // A list may also be composed of parts, each the connections of another list with their
    // indices mapped and their distances raised: a large network's lists then share the runs
    // they have in common instead of each holding every port it reaches. Such a list is written
    // out on the first call of begin(); forEach and size do without that.
    class ConnectionList {
    public:
        using value_type = Connection;
        using const_iterator = const Connection*;
        using iterator = const Connection*;

        // Maps the indices of one list into another's: a negative entry drops the connection.
        struct Remap {
            std::vector<int64_t> toIndex;
            // Whether the indices it keeps keep their order, so that ties stay sorted by index.
            bool keepsOrder = true;
        };
        // One run of a composed list: the connections of a written-out list, each index mapped
        // through remap (null keeps the indices) and each distance raised by offset.
        struct Part;
        // The most parts a composed list holds.
        static constexpr size_t maxParts = 8;

        ConnectionList() = default;
        ConnectionList(std::initializer_list<Connection> connections);
        // Implicit: a vector of connections is the list it holds.
        ConnectionList(const std::vector<Connection>& connections);
        ConnectionList(std::vector<Connection>&& connections);
        ConnectionList(const Connection* first, size_t count);
        // A walk's result, sorted without repeats by construction: its order is not looked at
        // again. Takes the vector's buffer. indexBound, when the walk knows it, is one past the
        // largest index.
        static ConnectionList fromWalk(
            std::vector<Connection>&& connections, std::optional<uint64_t> indexBound = std::nullopt);
        // The merge of parts that name different ports, none past indexBound; at most maxParts
        // parts, none of them composed or empty.
        static ConnectionList compose(std::vector<Part>&& parts, uint64_t indexBound);
        // The same for parts that may name one port more than once, as the ways round a loop do:
        // each port is given once, at its smallest distance. count is the number of different
        // ports the parts name.
        static ConnectionList composeOverlapping(std::vector<Part>&& parts, uint64_t indexBound, size_t count);

        size_t size() const { return buffer ? buffer->count : 0; }
        bool empty() const { return size() == 0; }
        const Connection* begin() const
        {
            if (!buffer)
                return nullptr;
            return buffer->unwritten ? writeOutBuffer() : buffer->items.data();
        }
        const Connection* end() const { return begin() + size(); }
        const Connection& operator[](size_t i) const { return begin()[i]; }
        // Whether both hold the same buffer: equal without a look at the connections.
        bool sharesWith(const ConnectionList& other) const { return buffer == other.buffer; }
        // The buffer the list holds, as an identity; null for an empty list.
        const void* identity() const { return buffer.get(); }
        // The parts of a composed list; empty for a written list.
        const std::vector<Part>& parts() const;
        bool isComposed() const { return buffer && buffer->composed; }
        // Whether the parts of a composed list may name one port more than once.
        bool isOverlapping() const { return buffer && buffer->overlapping; }
        // Whether begin() finds the connections written out: a composed list is once writeOut
        // has run.
        bool isWrittenOut() const { return !buffer || !buffer->unwritten; }
        // Writes a composed list out now; answers how many connections that wrote (none for a
        // list already written).
        size_t writeOut() const
        {
            if (isWrittenOut())
                return 0;
            begin();
            return size();
        }
        // Whether another list holds the same buffer.
        bool isShared() const { return buffer.use_count() > 1; }

        // Calls visit(connection) on each connection in order until it answers true; answers
        // whether it did. A composed list is merged as it goes, without being written out.
        template <typename Visit> bool forEach(Visit&& visit) const;

        bool operator==(const ConnectionList& other) const;
        bool operator==(const std::vector<Connection>& other) const;

        // Whether the list is sorted nearest first (ties by index), names no port twice and only
        // ports below listSize. Worked out once per buffer.
        bool isOrderlyFor(size_t listSize) const;
        // One past the largest index the list may name; worked out once per buffer.
        uint64_t indexBound() const;

    private:
        class Merge;
        struct Buffer {
            // A composed list's connections once written out.
            mutable std::vector<Connection> items;
            std::vector<Part> parts;
            bool composed = false;
            bool overlapping = false;
            size_t count = 0;
            mutable bool unwritten = false;
            // Set once the order was looked at: whether sorted without repeats, and one past the
            // largest index.
            mutable bool checked = false;
            mutable bool orderly = false;
            mutable uint64_t indexBound = 0;
        };
        const Connection* writeOutBuffer() const;
        static std::shared_ptr<Buffer> written(std::vector<Connection>&& items);
        // A composed list of `count` ports: its parts, each in order, merge into each port once and
        // in order.
        static std::shared_ptr<Buffer> composedBuffer(
            std::vector<Part>&& parts, uint64_t indexBound, size_t count, bool overlapping);

        std::shared_ptr<const Buffer> buffer;
    };

    // A face of one block where something matters to the network. Identified by (pos, side)
    // alone; machinePos is never compared.
    struct Port {
        // Machine port: the block in front of the machine side. Boundary port: a cable block.
        glm::ivec3 pos { 0 };
        // Machine port: the face of pos that touches the machine. Boundary port: a face of the
        // cable whose neighbour lies outside the cube of the node whose list holds the port.
        Side side = Side::West;
        // Nearest first, ties by index.
        ConnectionList connections;
        // The machine that answers for a machine port; (0, 0, 0) for a boundary port.
        glm::ivec3 machinePos { 0 };
        // The last branch walk that visited the port and at which distance; not saved.
        uint64_t walkId = 0;
        uint32_t walkDistance = 0;
    };

    using PortList = std::vector<Port>;
    using ChildPortMap = std::unordered_map<uint16_t, PortList>;

    // A port's identity, for hash look-ups.
    struct PortKey {
        glm::ivec3 pos;
        int32_t side;
        bool operator==(const PortKey&) const = default;
    };
    struct PortKeyHash {
        size_t operator()(const PortKey& key) const;
    };

    // Lists of at least this many ports have their connections composed where the network
    // allows it (composeBranch); smaller ones are walked.
    static inline size_t composedListMinimum = 64;
    // The connections that the ticks after a reroute write out of the lists it composed, at most
    // per tick and component (a list is written whole, so one tick may pass it by one list).
    static inline size_t writtenOutPerTick = size_t(1) << 17;

    // Branch walks stop at distances above this.
    static constexpr uint32_t maxBranchDistance = uint32_t(1) << 30;

    class PortLookup;
    class ChunkPorts;
    struct ChildListIndex;
    class GraphWalker;
    class ChunkWalker;
    class BranchWalker;
    struct BranchReached;
    struct WalkScratch;
    class PartMapper;
    class RunComparer;

    // Decodes a component file; empty or undecodable bytes give what could be read, at worst an
    // empty network.
    Wiring(const uint8_t* data, size_t length);
    ~Wiring() override;
    Wiring(const Wiring&) = delete;
    Wiring& operator=(const Wiring&) = delete;

    // Runs a requested reroute and answers false: the file is not written at once. A node above
    // level 0 whose file content changed queues itself with the world, which encodes the file at
    // its next commit (a chunk's list is saved with its parent's component). The lists a reroute
    // composed are written out by the ticks after it, a share per tick, so that the commit copies
    // them as it copies walked lists instead of merging their parts.
    bool update(World& world, const std::shared_ptr<WorldGridNode>& node) override;
    // The component file: nothing when childPorts is empty, else childPorts then ports. A queued
    // save counts as done.
    void serializeState(std::vector<uint8_t>& out) override;
    // Writes the node's own list and its children's lists as a Graphviz graph,
    // "<dump dir>/<kind>/lvl<level>.dot".
    void dump(const std::shared_ptr<WorldGridNode>& node) override;
    // The root's connections changed: the kind rebuilds its links.
    virtual void onMachinePortsChanged(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports)
        = 0;
    // Whether the world block id is a cable block of this kind.
    virtual bool isWalkableBlock(World& world, int blockId) = 0;
    virtual std::string getDumpDirName() = 0;

    // Marks the component and queues its node for the tick's node updates.
    void requestReroute(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node);
    // Recomputes a chunk's list by walking its cable blocks; a change queues the parent.
    void rerouteLeaf(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node);
    // Recomputes the list of a node above level 0 by joining its children's lists; a change
    // queues the parent, or at the root rebuilds the links.
    void rerouteBranch(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node);

    // Events, called on the component of the given node (a chunk's node for every caller). They
    // edit the port lists at once and request reroutes.
    // A cable block was placed at pos: boundary ports for every face that leaves each node's cube.
    void onWireBlockPlaced(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos);
    // The cable block at pos was removed: every port at pos whose face leaves each node's cube goes.
    void onWireBlockRemoved(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos);
    // A machine side starts accepting a cable: a machine port in every list, from the node up,
    // whose cube holds the block in front of the side.
    void onMachineSidePlaced(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side);
    // The same for a casing face that answers for the machine at machinePos.
    void onMachineSidePlaced(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side,
        glm::ivec3 machinePos);
    // A machine side stops accepting a cable: the first matching port of each list goes.
    void onMachineSideRemoved(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side);

    // How the walks of a node over one busy child go: every port of the node's list lies in the
    // cube of the only child with ports, and each port of that child's list either stands in the
    // node's list (the first with its pair, no two child ports naming the same one, in the same
    // order in both lists) or faces into another child, whose list is empty. With the child's
    // connections sorted, without repeats and naming ports of its list, each walk follows its
    // port's child connections and ends at once: the node's connections are the child's,
    // renumbered and without the faces into other children. A node over one busy child (the usual
    // case at the upper levels) is joined so without walking.
    struct SingleChildJoin {
        uint16_t child = 0;
        // Per port of the node's list: the first port of the child's list with its pair.
        std::vector<uint64_t> childPort;
        // Per port of the child's list: the first port of the node's list with its pair, or -1.
        std::vector<int64_t> ownPort;
        // Per port of the child's list without one in the node's list: the child across its face.
        std::vector<uint16_t> across;
        // Every child port is the node's port of the same index: a port's connections are its
        // child port's, buffer and all.
        bool sameIndices = false;

        // What the walk from the node's port i finds, and the children it enters, sorted.
        // Stepping into a child makes its entry in childPorts, as the walk does. Answers one past
        // the largest index found. staging is room for writing the connections before they are
        // copied into found, kept from walk to walk.
        uint64_t walk(uint64_t i, ChildPortMap& childPorts, std::vector<Connection>& found,
            std::vector<uint16_t>& entered, std::vector<Connection>& staging) const;
        uint64_t walk(
            uint64_t i, ChildPortMap& childPorts, std::vector<Connection>& found, std::vector<uint16_t>& entered) const;
    };
    static std::optional<SingleChildJoin> findSingleChildJoin(
        const WorldGridNode& node, const ChildPortMap& childPorts, const PortList& list);

    // The wiring component at a registration index of a node; null when the node has none there
    // (a remote world's node, or one created while its world was closing).
    static Wiring* getWiringAt(WorldGridNode& node, uint64_t index);
    // The node's component of one kind (ElectricWiring, FluidWiring, DataWiring), or null.
    template <typename Kind> static Kind* getKindOf(WorldGridNode& node)
    {
        return dynamic_cast<Kind*>(getWiringAt(node, Kind::compIndex));
    }
    // The component of this kind on another node, or null.
    Wiring* getWiringOf(WorldGridNode& node) const;
    // The node's port list: its entry in the parent's component (created when missing), or the
    // root's own list. Null when the list has no home: the parent has no component, or the node
    // has been cut from its tree.
    PortList* getPortList(WorldGridNode& node) const;

    // The neighbour of pos across side, with 32-bit wrap-around at the end of the coordinates.
    static glm::ivec3 getNeighbour(glm::ivec3 pos, Side side);
    // Whether the neighbour of pos across side lies outside the cube of a node of that level.
    static bool leadsOutOfNode(glm::ivec3 pos, Side side, int level);

    // A child's list, in this component, gained, lost or moved ports or changed connections: the
    // component's file is out of date and the walks that enter that child must be redone.
    void onChildListChanged(uint16_t child);
    // The node's list changed: its home (the parent's component, or the root's own) is told. An
    // edit that adds, removes or moves ports also makes every walk of the node's own reroute run
    // again, as the indices of its list changed.
    enum class ListEdit { Connections, Ports };
    void onListChanged(WorldGridNode& node, ListEdit edit) const;

    // The port list of each child, by the child's index in this node.
    ChildPortMap childPorts;
    bool rerouteRequested = false;
    // The number of the next branch walk.
    uint64_t walkCounter = 1;
    // The root's own list; stays empty below the root.
    PortList ports;
    // The indices of the node's own list whose connections the last reroute changed.
    std::vector<uint64_t> reroutedPorts;
    // Counts the edits that added, removed or moved ports of the node's own list.
    uint64_t portEdits = 0;

private:
    // Both cable events, on this node and then on every node above it: a placed cable adds a
    // boundary port for each face that leaves the node's cube, a removed one takes every port at
    // its position whose face does.
    void onWireBlockChanged(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, bool placed);
    // Connections read from a file or left behind by an event may name ports past the end of
    // their list. They are dropped here and the list's node is queued for a reroute, which
    // computes them anew.
    void dropStaleConnections(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, uint16_t child);
    // The indices of the own list whose walks must run in this reroute: all of them unless the
    // last reroute recorded every walk's children and the list kept its ports since; otherwise
    // those whose walks entered a child whose list changed since.
    std::vector<uint64_t> portsToWalk(size_t listSize) const;
    // The walks of a branch reroute from the given ports of the node's list; true when any
    // port's connections changed. Children with connections past their list are added to
    // staleChildren.
    bool walkBranch(
        WorldGridNode& node, PortList& list, const std::vector<uint64_t>& walks, std::vector<uint16_t>& staleChildren);
    // Every port's connections at once, composed from its child list's connections and from the
    // connections beyond each face it reaches into another child, which the ports of one child
    // share: the work grows with the ports, not with the connections. Where a path beyond a face
    // leads back into the child it left or two faces lead to the same ports, the parts overlap
    // and their merge keeps each port's nearest way. Nothing when the list is below
    // composedListMinimum ports or the network does not split so (an order or index would not
    // hold, a list would need more than maxParts parts); the walks then run. Answers whether a
    // port's connections changed.
    std::optional<bool> composeBranch(WorldGridNode& node, PortList& list);
    // The same for a node over one busy child (findSingleChildJoin), without walking.
    bool joinSingleChild(
        const WorldGridNode& node, PortList& list, const SingleChildJoin& join, const std::vector<uint64_t>& walks);
    // findSingleChildJoin for the node's list, or null. The last join is kept with the pairs of
    // both lists it was made from: while those stand as they were and the busy child is the same,
    // only the child's connections are looked at again.
    const SingleChildJoin* singleChildJoin(const WorldGridNode& node, const PortList& list);
    struct KeptJoin {
        SingleChildJoin join;
        std::vector<PortKey> ownPairs;
        std::vector<PortKey> childPairs;
    };
    std::optional<KeptJoin> keptJoin;

    // Writes out the lists in unwritten, up to writtenOutPerTick connections, and queues the node
    // for the next tick while some remain.
    void writeOutComposedLists(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node);
    // Notes a list that a reroute of this component composed, for the ticks after it to write out.
    void noteComposed(const ConnectionList& list);
    // Drops from unwritten the lists written out since and those no port holds any more.
    void dropSettledLists();
    // The composed lists that wait to be written out. A list that nothing else holds any more (a
    // later reroute replaced it) is dropped unwritten.
    std::vector<ConnectionList> unwritten;

    // What the file holds changed since the last reroute.
    bool contentChanged = false;
    // The component waits in the world's queue of files to encode at the next commit.
    bool savePending = false;
    void dropRepeatedChanges();

    // The children whose lists changed since this node's last reroute, sorted and without
    // repeats once dropRepeatedChanges has run.
    std::vector<uint16_t> changedChildren;
    // Per port of the node's own list: the children its last walk entered, sorted. Valid while
    // walkRecordsValid; an edit of the list's ports, a load or a stale connection clears it.
    std::vector<std::vector<uint16_t>> walkedChildren;
    bool walkRecordsValid = false;
};

struct Wiring::ConnectionList::Part {
    // A written-out list.
    ConnectionList source;
    std::shared_ptr<const Remap> remap;
    uint32_t offset = 0;
    // The connections the part gives.
    size_t count = 0;
    // As given (mapped index, raised distance): every connection of the part that leaves the
    // node whose list it was composed for, and perhaps others. A remap made for a node above
    // drops only ports that leave a node below it, so it drops only connections named here.
    std::vector<Connection> outward;
};

// Walks the parts of a composed list in step, taking the nearest head each time. Where the parts
// may name one port more than once, a port already given is passed over: its first time is at its
// smallest distance.
class Wiring::ConnectionList::Merge {
public:
    explicit Merge(const Buffer& buffer)
    {
        if (buffer.overlapping)
            given.assign(static_cast<size_t>((buffer.indexBound + 63) / 64), 0);
        for (const Part& part : buffer.parts) {
            Run& run = runs[runCount++];
            run.at = part.source.begin();
            run.end = run.at + part.source.size();
            run.remap = part.remap ? part.remap->toIndex.data() : nullptr;
            run.regroup = part.remap && !part.remap->keepsOrder;
            run.offset = part.offset;
            settle(run);
        }
    }

    // The next connection in order; false at the end.
    bool next(Connection& out)
    {
        if (given.empty())
            return take(out);
        while (take(out)) {
            uint64_t& word = given[out.portIndex >> 6];
            const uint64_t bit = uint64_t(1) << (out.portIndex & 63);
            if ((word & bit) == 0) {
                word |= bit;
                return true;
            }
        }
        return false;
    }

private:
    struct Run {
        const Connection* at = nullptr;
        const Connection* end = nullptr;
        const int64_t* remap = nullptr;
        // The remap does not keep the order of indices: the connections of one distance are
        // keyed together and sorted.
        bool regroup = false;
        uint32_t offset = 0;
        bool live = false;
        // Distance in the upper half, index in the lower: connections order as their keys do.
        uint64_t key = 0;
        std::vector<uint64_t> group;
        size_t grouped = 0;
    };

    // Takes the nearest head of the runs; false once every run has ended.
    bool take(Connection& out)
    {
        Run* nearest = nullptr;
        for (size_t r = 0; r < runCount; ++r) {
            if (runs[r].live && (!nearest || runs[r].key < nearest->key))
                nearest = &runs[r];
        }
        if (!nearest)
            return false;
        out.portIndex = static_cast<uint32_t>(nearest->key);
        out.distance = static_cast<uint32_t>(nearest->key >> 32);
        if (nearest->regroup)
            ++nearest->grouped;
        else
            ++nearest->at;
        settle(*nearest);
        return true;
    }

    uint64_t keyOf(const Run& run, uint64_t index) const
    {
        return (uint64_t(run.at->distance + run.offset) << 32) | index;
    }

    // Keys the run's head, past the connections its remap drops.
    void settle(Run& run) const
    {
        run.live = false;
        if (run.regroup) {
            if (run.grouped < run.group.size()) {
                run.key = run.group[run.grouped];
                run.live = true;
                return;
            }
            run.group.clear();
            run.grouped = 0;
            while (run.group.empty() && run.at != run.end) {
                const uint32_t distance = run.at->distance;
                for (; run.at != run.end && run.at->distance == distance; ++run.at) {
                    const int64_t index = run.remap[run.at->portIndex];
                    if (index >= 0)
                        run.group.push_back(keyOf(run, static_cast<uint64_t>(index)));
                }
            }
            std::sort(run.group.begin(), run.group.end());
            if (!run.group.empty()) {
                run.key = run.group[0];
                run.live = true;
            }
            return;
        }
        for (; run.at != run.end; ++run.at) {
            const int64_t index = run.remap ? run.remap[run.at->portIndex] : static_cast<int64_t>(run.at->portIndex);
            if (index < 0)
                continue;
            run.key = keyOf(run, static_cast<uint64_t>(index));
            run.live = true;
            return;
        }
    }

    std::array<Run, maxParts> runs;
    size_t runCount = 0;
    // For parts that may overlap: a bit per port index, set once the port was given.
    std::vector<uint64_t> given;
};

template <typename Visit> bool Wiring::ConnectionList::forEach(Visit&& visit) const
{
    if (!buffer)
        return false;
    if (!buffer->unwritten) {
        for (const Connection& connection : buffer->items) {
            if (visit(connection))
                return true;
        }
        return false;
    }
    Merge merge(*buffer);
    Connection connection {};
    while (merge.next(connection)) {
        if (visit(connection))
            return true;
    }
    return false;
}

// The part that the three kinds share beyond the walks: one link per root port, rebuilt when the
// root's connections change. Used only on the root's component.
template <typename Link> class LinkedWiring : public Wiring {
public:
    LinkedWiring(const uint8_t* data, size_t length);
    ~LinkedWiring() override;

    // Rebuilds the links of the ports whose connections the reroute changed, or every link when
    // the list's ports were edited since the links were built.
    void onMachinePortsChanged(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports) override;
    // Rebuilds the links, one per port of the list, in the list's order.
    void updateFrom(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports);
    // The link of the root port with that pair (the links are built on first use), or the kind's
    // shared empty link.
    std::shared_ptr<Link> getLink(LocalWorld& world, glm::ivec3 pos, Side side);
    // Changes whenever the links or their index change, and is never the stamp of another
    // component of any kind: a machine that kept the links it was given asks for them again only
    // when the stamp differs (LinksInFront).
    uint64_t getLinkStamp() const { return linkStamp; }

    // Changed only by this class's own members, which renew the stamp.
    std::vector<std::shared_ptr<Link>> links;
    bool linksValid = false;

private:
    uint64_t linkStamp;
    // Rebuilds the links of the given ports; true when one of them names a port past the list.
    bool rebuildLinks(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports,
        const std::vector<uint64_t>& indices);

    // The first link of each pair, so that every machine's look-up costs one probe.
    std::unordered_map<PortKey, size_t, PortKeyHash> linkIndex;
    // portEdits when the links were last built whole.
    uint64_t linkedPortEdits = 0;
};

class ElectricWiring : public LinkedWiring<ElectricLink> {
public:
    using LinkedWiring::LinkedWiring;

    // Every block whose pure name ends with "Wire".
    bool isWalkableBlock(World& world, int blockId) override;
    std::string getDumpDirName() override;

    static const std::string compName;
    static uint64_t compIndex;
};

class FluidWiring : public LinkedWiring<FluidLink> {
public:
    using LinkedWiring::LinkedWiring;

    // The block named "main:fluidPipe".
    bool isWalkableBlock(World& world, int blockId) override;
    std::string getDumpDirName() override;

    static const std::string compName;
    static uint64_t compIndex;
};

class DataWiring : public LinkedWiring<DataLink> {
public:
    using LinkedWiring::LinkedWiring;

    // The block named "main:dataCable".
    bool isWalkableBlock(World& world, int blockId) override;
    std::string getDumpDirName() override;

    static const std::string compName;
    static uint64_t compIndex;
};

// Component files: a connection is its 8-byte port index and 4-byte distance; a port is its
// position, side, connections and machine position.
template <> struct SerialCodec<Wiring::Connection> {
    static void encode(std::vector<uint8_t>& out, const Wiring::Connection& connection);
    static size_t decode(const uint8_t* data, size_t length, Wiring::Connection& connection);
};

// Lists of connections follow the vector rule; they are the bulk of a component file, so they are
// written and read in one piece.
template <> struct SerialCodec<Wiring::ConnectionList> {
    static void encode(std::vector<uint8_t>& out, const Wiring::ConnectionList& connections);
    static size_t decode(const uint8_t* data, size_t length, Wiring::ConnectionList& connections);
};

template <> struct SerialCodec<Wiring::Port> {
    static void encode(std::vector<uint8_t>& out, const Wiring::Port& port);
    static size_t decode(const uint8_t* data, size_t length, Wiring::Port& port);
};

} // namespace quarrytide
