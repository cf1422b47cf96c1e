#include "world/DataLink.h"

#include "machines/IDataMachine.h"
#include "machines/components/DataCableComponent.h"
#include "world/LinkEndpoints.h"

namespace quarrytide {

const std::shared_ptr<DataLink> DataLink::dummyLink = std::make_shared<DataLink>();

DataLink::DataLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>&, const Wiring::PortList& ports,
    size_t index, Machines* machines)
    : pos(ports[index].pos)
    , side(ports[index].side)
{
    collectLinkEndpoints<IDataMachine>(world, ports, index, machines, reached);
}

std::shared_ptr<DataLink> DataLink::get(Machine& machine, Side side)
{
    return getLinkInFront<DataWiring, DataLink>(machine, side);
}

void DataLink::combineStates(ChannelSet& states)
{
    // As when draining energy: on the world's thread a machine that has not expired stays alive
    // for its endpoint's turn. An endpoint that publishes nothing adds nothing, so its faces are
    // not asked.
    reached.visit([&states](const Endpoint& endpoint) {
        if (endpoint.machine.expired() || endpoint.component->getOutputs().getBits() == 0)
            return false;
        const Side output = endpoint.component->getOutputSide();
        if (output == endpoint.side || output == endpoint.component->getInputSide())
            states.setBits(states.getBits() | endpoint.component->getOutputs().getBits());
        return false;
    });
}

} // namespace quarrytide
