/*
 * Builds the link of one port in an electric network and draws energy through it: the constructor
 * collects the reachable machines once, and drainEnergy later asks them in that order.
 */
#include "world/ElectricLink.h"

#include "machines/IElectricMachine.h"
#include "machines/components/ElectricComponent.h"
#include "world/LinkEndpoints.h"

namespace quarrytide {

// One object shared by the faces without a link, so an endpoint added to it would be reached from
// all of them.
const std::shared_ptr<ElectricLink> ElectricLink::dummyLink = std::make_shared<ElectricLink>();

ElectricLink::ElectricLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>&, const Wiring::PortList& ports,
    size_t index, Machines* machines)
    : pos(ports[index].pos)
    , side(ports[index].side)
{
    collectLinkEndpoints<IElectricMachine>(world, ports, index, machines, reached);
}

std::shared_ptr<ElectricLink> ElectricLink::get(Machine& machine, Side side)
{
    return getLinkInFront<ElectricWiring, ElectricLink>(machine, side);
}

int32_t ElectricLink::drainEnergy(int32_t amount)
{
    // A negative amount would fill the endpoints' buffers instead.
    if (amount <= 0)
        return 0;
    return gatherFromEndpoints(reached, amount, [](const Endpoint& endpoint, int32_t missing) {
        return endpoint.component->drainEnergyFromSide(endpoint.side, missing);
    });
}

} // namespace quarrytide
