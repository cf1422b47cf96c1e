#include "world/DataLink.h"

#include "world/LinkEndpoints.h"
#include "machines/IDataMachine.h"
#include "machines/components/DataCableComponent.h"

namespace quarrytide {

const std::shared_ptr<DataLink> DataLink::dummyLink = std::make_shared<DataLink>();

DataLink::DataLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>&, const Wiring::PortList& ports,
    size_t index, Machines* machines)
    : pos(ports[index].pos)
    , side(ports[index].side)
{
    collectLinkEndpoints<IDataMachine>(world, ports, index, machines, endpoints);
}

std::shared_ptr<DataLink> DataLink::get(Machine& machine, Side side)
{
    return getLinkInFront<DataWiring, DataLink>(machine, side);
}

void DataLink::combineStates(ChannelSet& states)
{
    for (const Endpoint& endpoint : endpoints) {
        const std::shared_ptr<Machine> machine = endpoint.machine.lock();
        if (!machine)
            continue;
        const Side output = endpoint.component->getOutputSide();
        if (output == endpoint.side || output == endpoint.component->getInputSide())
            states.setBits(states.getBits() | endpoint.component->getOutputs().getBits());
    }
}

}  // namespace quarrytide
