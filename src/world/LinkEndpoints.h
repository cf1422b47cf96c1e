#pragma once
// What the three link kinds share when they are built: the machines that one root port reaches,
// nearest first, each with its own face into the network.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Side.h"
#include "machines/Machine.h"
#include "world/LinkEndpointSet.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"

namespace quarrytide {

// The machine's component of the link's kind when the machine offers the kind's interface; null
// when it does not, or lacks the component that every such machine carries.
template <typename Interface, typename Component> Component* findLinkComponent(Machine& machine)
{
    if (!dynamic_cast<Interface*>(&machine))
        return nullptr;
    const auto it = machine.components.find(Component::tagName);
    return it == machine.components.end() ? nullptr : dynamic_cast<Component*>(it->second.get());
}

// The world's machines by position, the first of the world's list where two share one (as
// LocalWorld::getMachine answers), each with its component of one link kind, looked up once for
// a rebuild of all the kind's links.
template <typename Interface, typename Component> class LinkMachines {
public:
    struct Entry {
        std::shared_ptr<Machine> machine;
        // Null when the machine does not take part in the kind's networks.
        Component* component = nullptr;
        bool resolved = false;
    };

    explicit LinkMachines(LocalWorld& world)
    {
        byPosition.reserve(world.getMachines().size());
        for (const std::shared_ptr<Machine>& machine : world.getMachines())
            byPosition.try_emplace(Wiring::PortKey { machine->pos, 0 }, Entry { machine });
    }

    // Null when no machine stands there.
    const Entry* find(glm::ivec3 pos)
    {
        const auto it = byPosition.find(Wiring::PortKey { pos, 0 });
        if (it == byPosition.end())
            return nullptr;
        Entry& entry = it->second;
        if (!entry.resolved) {
            entry.component = findLinkComponent<Interface, Component>(*entry.machine);
            entry.resolved = true;
        }
        return &entry;
    }

    // Per port of ports, the endpoint that a connection to it reaches: the machine that answers
    // for the port, entered through the face opposite to the port's side, when it offers the
    // kind. Made once per rebuild and shared by the links it builds; ports is the same list at
    // every call.
    std::shared_ptr<const typename LinkEndpointSet<Component>::Table> tableFor(const Wiring::PortList& ports)
    {
        if (table)
            return table;
        auto made = std::make_shared<typename LinkEndpointSet<Component>::Table>(ports.size());
        for (size_t i = 0; i < ports.size(); ++i) {
            const Entry* const entry = find(ports[i].machinePos);
            if (entry && entry->component)
                (*made)[i] = { entry->machine, ports[i].side.opposite(), entry->component };
        }
        table = std::move(made);
        return table;
    }

private:
    std::unordered_map<Wiring::PortKey, Entry, Wiring::PortKeyHash> byPosition;
    std::shared_ptr<const typename LinkEndpointSet<Component>::Table> table;
};

// Gives endpoints an endpoint (machine, face, component) for each machine that the root port at
// index reaches and that offers the link kind's Interface. A port without connections reaches the
// machine standing on its own block (one directly in front of the reporting machine's face),
// entered through the port's side; every connection reaches the machine that answers for the far
// port, entered through the face opposite to that port's side. Connections that name no port of
// the list (left by an event before the next reroute) are skipped. Machines are looked up in
// machines when given, and the link then holds the port's connections and the rebuild's shared
// table, so that building it does not grow with the machines it reaches; else they are looked up
// in the world one by one.
template <typename Interface, typename Component>
void collectLinkEndpoints(LocalWorld& world, const Wiring::PortList& ports, size_t index,
    LinkMachines<Interface, Component>* machines, LinkEndpointSet<Component>& endpoints)
{
    const auto add = [&](glm::ivec3 pos, Side face) {
        if (machines) {
            const auto* const entry = machines->find(pos);
            if (entry && entry->component)
                endpoints.add({ entry->machine, face, entry->component });
            return;
        }
        if (const std::shared_ptr<Machine> machine = world.getMachine(pos)) {
            if (Component* const component = findLinkComponent<Interface, Component>(*machine))
                endpoints.add({ machine, face, component });
        }
    };
    const Wiring::Port& port = ports[index];
    if (port.connections.empty()) {
        add(port.pos, port.side);
        return;
    }
    if (machines) {
        endpoints.reach(port.connections, machines->tableFor(ports));
        return;
    }
    for (const Wiring::Connection& connection : port.connections) {
        if (connection.portIndex >= ports.size())
            continue;
        const Wiring::Port& far = ports[connection.portIndex];
        add(far.machinePos, far.side.opposite());
    }
}

// Asks the endpoints whose machines still exist, in order, for what is still missing of amount
// (take(endpoint, missing) answers what one gave) until amount is reached; answers the total.
// Machines live and die on the world's thread, which is running this: a machine that has not
// expired cannot go away during its endpoint's turn, so no reference is taken (an atomic
// increment and decrement per endpoint, the larger part of a walk over a crowded link).
template <typename Component, typename Take>
int32_t gatherFromEndpoints(const LinkEndpointSet<Component>& endpoints, int32_t amount, Take take)
{
    int32_t got = 0;
    endpoints.visit([&](const LinkEndpoint<Component>& endpoint) {
        if (endpoint.machine.expired())
            return false;
        got += take(endpoint, amount - got);
        return got == amount;
    });
    return got;
}

// The link of kind Kind in front of face side of the block at pos: the one kept for the machine
// port that the face produced (the block in front, seen through the opposite face), or the empty
// link. A casing's port is such a face, answering for its machine.
template <typename Kind, typename Link>
std::shared_ptr<Link> getLinkInFront(LocalWorld& world, glm::ivec3 pos, Side side)
{
    Kind* const wiring = Wiring::getKindOf<Kind>(*world.getRootNode());
    if (!wiring)
        return Link::dummyLink;
    return wiring->getLink(world, Wiring::getNeighbour(pos, side), side.opposite());
}

// The same for a machine's own face.
template <typename Kind, typename Link> std::shared_ptr<Link> getLinkInFront(Machine& machine, Side side)
{
    return getLinkInFront<Kind, Link>(machine.getWorld(), machine.pos, side);
}

} // namespace quarrytide
