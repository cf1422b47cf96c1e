/*
 * Keeps the connectors on a machine's casings and, for each, a handle to the chunk its port block
 * lies in. The two lists run in parallel and are filled in the same order; only the connectors are
 * saved, and loading requests the chunks again. The energy input is looked up from the connectors
 * at each call, so no link is stored for it here.
 */
#include "machines/components/MultiBlockComponent.h"

#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "storage/Serialization.h"
#include "world/ElectricLink.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"

namespace quarrytide {

using CasingConnector = MultiBlockComponent::CasingConnector;

// Eight bytes: type, dx, dy, dz, then the side as an i32.
template <> struct SerialCodec<CasingConnector> {
    static void encode(std::vector<uint8_t>& out, const CasingConnector& connector)
    {
        serializeInto(out, connector.type, connector.dx, connector.dy, connector.dz, connector.side.value);
    }

    static size_t decode(const uint8_t* data, size_t length, CasingConnector& connector)
    {
        // Reads in the order encode wrote. The side is not range-checked here, so its users test
        // it before stepping.
        return deserialize(
            data, length, connector.type, connector.dx, connector.dy, connector.dz, connector.side.value);
    }
};

MultiBlockComponent::MultiBlockComponent(Machine& machine)
    : MachineComponent(machine)
    , chunkMonitor(machine.addComponent<ChunkMonitorComponent>())
{
}

void MultiBlockComponent::serializeState(std::vector<uint8_t>& out) { serializeInto(out, connectors); }

void MultiBlockComponent::deserializeState(const uint8_t* data, size_t size)
{
    if (!deserialize(data, size, connectors))
        return;
    // Old handles go first, so that each index again names the same connector in both lists.
    connectorChunks.clear();
    for (const CasingConnector& connector : connectors)
        connectorChunks.push_back(requestPortChunk(connector));
}

void MultiBlockComponent::onConnectorAdded(CasingConnectorType type, int8_t dx, int8_t dy, int8_t dz, Side side)
{
    connectors.push_back({ type, dx, dy, dz, side });
    connectorChunks.push_back(requestPortChunk(connectors.back()));
}

ChunkHandle MultiBlockComponent::requestPortChunk(const CasingConnector& connector) const
{
    const glm::ivec3 casing = machine.pos + glm::ivec3(connector.dx, connector.dy, connector.dz);
    // A side outside 0 to 5 comes from a damaged meta or file; the casing's own chunk stands in.
    const bool validSide = connector.side.value >= 0 && connector.side.value < 6;
    // The port may lie in the next chunk: a casing at x 15 facing x 16 needs the chunk that starts
    // at 16.
    const glm::ivec3 port = validSide ? stepTowards(casing, connector.side) : casing;
    // Clearing the low four bits rounds down to a multiple of 16, also below zero: 37 becomes 32
    // and -1 becomes -16.
    return machine.getWorld().requestChunk(port & ~15, nullptr, 0.0f);
}

std::shared_ptr<ElectricLink> MultiBlockComponent::getEnergyInput() const
{
    for (const CasingConnector& connector : connectors) {
        if (connector.type != CasingConnectorType::electricInput)
            continue;
        // The first electric input decides: with a bad side the answer is null, and later
        // connectors are not tried.
        if (connector.side.value < 0 || connector.side.value >= 6)
            return nullptr;
        LocalWorld& world = machine.getWorld();
        ElectricWiring* const wiring = Wiring::getKindOf<ElectricWiring>(*world.getRootNode());
        if (!wiring)
            return nullptr;
        const glm::ivec3 casing = machine.pos + glm::ivec3(connector.dx, connector.dy, connector.dz);
        // Asked from the port block looking back: for a casing at x 4 facing x 5, the position is
        // x 5 and the side points to x 4.
        return wiring->getLink(world, stepTowards(casing, connector.side), connector.side.opposite());
    }
    return nullptr;
}

} // namespace quarrytide
