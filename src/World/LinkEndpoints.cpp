/*
 * Finds the machines one wiring port leads to. With no connections, forEachLinkMachine visits the
 * machine at the port's own position, otherwise those of the connected ports, looking each up in a
 * prebuilt LinkMachines index if given one, else in the world.
 */
#include "World/LinkEndpoints.h"

#include "World/LocalWorld.h"
#include "machines/Machine.h"

LinkMachines::LinkMachines(LocalWorld& world)
{
    byPosition.reserve(world.getMachines().size());
    // The key's side is 0 here and in find, so position alone decides; the first machine listed at
    // a position is kept.
    for (const std::shared_ptr<Machine>& machine : world.getMachines())
        byPosition.try_emplace(Wiring::PortKey { machine->pos, 0 }, machine);
}

std::shared_ptr<Machine> LinkMachines::find(glm::ivec3 pos) const
{
    const auto it = byPosition.find(Wiring::PortKey { pos, 0 });
    return it == byPosition.end() ? nullptr : it->second;
}

void forEachLinkMachine(LocalWorld& world, const Wiring::PortList& ports, size_t index,
    const std::function<void(const std::shared_ptr<Machine>& machine, Side side)>& visit, const LinkMachines* machines)
{
    const auto machineAt = [&](glm::ivec3 pos) { return machines ? machines->find(pos) : world.getMachine(pos); };
    const Wiring::Port& port = ports[index];
    if (port.connections.empty()) {
        if (const std::shared_ptr<Machine> machine = machineAt(port.pos))
            visit(machine, port.side);
        return;
    }
    for (const Wiring::Connection& connection : port.connections) {
        // Indices past the port list are skipped: with 3 ports, only 0 to 2 are followed.
        if (connection.portIndex >= ports.size())
            continue;
        const Wiring::Port& far = ports[connection.portIndex];
        if (const std::shared_ptr<Machine> machine = machineAt(far.machinePos))
            visit(machine, far.side.opposite());
    }
}
