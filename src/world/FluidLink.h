#pragma once
// What one machine face reaches through its fluid network: the machines at the other ends,
// nearest first, each with its face into the network, and the block at the link's own position,
// from which a pump facing a fluid directly takes that fluid.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "world/LinkEndpointSet.h"
#include "world/Wiring.h"

namespace quarrytide {

class FluidComponent;
class IFluidMachine;
template <typename Interface, typename Component> class LinkMachines;
class LocalWorld;
class Machine;
class WorldGridNode;

class FluidLink {
public:
    // The machines that a rebuild of every link looks up.
    using Machines = LinkMachines<IFluidMachine, FluidComponent>;

    using Endpoint = LinkEndpoint<FluidComponent>;

    // The empty link: no world, no endpoints.
    FluidLink() = default;
    // The link of port index of the root's list; machines, when given, answer the look-ups of
    // machines by position.
    FluidLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, const Wiring::PortList& ports,
        size_t index, Machines* machines = nullptr);

    static std::shared_ptr<FluidLink> get(Machine& machine, Side side);

    // The first default fluid that an endpoint names on its face, else the fluid of a fluid
    // block at the link's position, else none.
    std::optional<std::string> getDefaultFluid();
    // Takes up to amount of the fluid from the endpoints in order, then from a fluid block of that
    // same fluid at the link's position; answers what it got.
    int32_t pullFluid(const std::string& fluid, int32_t amount);
    // Offers up to amount to the endpoints in order; answers what they took. Nothing is ever put
    // into the world's blocks.
    int32_t pushFluid(const std::string& fluid, int32_t amount);

    static const std::shared_ptr<FluidLink> dummyLink;

    // The machines that the link reaches, nearest first.
    std::vector<Endpoint> endpoints() const { return reached.list(); }
    // Makes a link reach one more machine, after the others.
    void addEndpoint(Endpoint endpoint) { reached.add(std::move(endpoint)); }

    // Not owned; absent in the empty link.
    LocalWorld* world = nullptr;
    glm::ivec3 pos { 0 };
    Side side = Side::West;

private:
    LinkEndpointSet<FluidComponent> reached;
};

} // namespace quarrytide
