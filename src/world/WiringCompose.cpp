// Composed connections: a large network's lists made of the runs its ports share. A port of a
// node reaches the ports of its own child through its child list's connections, and every other
// port through the faces where its child meets another: what lies beyond such a face is the same
// for every port of the child that reaches the face, at that port's distance to it, so it is
// walked once per face and shared. Where a path beyond a face comes back into the child or two
// faces lead to the same ports (a loop), a port is reached more than one way and the nearest way
// counts: the parts then overlap and their merge gives each port once.

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring::PartMapper::PartMapper(std::shared_ptr<const Remap> toOwn, const std::vector<uint8_t>& facesOut)
    : toOwn(std::move(toOwn))
    , facesOut(facesOut)
{
}

const std::shared_ptr<const Wiring::ConnectionList::Remap>& Wiring::PartMapper::followedByOwn(
    const std::shared_ptr<const Remap>& remap)
{
    std::shared_ptr<const Remap>& made = followed[remap.get()];
    if (made)
        return made;
    auto table = std::make_shared<Remap>();
    table->toIndex.resize(remap->toIndex.size());
    table->keepsOrder = remap->keepsOrder && toOwn->keepsOrder;
    for (size_t k = 0; k < remap->toIndex.size(); ++k) {
        const int64_t inner = remap->toIndex[k];
        table->toIndex[k] = inner < 0 ? -1 : toOwn->toIndex[static_cast<size_t>(inner)];
    }
    made = std::move(table);
    return made;
}

namespace {
// Per index of a child's list, the index of its pair in the node's list or -1; null when a port
// the node lacks stays inside the child's cube or two ports of the child map to one of the node.
std::shared_ptr<const Wiring::ConnectionList::Remap> mapChildToOwn(
    const Wiring::PortList& childList, const Wiring::PortLookup& ownLookup, size_t ownSize, int childLevel)
{
    auto toOwn = std::make_shared<Wiring::ConnectionList::Remap>();
    toOwn->toIndex.assign(childList.size(), -1);
    std::vector<uint8_t> taken(ownSize, 0);
    int64_t before = -1;
    for (size_t k = 0; k < childList.size(); ++k) {
        const Wiring::Port& port = childList[k];
        const std::optional<uint64_t> own = ownLookup.find(port.pos, port.side);
        if (!own) {
            if (!Wiring::leadsOutOfNode(port.pos, port.side, childLevel))
                return nullptr;
            continue;
        }
        if (std::exchange(taken[*own], 1) != 0)
            return nullptr;
        toOwn->keepsOrder &= static_cast<int64_t>(*own) > before;
        before = static_cast<int64_t>(*own);
        toOwn->toIndex[k] = before;
    }
    return toOwn;
}
} // namespace

std::vector<uint8_t> Wiring::PartMapper::portsLeaving(const PortList& list, int level)
{
    std::vector<uint8_t> facesOut(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        facesOut[i] = leadsOutOfNode(list[i].pos, list[i].side, level) ? 1 : 0;
    return facesOut;
}

bool Wiring::RunComparer::same(const ConnectionList& a, const ConnectionList& b)
{
    if (a.sharesWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    if (sameParts(a, b))
        return true;
    // A list whose parts overlap is compared with another composed one by its parts alone: going
    // through both merges would cost every port the whole network again. Lists equal in another
    // way count as changed, which costs what holds them a rebuild.
    if ((a.isOverlapping() && b.isComposed()) || (b.isOverlapping() && a.isComposed()))
        return false;
    return a == b;
}

bool Wiring::RunComparer::sameParts(const ConnectionList& a, const ConnectionList& b)
{
    const std::vector<ConnectionList::Part>& mine = a.parts();
    const std::vector<ConnectionList::Part>& theirs = b.parts();
    if (!a.isComposed() || !b.isComposed() || mine.size() != theirs.size())
        return false;
    for (size_t p = 0; p < mine.size(); ++p) {
        const ConnectionList::Part& one = mine[p];
        const ConnectionList::Part& other = theirs[p];
        if (one.offset != other.offset || one.count != other.count || !sameSource(one.source, other.source))
            return false;
        if (!one.remap || !other.remap) {
            if (one.remap || other.remap)
                return false;
            continue;
        }
        if (one.remap != other.remap && remapsAgreeFor(*one.remap, *other.remap) < one.source.indexBound())
            return false;
    }
    return true;
}

bool Wiring::RunComparer::sameSource(const ConnectionList& a, const ConnectionList& b)
{
    if (a.sharesWith(b))
        return true;
    const auto [it, made] = sources[a.identity()].try_emplace(b.identity(), false);
    if (made)
        it->second = a == b;
    return it->second;
}

size_t Wiring::RunComparer::remapsAgreeFor(const Remap& a, const Remap& b)
{
    const auto [it, made] = remaps[&a].try_emplace(&b, 0);
    if (!made)
        return it->second;
    const size_t common = std::min(a.toIndex.size(), b.toIndex.size());
    size_t agree = 0;
    while (agree < common && a.toIndex[agree] == b.toIndex[agree])
        ++agree;
    it->second = agree;
    return agree;
}

std::optional<bool> Wiring::composeBranch(WorldGridNode& node, PortList& list)
{
    const size_t size = list.size();
    // Composed indices are kept in 32 bits.
    if (size < composedListMinimum || size >= (uint64_t(1) << 31))
        return std::nullopt;
    const int level = node.getLevel();
    const PortLookup ownLookup(list);
    const std::vector<uint8_t> facesOut = PartMapper::portsLeaving(list, level);
    // The child whose cube holds each port of the node's list.
    std::vector<uint16_t> childOfPort(size);
    for (uint64_t i = 0; i < size; ++i)
        childOfPort[i] = static_cast<uint16_t>(node.getChildIndex(list[i].pos));

    struct Child {
        PortList* list = nullptr;
        std::unique_ptr<PortLookup> lookup;
        std::unique_ptr<PartMapper> mapper;
        // The region beyond each face of the child's list, by the face's index there.
        std::unordered_map<uint64_t, size_t> regions;
        // Two regions beyond its faces name one port.
        bool regionsOverlap = false;
    };
    // What lies beyond one face: the node's ports found there, nearest first, from distance 0.
    struct Region {
        ConnectionList connections;
        std::vector<Connection> outward;
        uint32_t largestReach = 0;
        uint32_t largestDistance = 0;
        uint16_t child = 0;
        // How many of its ports lie in the child it was entered from: paths that come back, as
        // the ways round a loop do.
        size_t backInChild = 0;
    };
    // The map's nodes never move, so the lookups keep their lists.
    std::unordered_map<uint16_t, Child> children;
    std::deque<Region> regions;
    std::unordered_map<uint16_t, ChildListIndex> childIndexes;
    WalkScratch scratch;
    scratch.prepare(size);
    constexpr size_t noRegion = std::numeric_limits<size_t>::max();

    const auto childOf = [&](uint16_t index) -> Child* {
        const auto [it, made] = children.try_emplace(index);
        Child& child = it->second;
        if (!made)
            return child.mapper ? &child : nullptr;
        child.list = &childPorts[index];
        std::shared_ptr<const ConnectionList::Remap> toOwn = mapChildToOwn(*child.list, ownLookup, size, level - 1);
        if (!toOwn)
            return nullptr;
        child.lookup = std::make_unique<PortLookup>(*child.list);
        child.mapper = std::make_unique<PartMapper>(std::move(toOwn), facesOut);
        return &child;
    };
    const auto regionBeyond = [&](uint16_t index, Child& child, uint64_t face) -> size_t {
        if (const auto it = child.regions.find(face); it != child.regions.end())
            return it->second;
        const Port& port = (*child.list)[face];
        BranchWalker walker(node, childPorts, list, 0, walkCounter++, &ownLookup, &childIndexes, &scratch);
        walker.runFrom(getNeighbour(port.pos, port.side), port.side.opposite());
        if (!walker.staleChildren.empty())
            return noRegion;
        Region region;
        region.child = index;
        region.largestReach = walker.largestReach;
        for (const Connection& connection : walker.found) {
            region.largestDistance = std::max(region.largestDistance, connection.distance);
            if (facesOut[connection.portIndex])
                region.outward.push_back(connection);
            region.backInChild += childOfPort[connection.portIndex] == index;
        }
        region.connections = ConnectionList::fromWalk(std::move(walker.found));
        child.regions.emplace(face, regions.size());
        regions.push_back(std::move(region));
        return regions.size() - 1;
    };

    // A port's connections: those of its child list mapped into the node's list, then what lies
    // beyond each face it reaches, at its distance to the face.
    struct Composing {
        Child* child = nullptr;
        const ConnectionList* childConnections = nullptr;
        std::vector<ConnectionList::Part> parts;
        // How many different ports the child list's connections name in the node's list, and
        // whether its parts may name one more than once.
        size_t direct = 0;
        bool directOverlaps = false;
        // How many of parts come from the child list.
        size_t directParts = 0;
        // The regions it reaches, sorted: one part each.
        std::array<uint32_t, ConnectionList::maxParts> regionsReached;
        size_t regionCount = 0;
    };
    std::vector<Composing> composing(size);
    std::vector<Connection> faces;
    for (uint64_t i = 0; i < size; ++i) {
        const uint16_t index = childOfPort[i];
        Child* const child = childOf(index);
        if (!child)
            return std::nullopt;
        const std::optional<uint64_t> start = child->lookup->find(list[i].pos, list[i].side);
        if (!start)
            continue;
        const ConnectionList& connections = (*child->list)[*start].connections;
        if (!connections.isOrderlyFor(child->list->size()))
            return std::nullopt;
        Composing& port = composing[i];
        port.child = child;
        port.childConnections = &connections;
        faces.clear();
        port.direct = child->mapper->map(connections, port.parts, [&faces](uint64_t face, uint32_t distance) {
            faces.push_back({ face, distance });
        });
        port.directOverlaps = connections.isOverlapping();
        port.directParts = port.parts.size();
        if (port.directOverlaps) {
            // A face named by several parts is reached at its smallest distance.
            std::sort(faces.begin(), faces.end(), [](const Connection& a, const Connection& b) {
                return a.portIndex != b.portIndex ? a.portIndex < b.portIndex : a.distance < b.distance;
            });
            faces.erase(std::unique(faces.begin(), faces.end(),
                            [](const Connection& a, const Connection& b) { return a.portIndex == b.portIndex; }),
                faces.end());
        }
        for (const Connection& face : faces) {
            // The walk does not step across a face beyond the distance cap.
            if (face.distance > maxBranchDistance)
                continue;
            const size_t r = regionBeyond(index, *child, face.portIndex);
            if (r == noRegion)
                return std::nullopt;
            const Region& region = regions[r];
            if (uint64_t(face.distance) + region.largestReach > maxBranchDistance
                || uint64_t(face.distance) + region.largestDistance > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
            if (region.connections.empty())
                continue;
            if (port.parts.size() == ConnectionList::maxParts)
                return std::nullopt;
            ConnectionList::Part part;
            part.source = region.connections;
            part.offset = face.distance;
            part.count = region.connections.size();
            part.outward = region.outward;
            for (Connection& connection : part.outward)
                connection.distance += face.distance;
            port.parts.push_back(std::move(part));
            port.regionsReached[port.regionCount++] = static_cast<uint32_t>(r);
        }
        if (port.parts.size() > ConnectionList::maxParts)
            return std::nullopt;
        std::sort(port.regionsReached.begin(), port.regionsReached.begin() + port.regionCount);
    }

    // Whether two regions beyond the faces of one child name one port: a port of the child could
    // then reach it both ways.
    std::vector<size_t> byChild(regions.size());
    for (size_t r = 0; r < regions.size(); ++r)
        byChild[r] = r;
    std::sort(byChild.begin(), byChild.end(), [&](size_t a, size_t b) { return regions[a].child < regions[b].child; });
    std::vector<int64_t> owner(size, -1);
    std::vector<int32_t> ownerChild(size, -1);
    for (const size_t r : byChild) {
        const int32_t index = regions[r].child;
        Child& child = children.at(regions[r].child);
        if (child.regionsOverlap)
            continue;
        child.regionsOverlap = regions[r].connections.forEach([&](const Connection& connection) {
            const size_t port = connection.portIndex;
            if (ownerChild[port] == index && owner[port] != static_cast<int64_t>(r))
                return true;
            ownerChild[port] = index;
            owner[port] = static_cast<int64_t>(r);
            return false;
        });
    }

    // Where parts may name one port more than once, the number of different ports is worked out
    // from the union of the regions a port reaches, once per set of regions: its ports in the
    // child hold every port the child list could name, or none of them, or some. Only then are
    // the child list's connections looked at, a run that other ports share once per run.
    struct Union {
        size_t count = 0;
        size_t inChild = 0;
        // Per port of the node's list, whether the union names it; kept only when it names some
        // of the child's ports.
        std::vector<uint8_t> names;
    };
    std::map<std::vector<uint32_t>, Union> unions;
    // How many ports of the node's list each child holds, counted when first asked.
    std::unordered_map<uint16_t, size_t> portsInChild;
    const auto portsIn = [&](uint16_t index) {
        if (portsInChild.empty()) {
            for (const uint16_t child : childOfPort)
                ++portsInChild[child];
        }
        return portsInChild.at(index);
    };
    // Per run of a child list (source and remap) and union, how many ports of the run the union
    // lacks.
    std::map<std::tuple<const void*, const void*, const Union*>, size_t> outsideUnions;
    std::vector<uint32_t> marks(size, 0);
    uint32_t stamp = 0;
    const auto unionOf = [&](const std::vector<uint32_t>& reached, uint16_t index) -> const Union& {
        const auto [it, made] = unions.try_emplace(reached);
        Union& entry = it->second;
        if (!made)
            return entry;
        ++stamp;
        for (const uint32_t r : reached) {
            for (const Connection& connection : regions[r].connections) {
                uint32_t& mark = marks[connection.portIndex];
                if (mark == stamp)
                    continue;
                mark = stamp;
                ++entry.count;
                entry.inChild += childOfPort[connection.portIndex] == index;
            }
        }
        if (entry.inChild != 0 && entry.inChild != portsIn(index)) {
            entry.names.assign(size, 0);
            for (size_t p = 0; p < size; ++p)
                entry.names[p] = marks[p] == stamp;
        }
        return entry;
    };
    const auto countOf = [&](const Composing& port, uint16_t index) -> size_t {
        if (port.regionCount == 0)
            return port.direct;
        const Union& reached = unionOf(
            std::vector<uint32_t>(port.regionsReached.begin(), port.regionsReached.begin() + port.regionCount), index);
        if (reached.inChild == 0)
            return port.direct + reached.count;
        if (reached.inChild == portsIn(index))
            return reached.count;
        size_t count = reached.count;
        if (port.directOverlaps) {
            const int64_t* const toOwn = port.child->mapper->childToOwn().toIndex.data();
            port.childConnections->forEach([&](const Connection& connection) {
                const int64_t own = toOwn[connection.portIndex];
                count += own >= 0 && !reached.names[static_cast<size_t>(own)];
                return false;
            });
            return count;
        }
        // The child list's parts name different ports: each adds those the union lacks.
        for (size_t p = 0; p < port.directParts; ++p) {
            const ConnectionList::Part& part = port.parts[p];
            const auto [it, made]
                = outsideUnions.try_emplace(std::make_tuple(part.source.identity(), part.remap.get(), &reached), 0);
            if (made) {
                const int64_t* const remap = part.remap->toIndex.data();
                for (const Connection& connection : part.source) {
                    const int64_t own = remap[connection.portIndex];
                    it->second += own >= 0 && !reached.names[static_cast<size_t>(own)];
                }
            }
            count += it->second;
        }
        return count;
    };

    std::vector<ConnectionList> composed(size);
    for (uint64_t i = 0; i < size; ++i) {
        Composing& port = composing[i];
        if (!port.child)
            continue;
        const bool disjoint = !port.directOverlaps && !port.child->regionsOverlap
            && std::all_of(port.regionsReached.begin(), port.regionsReached.begin() + port.regionCount,
                [&](uint32_t r) { return regions[r].backInChild == 0; });
        if (disjoint) {
            composed[i] = ConnectionList::compose(std::move(port.parts), size);
        } else {
            const size_t count = countOf(port, childOfPort[i]);
            composed[i] = ConnectionList::composeOverlapping(std::move(port.parts), size, count);
        }
    }

    bool changed = false;
    RunComparer comparer;
    for (uint64_t i = 0; i < size; ++i) {
        if (comparer.same(list[i].connections, composed[i])) {
            // An equal written list gives way to the composed one, whose next comparison can go
            // part by part.
            if (!list[i].connections.isComposed()) {
                list[i].connections = std::move(composed[i]);
                noteComposed(list[i].connections);
            }
            continue;
        }
        list[i].connections = std::move(composed[i]);
        noteComposed(list[i].connections);
        reroutedPorts.push_back(i);
        changed = true;
    }
    // The walks' records of the children they entered were not made.
    walkRecordsValid = false;
    return changed;
}

} // namespace quarrytide
