// The events that keep the port lists in step with the world: cable blocks placed and removed,
// machine sides that start or stop accepting a cable. They edit the lists at once and queue the
// nodes concerned; the connections are recomputed by the same tick's node updates.

#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

namespace {
// Moves the last port into place i and drops the last place.
void removePortAt(Wiring::PortList& list, size_t i)
{
    // The last port fills the gap, so its index changes: removing port 1 of 5 turns port 4 into
    // port 1. Until the reroute, connections that name ports by index may mean another port or
    // point past the end.
    if (i + 1 != list.size())
        list[i] = std::move(list.back());
    list.pop_back();
}

// The connections are left unset here; the reroute requested after the list edit works them out.
Wiring::Port makePort(glm::ivec3 pos, Side side, glm::ivec3 machinePos)
{
    Wiring::Port port;
    port.pos = pos;
    port.side = side;
    port.machinePos = machinePos;
    return port;
}
} // namespace

void Wiring::onWireBlockPlaced(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos)
{
    onWireBlockChanged(world, node, pos, true);
}

void Wiring::onWireBlockRemoved(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos)
{
    onWireBlockChanged(world, node, pos, false);
}

// Climbs from the node to the root by calling itself on each parent's wiring, editing one list per
// level. The root has no parent to hold a list for it, so it is only rerouted.
void Wiring::onWireBlockChanged(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, bool placed)
{
    if (node->isRoot()) {
        requestReroute(world, node);
        return;
    }
    const std::shared_ptr<WorldGridNode> parent = node->getParent();
    Wiring* const parentWiring = parent ? getWiringOf(*parent) : nullptr;
    if (!parentWiring)
        return;
    PortList& list = parentWiring->childPorts[static_cast<uint16_t>(node->getParentIndex())];
    const int level = node->getLevel();
    const size_t sizeBefore = list.size();
    if (placed) {
        for (const Side side : Side::all) {
            // Only faces on the node's boundary become ports: a block in a corner of the cube adds
            // three, one deep inside adds none.
            if (leadsOutOfNode(pos, side, level))
                list.push_back(makePort(pos, side, glm::ivec3(0)));
        }
    } else {
        for (size_t i = 0; i < list.size(); ++i) {
            // The port swapped into place i may match as well, so the same place is tested again:
            // from A, X, A the first removal leaves A, X and the second X.
            while (i < list.size() && list[i].pos == pos && leadsOutOfNode(pos, list[i].side, level))
                removePortAt(list, i);
        }
    }
    if (list.size() != sizeBefore)
        onListChanged(*node, ListEdit::Ports);
    parentWiring->onWireBlockChanged(world, parent, pos, placed);
    // Needed even when no port came or went, since an inner block can join or cut paths between
    // existing ports.
    requestReroute(world, node);
}

void Wiring::onMachineSidePlaced(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side)
{
    onMachineSidePlaced(world, node, pos, side, pos);
}

void Wiring::onMachineSidePlaced(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side, glm::ivec3 machinePos)
{
    // The port belongs to the cell the machine faces and looks back at it: a side facing +x at x =
    // 4 gives a port at x = 5 facing -x.
    const glm::ivec3 front = getNeighbour(pos, side);
    for (std::shared_ptr<WorldGridNode> n = node; n;) {
        std::shared_ptr<WorldGridNode> parent = n->getParent();
        PortList* const list = getPortList(*n);
        Wiring* const own = getWiringOf(*n);
        // A node that does not contain the front cell is skipped, but the climb goes on because a
        // larger ancestor may contain it.
        if (list && own && n->containsPos(front)) {
            list->push_back(makePort(front, side.opposite(), machinePos));
            onListChanged(*n, ListEdit::Ports);
            own->requestReroute(world, n);
        }
        n = std::move(parent);
    }
}

void Wiring::onMachineSideRemoved(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, glm::ivec3 pos, Side side)
{
    const glm::ivec3 front = getNeighbour(pos, side);
    for (std::shared_ptr<WorldGridNode> n = node; n;) {
        std::shared_ptr<WorldGridNode> parent = n->getParent();
        PortList* const list = getPortList(*n);
        Wiring* const own = getWiringOf(*n);
        if (list && own && n->containsPos(front) && !list->empty()) {
            // At most one port leaves each list, the first with this pair; a list without one is
            // neither changed nor rerouted.
            if (const std::optional<uint64_t> index = GraphWalker::findPortIndex(front, side.opposite(), *list)) {
                removePortAt(*list, *index);
                onListChanged(*n, ListEdit::Ports);
                own->requestReroute(world, n);
            }
        }
        n = std::move(parent);
    }
}

} // namespace quarrytide
