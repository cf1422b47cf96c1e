#include "World/LinkEndpoints.h"

#include "World/LocalWorld.h"
#include "machines/Machine.h"

void forEachLinkMachine(LocalWorld& world, const Wiring::PortList& ports, size_t index,
    const std::function<void(const std::shared_ptr<Machine>& machine, Side side)>& visit)
{
    const Wiring::Port& port = ports[index];
    if (port.connections.empty()) {
        if (const std::shared_ptr<Machine> machine = world.getMachine(port.pos))
            visit(machine, port.side);
        return;
    }
    for (const Wiring::Connection& connection : port.connections) {
        if (connection.portIndex >= ports.size())
            continue;
        const Wiring::Port& far = ports[connection.portIndex];
        if (const std::shared_ptr<Machine> machine = world.getMachine(far.machinePos))
            visit(machine, far.side.opposite());
    }
}
