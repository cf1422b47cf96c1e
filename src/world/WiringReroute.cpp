// Rerouting: the tick's node updates recompute the connections of every queued node, level 0 to
// 7. A node whose connections changed queues its parent, so a change climbs to the root in one
// tick; when the root's connections change the kind rebuilds its links.

#include <algorithm>

#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

void Wiring::requestReroute(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    rerouteRequested = true;
    world.markNodeForUpdate(node);
}

bool Wiring::update(World& world, const std::shared_ptr<WorldGridNode>& node)
{
    if (!rerouteRequested)
        return false;
    // Only a local world's nodes carry components.
    auto* const localWorld = dynamic_cast<LocalWorld*>(&world);
    if (!localWorld)
        return false;
    rerouteRequested = false;
    if (node->getLevel() == 0) {
        rerouteLeaf(*localWorld, node);
        return false;
    }
    rerouteBranch(*localWorld, node);
    return true;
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
    const std::shared_ptr<WorldGridNode> parent = node->getParent();
    if (Wiring* const parentWiring = parent ? getWiringOf(*parent) : nullptr)
        parentWiring->requestReroute(world, parent);
}

void Wiring::rerouteBranch(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node)
{
    PortList* const list = getPortList(*node);
    if (!list || list->empty())
        return;

    bool changed = false;
    std::vector<uint16_t> staleChildren;
    {
        const PortLookup lookup(*list);
        std::unordered_map<uint16_t, ChildListIndex> childIndexes;
        for (uint64_t i = 0; i < list->size(); ++i) {
            const uint64_t walkNumber = walkCounter++;
            BranchWalker walker(*node, childPorts, *list, i, walkNumber, &lookup, &childIndexes);
            walker.run();
            for (const uint16_t child : walker.staleChildren) {
                if (std::find(staleChildren.begin(), staleChildren.end(), child) == staleChildren.end())
                    staleChildren.push_back(child);
            }
            changed |= walker.compareAndUpdateConnections();
        }
    }
    for (const uint16_t child : staleChildren)
        dropStaleConnections(world, node, child);

    if (!changed)
        return;
    const std::shared_ptr<WorldGridNode> parent = node->getParent();
    if (!parent) {
        if (node->isRoot())
            onMachinePortsChanged(world, node, *list);
        return;
    }
    if (Wiring* const parentWiring = getWiringOf(*parent))
        parentWiring->requestReroute(world, parent);
}

void Wiring::dropStaleConnections(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, uint16_t child)
{
    PortList& childList = childPorts[child];
    for (Port& port : childList) {
        std::erase_if(port.connections,
            [&childList](const Connection& connection) { return connection.portIndex >= childList.size(); });
    }
    const std::shared_ptr<WorldGridNode> childNode = node->getChild(child);
    if (!childNode)
        return;
    // A chunk's list can only be walked while its chunk is loaded; otherwise the next event there
    // reroutes it.
    if (childNode->getLevel() == 0 && (!childNode->getChunk() || !childNode->getChunk()->isReady()))
        return;
    if (Wiring* const childWiring = getWiringOf(*childNode))
        childWiring->requestReroute(world, childNode);
}

}  // namespace quarrytide
