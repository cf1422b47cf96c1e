/*
 * Gathers the electric components reachable from one wiring port and draws energy from them. The
 * constructor fills the endpoint list through forEachLinkMachine, and drainEnergy walks it in that
 * order, so earlier endpoints are drained first.
 */
#include "World/ElectricLink.h"

#include "World/LinkEndpoints.h"
#include "machines/IElectricMachine.h"
#include "machines/components/ElectricComponent.h"

const std::shared_ptr<ElectricLink> ElectricLink::dummyLink = std::make_shared<ElectricLink>();

ElectricLink::ElectricLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>&, const Wiring::PortList& ports,
    size_t index, const LinkMachines* machines)
    : pos(ports[index].pos)
    , side(ports[index].side)
{
    forEachLinkMachine(
        world, ports, index,
        [this](const std::shared_ptr<Machine>& machine, Side face) {
            if (auto* const component = findLinkComponent<IElectricMachine, ElectricComponent>(*machine))
                endpoints.push_back({ machine, face, component });
        },
        machines);
}

std::shared_ptr<ElectricLink> ElectricLink::get(Machine& machine, Side side)
{
    return getLinkInFront<ElectricWiring, ElectricLink>(machine, side);
}

int32_t ElectricLink::drainEnergy(int32_t amount)
{
    if (endpoints.empty() || amount == 0)
        return 0;
    int32_t got = 0;
    for (const Endpoint& endpoint : endpoints) {
        // The link does not keep its machines alive: one that is gone is skipped before its
        // component pointer is used.
        const std::shared_ptr<Machine> machine = endpoint.machine.lock();
        if (!machine)
            continue;
        // Asks only for the rest: of 100, if the first gives 30, the next is asked for 70.
        got += endpoint.component->drainEnergyFromSide(endpoint.side, amount - got);
        if (got == amount)
            break;
    }
    return got;
}
