// The links of the three wiring kinds: one per root port, rebuilt all at once.

#include "world/DataLink.h"
#include "world/ElectricLink.h"
#include "world/FluidLink.h"
#include "world/LinkEndpoints.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"

namespace quarrytide {

template <typename Link>
LinkedWiring<Link>::LinkedWiring(const uint8_t* data, size_t length)
    : Wiring(data, length)
{
}

template <typename Link> LinkedWiring<Link>::~LinkedWiring() { links.clear(); }

template <typename Link>
void LinkedWiring<Link>::onMachinePortsChanged(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports)
{
    updateFrom(world, node, ports);
}

template <typename Link>
void LinkedWiring<Link>::updateFrom(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports)
{
    linksValid = true;
    links.clear();
    linkIndex.clear();
    links.reserve(ports.size());
    bool stale = false;
    typename Link::Machines machines(world);
    for (size_t i = 0; i < ports.size(); ++i) {
        for (const Connection& connection : ports[i].connections)
            stale |= connection.portIndex >= ports.size();
        links.push_back(std::make_shared<Link>(world, node, ports, i, &machines));
        linkIndex.try_emplace(PortKey { ports[i].pos, ports[i].side.value }, i);
    }
    // Built between an event and the reroute that follows it: the skipped connections come back
    // with that reroute, which is made sure of here.
    if (stale)
        requestReroute(world, node);
}

template <typename Link> std::shared_ptr<Link> LinkedWiring<Link>::getLink(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (!linksValid)
        updateFrom(world, world.getRootNode(), ports);
    const auto it = linkIndex.find(PortKey { pos, side.value });
    return it == linkIndex.end() ? Link::dummyLink : links[it->second];
}

template class LinkedWiring<ElectricLink>;
template class LinkedWiring<FluidLink>;
template class LinkedWiring<DataLink>;

}  // namespace quarrytide
