#pragma once
// What one machine face reaches through its electric network: the machines at the other ends,
// nearest first, each with its face into the network. Energy moves only when a machine drains
// it through a link; nothing pushes energy into the network.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "world/LinkEndpointSet.h"
#include "world/Wiring.h"

namespace quarrytide {

class ElectricComponent;
class IElectricMachine;
template <typename Interface, typename Component> class LinkMachines;
class LocalWorld;
class Machine;
class WorldGridNode;

class ElectricLink {
public:
    // The machines that a rebuild of every link looks up.
    using Machines = LinkMachines<IElectricMachine, ElectricComponent>;

    using Endpoint = LinkEndpoint<ElectricComponent>;

    // The empty link: no endpoints.
    ElectricLink() = default;
    // The link of port index of the root's list; machines, when given, answer the look-ups of
    // machines by position.
    ElectricLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, const Wiring::PortList& ports,
        size_t index, Machines* machines = nullptr);

    // The link in front of a machine's face; the empty link when the network has none there.
    static std::shared_ptr<ElectricLink> get(Machine& machine, Side side);

    // Takes up to amount from the endpoints in order, each giving what it allows through its
    // face; answers what it got.
    int32_t drainEnergy(int32_t amount);

    // Handed out for every face that no link matches.
    static const std::shared_ptr<ElectricLink> dummyLink;

    // The machines that the link reaches, nearest first.
    std::vector<Endpoint> endpoints() const { return reached.list(); }
    // Makes a link reach one more machine, after the others.
    void addEndpoint(Endpoint endpoint) { reached.add(std::move(endpoint)); }

    glm::ivec3 pos { 0 };
    Side side = Side::West;

private:
    LinkEndpointSet<ElectricComponent> reached;
};

} // namespace quarrytide
