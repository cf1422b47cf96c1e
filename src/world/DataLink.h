#pragma once
// What one machine face reaches through its data cable network: the machines at the other ends,
// nearest first, each with its face into the network. A network carries four on/off channels; a
// channel is on exactly when some machine on it publishes it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Flags.h"
#include "foundation/Side.h"
#include "world/LinkEndpointSet.h"
#include "world/Wiring.h"

namespace quarrytide {

class DataCableComponent;
class IDataMachine;
template <typename Interface, typename Component> class LinkMachines;
class LocalWorld;
class Machine;
class WorldGridNode;

class DataLink {
public:
    // The machines that a rebuild of every link looks up.
    using Machines = LinkMachines<IDataMachine, DataCableComponent>;

    // Encoded as one byte; a set of channels is a Flags byte with bit c for channel c.
    enum class Channel : uint8_t {
        Red = 0,
        Green = 1,
        Blue = 2,
        Magenta = 3,
    };
    using ChannelSet = Flags<Channel, unsigned char>;

    using Endpoint = LinkEndpoint<DataCableComponent>;

    DataLink() = default;
    // The link of port index of the root's list; machines, when given, answer the look-ups of
    // machines by position.
    DataLink(LocalWorld& world, const std::shared_ptr<WorldGridNode>& node, const Wiring::PortList& ports, size_t index,
        Machines* machines = nullptr);

    static std::shared_ptr<DataLink> get(Machine& machine, Side side);

    // Adds the channels that the endpoints publish towards this link: an endpoint contributes
    // when its face is its machine's output face, or when its machine inputs and outputs on one
    // face. states is not cleared first.
    void combineStates(ChannelSet& states);

    static const std::shared_ptr<DataLink> dummyLink;

    // The machines that the link reaches, nearest first.
    std::vector<Endpoint> endpoints() const { return reached.list(); }
    // Makes a link reach one more machine, after the others.
    void addEndpoint(Endpoint endpoint) { reached.add(std::move(endpoint)); }

    glm::ivec3 pos { 0 };
    Side side = Side::West;

private:
    LinkEndpointSet<DataCableComponent> reached;
};

} // namespace quarrytide
