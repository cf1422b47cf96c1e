// Rerouting: the tick's node updates recompute the connections of every queued node, level 0 to
// 7. A node whose connections changed queues its parent, so a change climbs to the root in one
// tick; when the root's connections change the kind rebuilds its links.

#include <algorithm>
#include <limits>
#include <utility>

#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

void Wiring::requestReroute(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    rerouteRequested = true;
    world.markNodeForUpdate(node);
}

bool Wiring::update(World& world, const std::shared_ptr<WorldGridNode>& node)
{
    if (!rerouteRequested && unwritten.empty())
        return false;
    // Only a local world's nodes carry components.
    auto* const localWorld = dynamic_cast<LocalWorld*>(&world);
    if (!localWorld)
        return false;
    if (!rerouteRequested) {
        writeOutComposedLists(*localWorld, node);
        return false;
    }
    rerouteRequested = false;
    if (node->getLevel() == 0) {
        rerouteLeaf(*localWorld, node);
        return false;
    }
    rerouteBranch(*localWorld, node);
    dropSettledLists();
    // The reroute's own tick does not write its lists out: the next ones do.
    if (!unwritten.empty())
        localWorld->markNodeForNextTick(node);
    // The file is encoded when the world commits, once however many reroutes changed it since.
    if (std::exchange(contentChanged, false) && !savePending) {
        savePending = true;
        localWorld->markComponentForSaving(node, *this);
    }
    return false;
}

void Wiring::noteComposed(const ConnectionList& list)
{
    if (!list.isWrittenOut())
        unwritten.push_back(list);
}

void Wiring::dropSettledLists()
{
    std::erase_if(unwritten, [](const ConnectionList& list) { return !list.isShared() || list.isWrittenOut(); });
}

void Wiring::writeOutComposedLists(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    size_t written = 0;
    while (!unwritten.empty() && written < writtenOutPerTick) {
        const ConnectionList list = std::move(unwritten.back());
        unwritten.pop_back();
        if (list.isShared())
            written += list.writeOut();
    }
    dropSettledLists();
    if (!unwritten.empty())
        world.markNodeForNextTick(node);
}

void Wiring::rerouteLeaf(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    PortList* const list = getPortList(*node);
    const std::shared_ptr<Chunk>& chunk = node->getChunk();
    // Events come only from loaded chunks, and node updates run before the tick's purging; a
    // chunk still loading would read as empty and is left alone.
    if (!list || !chunk || !chunk->isReady())
        return;

    const ChunkPorts chunkPorts(*list, chunk->getBase());
    bool changed = false;
    for (uint64_t i = 0; i < list->size(); ++i) {
        ChunkWalker walker(*chunk, *list, i, &chunkPorts);
        if (isWalkableBlock(world, chunk->getBlockId((*list)[i].pos & 15)))
            walker.run();
        changed |= walker.compareAndUpdateConnections();
    }
    if (!changed)
        return;
    onListChanged(*node, ListEdit::Connections);
    const std::shared_ptr<WorldGridNode> parent = node->getParent();
    if (Wiring* const parentWiring = parent ? getWiringOf(*parent) : nullptr)
        parentWiring->requestReroute(world, parent);
}

void Wiring::rerouteBranch(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    PortList* const list = getPortList(*node);
    if (!list || list->empty()) {
        changedChildren.clear();
        return;
    }

    dropRepeatedChanges();
    reroutedPorts.clear();
    const std::vector<uint64_t> walks = portsToWalk(list->size());
    changedChildren.clear();
    if (!walkRecordsValid)
        walkedChildren.assign(list->size(), {});
    walkRecordsValid = true;
    bool changed = false;
    std::vector<uint16_t> staleChildren;
    if (!walks.empty()) {
        if (const SingleChildJoin* const join = singleChildJoin(*node, *list)) {
            changed = joinSingleChild(*node, *list, *join, walks);
        } else {
            std::optional<bool> composed;
            if (walks.size() >= composedListMinimum)
                composed = composeBranch(*node, *list);
            changed = composed ? *composed : walkBranch(*node, *list, walks, staleChildren);
        }
    }
    for (const uint16_t child : staleChildren)
        dropStaleConnections(world, node, child);

    if (!changed)
        return;
    onListChanged(*node, ListEdit::Connections);
    const std::shared_ptr<WorldGridNode> parent = node->getParent();
    if (!parent) {
        if (node->isRoot())
            onMachinePortsChanged(world, node, *list);
        return;
    }
    if (Wiring* const parentWiring = getWiringOf(*parent))
        parentWiring->requestReroute(world, parent);
}

bool Wiring::walkBranch(
    WorldGridNode& node, PortList& list, const std::vector<uint64_t>& walks, std::vector<uint16_t>& staleChildren)
{
    const PortLookup lookup(list);
    std::unordered_map<uint16_t, ChildListIndex> childIndexes;
    WalkScratch scratch;
    scratch.prepare(list.size());
    // Sort keys hold port indices in 32 bits.
    WalkScratch* const lent = list.size() <= std::numeric_limits<uint32_t>::max() ? &scratch : nullptr;
    // A walk whose connections did not change leaves its buffer to the next one; a changed list
    // takes the buffer of its walk.
    std::vector<Connection> spare;
    for (const uint64_t i : walks) {
        const uint64_t walkNumber = walkCounter++;
        BranchWalker walker(node, childPorts, list, i, walkNumber, &lookup, &childIndexes, lent);
        walker.found = std::move(spare);
        walker.run();
        for (const uint16_t child : walker.staleChildren) {
            if (std::find(staleChildren.begin(), staleChildren.end(), child) == staleChildren.end())
                staleChildren.push_back(child);
        }
        walkedChildren[i] = std::move(walker.enteredChildren);
        if (walker.compareAndUpdateConnections())
            reroutedPorts.push_back(i);
        spare = std::move(walker.found);
        spare.clear();
    }
    return !reroutedPorts.empty();
}

namespace {
// The children a join's walks may enter: its busy child and every child across a face of it.
std::vector<uint16_t> childrenAJoinEnters(const Wiring::SingleChildJoin& join)
{
    std::vector<uint16_t> entered { join.child };
    for (size_t k = 0; k < join.ownPort.size(); ++k) {
        if (join.ownPort[k] < 0)
            entered.push_back(join.across[k]);
    }
    std::sort(entered.begin(), entered.end());
    entered.erase(std::unique(entered.begin(), entered.end()), entered.end());
    return entered;
}
} // namespace

bool Wiring::joinSingleChild(
    const WorldGridNode& node, PortList& list, const SingleChildJoin& join, const std::vector<uint64_t>& walks)
{
    const PortList& childList = childPorts.at(join.child);
    std::vector<Connection> found;
    std::vector<uint16_t> entered;
    std::vector<Connection> staging;
    // A composed child list is mapped part by part, without a look at its connections, when
    // every port the node lacks leaves the child's cube and the children across them have their
    // entries (a walk would make them).
    std::optional<PartMapper> mapper;
    std::vector<uint8_t> facesOut;
    std::vector<uint16_t> enteredByAny;
    RunComparer comparer;
    bool triedComposing = false;
    const auto composedJoin = [&]() -> PartMapper* {
        if (std::exchange(triedComposing, true))
            return mapper ? &*mapper : nullptr;
        enteredByAny = childrenAJoinEnters(join);
        for (size_t k = 0; k < childList.size(); ++k) {
            if (join.ownPort[k] >= 0)
                continue;
            if (!leadsOutOfNode(childList[k].pos, childList[k].side, node.getLevel() - 1)
                || !childPorts.contains(join.across[k]))
                return nullptr;
        }
        facesOut = PartMapper::portsLeaving(list, node.getLevel());
        auto toOwn = std::make_shared<ConnectionList::Remap>();
        toOwn->toIndex = join.ownPort;
        mapper.emplace(std::move(toOwn), facesOut);
        return &*mapper;
    };
    for (const uint64_t i : walks) {
        bool same = false;
        const ConnectionList& childConnections = childList[join.childPort[i]].connections;
        if (join.sameIndices) {
            same = comparer.same(list[i].connections, childConnections);
            // Equal lists come to share the child's buffer, so that the next comparison is one look.
            list[i].connections = childConnections;
            walkedChildren[i] = { join.child };
        } else if (PartMapper* const composer = childConnections.isComposed() ? composedJoin() : nullptr) {
            std::vector<ConnectionList::Part> parts;
            const size_t count = composer->map(childConnections, parts, [](uint64_t, uint32_t) {});
            ConnectionList mapped = childConnections.isOverlapping()
                ? ConnectionList::composeOverlapping(std::move(parts), list.size(), count)
                : ConnectionList::compose(std::move(parts), list.size());
            same = comparer.same(list[i].connections, mapped);
            // An equal written list gives way too, so that the next comparison goes part by part.
            if (!same || !list[i].connections.isComposed()) {
                list[i].connections = std::move(mapped);
                noteComposed(list[i].connections);
            }
            walkedChildren[i] = enteredByAny;
        } else {
            const uint64_t indexBound = join.walk(i, childPorts, found, entered, staging);
            same = list[i].connections == found;
            if (!same)
                list[i].connections = ConnectionList::fromWalk(std::move(found), indexBound);
            walkedChildren[i] = entered;
        }
        if (!same)
            reroutedPorts.push_back(i);
    }
    return !reroutedPorts.empty();
}

uint64_t Wiring::SingleChildJoin::walk(
    uint64_t i, ChildPortMap& childPorts, std::vector<Connection>& found, std::vector<uint16_t>& entered) const
{
    std::vector<Connection> staging;
    return walk(i, childPorts, found, entered, staging);
}

uint64_t Wiring::SingleChildJoin::walk(uint64_t i, ChildPortMap& childPorts, std::vector<Connection>& found,
    std::vector<uint16_t>& entered, std::vector<Connection>& staging) const
{
    const ConnectionList& connections = childPorts.at(child)[childPort[i]].connections;
    // A node over a busy child renumbers every connection of its list: they are written in the
    // staging room, which keeps its size, and copied in one piece.
    if (staging.size() < connections.size())
        staging.resize(connections.size());
    Connection* out = staging.data();
    const int64_t* const owns = ownPort.data();
    int64_t largest = -1;
    entered.assign(1, child);
    for (const Connection& connection : connections) {
        const int64_t own = owns[connection.portIndex];
        if (own >= 0) {
            out->portIndex = static_cast<uint64_t>(own);
            out->distance = connection.distance;
            ++out;
            largest = std::max(largest, own);
            continue;
        }
        // The walk steps into the child across, whose list is empty, unless beyond the distance
        // cap.
        if (connection.distance > maxBranchDistance)
            continue;
        entered.push_back(across[connection.portIndex]);
        childPorts.try_emplace(across[connection.portIndex]);
    }
    found.assign(staging.data(), out);
    std::sort(entered.begin(), entered.end());
    entered.erase(std::unique(entered.begin(), entered.end()), entered.end());
    return static_cast<uint64_t>(largest + 1);
}

namespace {
std::vector<Wiring::PortKey> pairsOfWiringList(const Wiring::PortList& list)
{
    std::vector<Wiring::PortKey> pairs;
    pairs.reserve(list.size());
    for (const Wiring::Port& port : list)
        pairs.push_back({ port.pos, port.side.value });
    return pairs;
}

bool wiringListHasPairs(const Wiring::PortList& list, const std::vector<Wiring::PortKey>& pairs)
{
    if (list.size() != pairs.size())
        return false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].pos != pairs[i].pos || list[i].side.value != pairs[i].side)
            return false;
    }
    return true;
}
} // namespace

const Wiring::SingleChildJoin* Wiring::singleChildJoin(const WorldGridNode& node, const PortList& list)
{
    if (keptJoin) {
        const PortList* busy = nullptr;
        bool single = true;
        for (const auto& [index, ports] : childPorts) {
            if (ports.empty())
                continue;
            single = !busy && index == keptJoin->join.child;
            if (!single)
                break;
            busy = &ports;
        }
        if (single && busy && wiringListHasPairs(list, keptJoin->ownPairs)
            && wiringListHasPairs(*busy, keptJoin->childPairs)) {
            const std::vector<uint64_t>& childPort = keptJoin->join.childPort;
            const bool orderly = std::all_of(childPort.begin(), childPort.end(),
                [&](uint64_t k) { return (*busy)[k].connections.isOrderlyFor(busy->size()); });
            if (orderly)
                return &keptJoin->join;
        }
    }
    std::optional<SingleChildJoin> join = findSingleChildJoin(node, childPorts, list);
    if (!join) {
        keptJoin.reset();
        return nullptr;
    }
    std::vector<PortKey> childPairs = pairsOfWiringList(childPorts.at(join->child));
    keptJoin = KeptJoin { std::move(*join), pairsOfWiringList(list), std::move(childPairs) };
    return &keptJoin->join;
}

std::optional<Wiring::SingleChildJoin> Wiring::findSingleChildJoin(
    const WorldGridNode& node, const ChildPortMap& childPorts, const PortList& list)
{
    const PortList* childList = nullptr;
    SingleChildJoin join;
    for (const auto& [index, ports] : childPorts) {
        if (ports.empty())
            continue;
        if (childList)
            return std::nullopt;
        childList = &ports;
        join.child = index;
    }
    if (!childList)
        return std::nullopt;
    const PortLookup ownLookup(list);
    join.ownPort.assign(childList->size(), -1);
    join.across.assign(childList->size(), 0);
    int64_t before = -1;
    bool everyChildPortOwn = true;
    for (uint64_t k = 0; k < childList->size(); ++k) {
        const Port& port = (*childList)[k];
        if (const std::optional<uint64_t> own = ownLookup.find(port.pos, port.side)) {
            if (static_cast<int64_t>(*own) <= before)
                return std::nullopt;
            before = static_cast<int64_t>(*own);
            join.ownPort[k] = before;
            continue;
        }
        everyChildPortOwn = false;
        const uint32_t across = node.getChildIndex(getNeighbour(port.pos, port.side));
        if (across == join.child)
            return std::nullopt;
        join.across[k] = static_cast<uint16_t>(across);
    }
    // Every child port names a different port of the node's list, in order: k names k.
    join.sameIndices = everyChildPortOwn && childList->size() == list.size();
    const PortLookup childLookup(*childList);
    join.childPort.resize(list.size());
    for (uint64_t i = 0; i < list.size(); ++i) {
        const std::optional<uint64_t> port = childLookup.find(list[i].pos, list[i].side);
        if (!port || node.getChildIndex(list[i].pos) != join.child
            || !(*childList)[*port].connections.isOrderlyFor(childList->size()))
            return std::nullopt;
        join.childPort[i] = *port;
    }
    return join;
}

std::vector<uint64_t> Wiring::portsToWalk(size_t listSize) const
{
    std::vector<uint64_t> walks;
    const bool recorded = walkRecordsValid && walkedChildren.size() == listSize;
    for (uint64_t i = 0; i < listSize; ++i) {
        if (!recorded) {
            walks.push_back(i);
            continue;
        }
        const std::vector<uint16_t>& entered = walkedChildren[i];
        const bool reaches = std::any_of(entered.begin(), entered.end(),
            [&](uint16_t child) { return std::binary_search(changedChildren.begin(), changedChildren.end(), child); });
        if (reaches)
            walks.push_back(i);
    }
    return walks;
}

void Wiring::onChildListChanged(uint16_t child)
{
    contentChanged = true;
    // Repeats are dropped before the reroute reads the list, or once they could outnumber the
    // children, so that a busy tick costs one entry per change.
    changedChildren.push_back(child);
    if (changedChildren.size() > 2 * WorldGridNode::numChildren)
        dropRepeatedChanges();
}

void Wiring::dropRepeatedChanges()
{
    std::sort(changedChildren.begin(), changedChildren.end());
    changedChildren.erase(std::unique(changedChildren.begin(), changedChildren.end()), changedChildren.end());
}

void Wiring::onListChanged(WorldGridNode& node, ListEdit edit) const
{
    Wiring* const own = getWiringOf(node);
    if (own && edit == ListEdit::Ports) {
        own->walkRecordsValid = false;
        ++own->portEdits;
    }
    const std::shared_ptr<WorldGridNode> parent = node.getParent();
    if (!parent) {
        if (own && node.isRoot())
            own->contentChanged = true;
        return;
    }
    if (Wiring* const home = getWiringOf(*parent))
        home->onChildListChanged(static_cast<uint16_t>(node.getParentIndex()));
}

void Wiring::dropStaleConnections(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, uint16_t child)
{
    PortList& childList = childPorts[child];
    std::vector<Connection> kept;
    for (Port& port : childList) {
        kept.clear();
        for (const Connection& connection : port.connections) {
            if (connection.portIndex < childList.size())
                kept.push_back(connection);
        }
        if (kept.size() != port.connections.size())
            port.connections = ConnectionList(kept);
    }
    onChildListChanged(child);
    const std::shared_ptr<WorldGridNode> childNode = node->getChild(child);
    // A child whose components a worker is still building is left alone, as every walk leaves
    // nodes that are not ready: its components start without walk records, and the next event
    // there reroutes it.
    if (!childNode || !childNode->isReady())
        return;
    Wiring* const childWiring = getWiringOf(*childNode);
    if (!childWiring)
        return;
    // Its next reroute walks every port again to find what was dropped.
    childWiring->walkRecordsValid = false;
    // A chunk's list can only be walked while its chunk is loaded; otherwise the next event there
    // reroutes it.
    if (childNode->getLevel() == 0 && (!childNode->getChunk() || !childNode->getChunk()->isReady()))
        return;
    childWiring->requestReroute(world, childNode);
}

} // namespace quarrytide
