#include "world/LinksInFront.h"

#include <memory>

#include "world/DataLink.h"
#include "world/ElectricLink.h"
#include "world/FluidLink.h"
#include "world/LinkEndpoints.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

template <typename Kind, typename Link>
Link& LinksInFront<Kind, Link>::get(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const auto& components = world.getRootNode()->getComponents();
    const WorldComponent* const current
        = Kind::compIndex < components.size() ? components[Kind::compIndex].get() : nullptr;
    // The root's components live as long as the world, so a kept component that is still the
    // root's is the same object, and its stamp tells whether its links were rebuilt since.
    if (current != component || (kind && kind->getLinkStamp() != stamp))
        keepFor(current);
    Link*& slot = links[side.value];
    if (slot)
        return *slot;
    const std::shared_ptr<Link> found = getLinkInFront<Kind, Link>(world, pos, side);
    // The first look-up of a component builds its links.
    if (kind && kind->getLinkStamp() != stamp)
        keepFor(current);
    slot = found.get();
    return *slot;
}

template <typename Kind, typename Link> void LinksInFront<Kind, Link>::keepFor(const WorldComponent* current)
{
    component = current;
    kind = dynamic_cast<const Kind*>(current);
    stamp = kind ? kind->getLinkStamp() : 0;
    links.fill(nullptr);
}

template class LinksInFront<ElectricWiring, ElectricLink>;
template class LinksInFront<FluidWiring, FluidLink>;
template class LinksInFront<DataWiring, DataLink>;

} // namespace quarrytide
