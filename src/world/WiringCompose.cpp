// Composed connections: a large network's lists made of the runs its ports share. A port of a
// node reaches the ports of its own child through its child list's connections, and every other
// port through the faces where its child meets another; when no path beyond such a face comes
// back into the child and no two faces of the child lead to the same ports, what lies beyond a
// face is the same for every port of the child that reaches the face, at that port's distance to
// it. It is walked once per face and shared.

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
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
    return sameParts(a, b) || a == b;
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

    struct Child {
        PortList* list = nullptr;
        std::unique_ptr<PortLookup> lookup;
        std::unique_ptr<PartMapper> mapper;
        // The region beyond each face of the child's list, by the face's index there.
        std::unordered_map<uint64_t, size_t> regions;
    };
    // What lies beyond one face: the node's ports found there, nearest first, from distance 0.
    struct Region {
        ConnectionList connections;
        std::vector<Connection> outward;
        uint32_t largestReach = 0;
        uint32_t largestDistance = 0;
        uint16_t child = 0;
    };
    // The map's nodes never move, so the lookups keep their lists.
    std::unordered_map<uint16_t, Child> children;
    std::deque<Region> regions;
    std::unordered_map<uint16_t, ChildListIndex> childIndexes;
    WalkScratch scratch;
    scratch.prepare(size);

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
    const auto regionBeyond = [&](uint16_t index, Child& child, uint64_t face) -> const Region* {
        if (const auto it = child.regions.find(face); it != child.regions.end())
            return &regions[it->second];
        const Port& port = (*child.list)[face];
        BranchWalker walker(node, childPorts, list, 0, walkCounter++, &ownLookup, &childIndexes, &scratch);
        walker.runFrom(getNeighbour(port.pos, port.side), port.side.opposite());
        // A path back into the child would join its ports beyond their child list.
        if (!walker.staleChildren.empty()
            || std::binary_search(walker.enteredChildren.begin(), walker.enteredChildren.end(), index))
            return nullptr;
        Region region;
        region.child = index;
        region.largestReach = walker.largestReach;
        for (const Connection& connection : walker.found) {
            region.largestDistance = std::max(region.largestDistance, connection.distance);
            if (facesOut[connection.portIndex])
                region.outward.push_back(connection);
        }
        region.connections = ConnectionList::fromWalk(std::move(walker.found));
        child.regions.emplace(face, regions.size());
        regions.push_back(std::move(region));
        return &regions.back();
    };

    std::vector<ConnectionList> composed(size);
    std::vector<Connection> faces;
    for (uint64_t i = 0; i < size; ++i) {
        const uint16_t index = static_cast<uint16_t>(node.getChildIndex(list[i].pos));
        Child* const child = childOf(index);
        if (!child)
            return std::nullopt;
        const std::optional<uint64_t> start = child->lookup->find(list[i].pos, list[i].side);
        if (!start)
            continue;
        const ConnectionList& connections = (*child->list)[*start].connections;
        if (!connections.isOrderlyFor(child->list->size()))
            return std::nullopt;
        std::vector<ConnectionList::Part> parts;
        faces.clear();
        child->mapper->map(connections, parts, [&faces](uint64_t face, uint32_t distance) {
            faces.push_back({ face, distance });
        });
        for (const Connection& face : faces) {
            // The walk does not step across a face beyond the distance cap.
            if (face.distance > maxBranchDistance)
                continue;
            const Region* const region = regionBeyond(index, *child, face.portIndex);
            if (!region || uint64_t(face.distance) + region->largestReach > maxBranchDistance
                || uint64_t(face.distance) + region->largestDistance > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
            if (region->connections.empty())
                continue;
            ConnectionList::Part part;
            part.source = region->connections;
            part.offset = face.distance;
            part.count = region->connections.size();
            part.outward = region->outward;
            for (Connection& connection : part.outward)
                connection.distance += face.distance;
            parts.push_back(std::move(part));
        }
        if (parts.size() > ConnectionList::maxParts)
            return std::nullopt;
        composed[i] = ConnectionList::compose(std::move(parts), size);
    }

    // The regions beyond the faces of one child name different ports, or a port of the child
    // could reach one port through two faces.
    std::vector<size_t> byChild(regions.size());
    for (size_t r = 0; r < regions.size(); ++r)
        byChild[r] = r;
    std::sort(byChild.begin(), byChild.end(), [&](size_t a, size_t b) { return regions[a].child < regions[b].child; });
    std::vector<int64_t> owner(size, -1);
    std::vector<int32_t> ownerChild(size, -1);
    for (const size_t r : byChild) {
        const int32_t index = regions[r].child;
        const bool shared = regions[r].connections.forEach([&](const Connection& connection) {
            const size_t port = connection.portIndex;
            if (ownerChild[port] == index && owner[port] != static_cast<int64_t>(r))
                return true;
            ownerChild[port] = index;
            owner[port] = static_cast<int64_t>(r);
            return false;
        });
        if (shared)
            return std::nullopt;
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
