/*
 * Moves fluid between one machine face and what its network reaches. The constructor collects the
 * endpoints and keeps the world, since naming and pulling fall back on the fluid block at pos once
 * the endpoints leave something open. Pushing has no such fallback.
 */
#include "world/FluidLink.h"

#include <algorithm>

#include "blocks/FluidBlock.h"
#include "machines/IFluidMachine.h"
#include "machines/components/FluidComponent.h"
#include "world/LinkEndpoints.h"

namespace quarrytide {

const std::shared_ptr<FluidLink> FluidLink::dummyLink = std::make_shared<FluidLink>();

FluidLink::FluidLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>&, const Wiring::PortList& ports,
    size_t index, Machines* machines)
    : world(&world)
    , pos(ports[index].pos)
    , side(ports[index].side)
{
    collectLinkEndpoints<IFluidMachine>(world, ports, index, machines, reached);
}

std::shared_ptr<FluidLink> FluidLink::get(Machine& machine, Side side)
{
    return getLinkInFront<FluidWiring, FluidLink>(machine, side);
}

std::optional<std::string> FluidLink::getDefaultFluid()
{
    std::optional<std::string> named;
    // Returning true ends the walk, so the nearest endpoint with a name decides; going on would
    // let a later one overwrite it.
    reached.visit([&named](const Endpoint& endpoint) {
        const std::shared_ptr<Machine> machine = endpoint.machine.lock();
        if (!machine)
            return false;
        named = endpoint.component->getDefaultFluidOnSide(endpoint.side);
        return named.has_value();
    });
    if (named)
        return named;
    // The empty link has no world to look for a block in.
    if (!world)
        return std::nullopt;
    if (const auto* const block = dynamic_cast<FluidBlock*>(world->getBlockAt(pos)))
        return block->getFluidName();
    return std::nullopt;
}

int32_t FluidLink::pullFluid(const std::string& fluid, int32_t amount)
{
    // A negative amount would pour fluid into the endpoints and the block instead.
    if (amount <= 0)
        return 0;
    int32_t got = gatherFromEndpoints(reached, amount, [&fluid](const Endpoint& endpoint, int32_t missing) {
        return endpoint.component->pullFluid(endpoint.side, fluid, missing);
    });
    if (got == amount)
        return amount;
    // The cell gives only the fluid asked for: a pump filtered to one fluid must not turn another
    // into it.
    const auto* const cell = world ? dynamic_cast<FluidBlock*>(world->getBlockAt(pos)) : nullptr;
    if (!cell || cell->getFluidName() != fluid)
        return got;
    const std::optional<uint8_t> meta = world->getBlockMeta(pos);
    if (!meta)
        return got;
    // Metadata is one less than the units in the block: 7 means 8 units. With 3 needed, 5 remain
    // and are stored as 4; with 8 or more needed the block goes, since no metadata value stands
    // for zero units.
    const int32_t have = int32_t(*meta) + 1;
    const int32_t need = amount - got;
    const int32_t take = std::min(need, have);
    got += take;
    if (need >= have)
        world->setBlockAt(pos, 0, 0, true);
    else
        world->setBlockMeta(pos, static_cast<uint8_t>(have - take - 1), false);
    return got;
}

int32_t FluidLink::pushFluid(const std::string& fluid, int32_t amount)
{
    if (amount <= 0)
        return 0;
    // The result may be less than amount, and is 0 without endpoints; the caller has to keep the
    // rest.
    return gatherFromEndpoints(reached, amount, [&fluid](const Endpoint& endpoint, int32_t missing) {
        return endpoint.component->pushFluid(endpoint.side, fluid, missing);
    });
}

} // namespace quarrytide
