// The links of the three wiring kinds: one per root port, rebuilt when its connections change.

#include <atomic>
#include <optional>
#include <vector>

#include "world/DataLink.h"
#include "world/ElectricLink.h"
#include "world/FluidLink.h"
#include "world/LinkEndpoints.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"

namespace quarrytide {

namespace {
// Shared by every component of every world: a stamp names one state of one component's links.
std::atomic<uint64_t> lastLinkStamp { 0 };

uint64_t newLinkStamp() { return lastLinkStamp.fetch_add(1, std::memory_order_relaxed) + 1; }
} // namespace

template <typename Link>
LinkedWiring<Link>::LinkedWiring(const uint8_t* data, size_t length)
    : Wiring(data, length)
    , linkStamp(newLinkStamp())
{
}

template <typename Link> LinkedWiring<Link>::~LinkedWiring() { links.clear(); }

template <typename Link>
void LinkedWiring<Link>::onMachinePortsChanged(
    LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports)
{
    // A link is built from its own port's connections alone, so while the ports stay where they
    // were the other links still hold.
    if (!linksValid || linkedPortEdits != portEdits || links.size() != ports.size()) {
        updateFrom(world, node, ports);
        return;
    }
    // Built between an event and the reroute that follows it: the skipped connections come back
    // with that reroute, which is made sure of here.
    if (rebuildLinks(world, node, ports, reroutedPorts))
        requestReroute(world, node);
}

template <typename Link>
void LinkedWiring<Link>::updateFrom(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports)
{
    linksValid = true;
    linkStamp = newLinkStamp();
    linkedPortEdits = portEdits;
    links.assign(ports.size(), nullptr);
    linkIndex.clear();
    std::vector<uint64_t> all(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        all[i] = i;
        linkIndex.try_emplace(PortKey { ports[i].pos, ports[i].side.value }, i);
    }
    if (rebuildLinks(world, node, ports, all))
        requestReroute(world, node);
}

template <typename Link>
bool LinkedWiring<Link>::rebuildLinks(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, PortList& ports,
    const std::vector<uint64_t>& indices)
{
    // The table of every machine pays when many links are built; a few look their machines up
    // one by one, so that their cost does not grow with the world.
    constexpr size_t fewLinks = 16;
    linkStamp = newLinkStamp();
    std::optional<typename Link::Machines> machines;
    if (indices.size() > fewLinks)
        machines.emplace(world);
    bool stale = false;
    for (const uint64_t i : indices) {
        stale |= ports[i].connections.indexBound() > ports.size();
        links[i] = std::make_shared<Link>(world, node, ports, i, machines ? &*machines : nullptr);
    }
    return stale;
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

} // namespace quarrytide
