#include "machines/components/MultiBlockComponent.h"

#include <algorithm>

#include "blocks/MultiBlock.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "storage/Serialization.h"
#include "world/Chunk.h"
#include "world/DataLink.h"
#include "world/ElectricLink.h"
#include "world/FluidLink.h"
#include "world/LinkEndpoints.h"
#include "world/LocalWorld.h"

namespace quarrytide {

using CasingConnector = MultiBlockComponent::CasingConnector;
using CasingConnectorType = MultiBlockComponent::CasingConnectorType;

// Eight bytes: type, dx, dy, dz, then the side as an i32.
template <> struct SerialCodec<CasingConnector> {
    static void encode(std::vector<uint8_t>& out, const CasingConnector& connector)
    {
        serializeInto(out, connector.type, connector.dx, connector.dy, connector.dz, connector.side.value);
    }

    static size_t decode(const uint8_t* data, size_t length, CasingConnector& connector)
    {
        return deserialize(
            data, length, connector.type, connector.dx, connector.dy, connector.dz, connector.side.value);
    }
};

MultiBlockComponent::MultiBlockComponent(Machine& machine)
    : MachineComponent(machine)
    , chunkMonitor(machine.addComponent<ChunkMonitorComponent>())
{
    chunkMonitor.addCanBreakRule([this](glm::ivec3 pos) { return !isStructureCell(pos); });
}

void MultiBlockComponent::serializeState(std::vector<uint8_t>& out) { serializeInto(out, connectors); }

void MultiBlockComponent::deserializeState(const uint8_t* data, size_t size)
{
    std::vector<CasingConnector> decoded;
    if (!deserialize(data, size, decoded))
        return;
    // Every user of a connector steps across its side; a side or type from a damaged file is
    // refused here, whole, so that none of them has to check again.
    if (!std::all_of(decoded.begin(), decoded.end(), isValidConnector)) {
        Log::warn(formatString(
            "The multi-block machine at $+ has a damaged connector list; its ports are dropped", machine.pos));
        return;
    }
    connectors = std::move(decoded);
    connectorChunks.clear();
    for (const CasingConnector& connector : connectors)
        connectorChunks.push_back(requestPortChunk(connector));
}

bool MultiBlockComponent::isReady()
{
    return std::all_of(
        connectorChunks.begin(), connectorChunks.end(), [](const ChunkHandle& chunk) { return chunk->isReady(); });
}

bool MultiBlockComponent::isValidConnector(const CasingConnector& connector)
{
    return static_cast<uint8_t>(connector.type) < typeCount && connector.side.value >= 0
        && connector.side.value < static_cast<int>(std::size(Side::all));
}

bool MultiBlockComponent::onConnectorAdded(CasingConnectorType type, int8_t dx, int8_t dy, int8_t dz, Side side)
{
    const CasingConnector connector { type, dx, dy, dz, side };
    if (!isValidConnector(connector)) {
        Log::warn(formatString("The multi-block machine at $+ ignores a port of kind $+ on side $+ of its casing at $+",
            machine.pos, static_cast<int>(type), side.value, machine.pos + glm::ivec3(dx, dy, dz)));
        return false;
    }
    connectors.push_back(connector);
    connectorChunks.push_back(requestPortChunk(connector));
    return true;
}

void MultiBlockComponent::onConnectorRemoved(int8_t dx, int8_t dy, int8_t dz)
{
    const auto found = std::find_if(connectors.begin(), connectors.end(), [&](const CasingConnector& connector) {
        return connector.dx == dx && connector.dy == dy && connector.dz == dz;
    });
    if (found == connectors.end())
        return;
    connectorChunks.erase(connectorChunks.begin() + (found - connectors.begin()));
    connectors.erase(found);
}

std::shared_ptr<ElectricLink> MultiBlockComponent::getEnergyInput() const
{
    return linkThrough<ElectricWiring, ElectricLink>(CasingConnectorType::electricInput);
}

std::shared_ptr<FluidLink> MultiBlockComponent::getFluidInput() const
{
    return linkThrough<FluidWiring, FluidLink>(CasingConnectorType::fluidInput);
}

std::shared_ptr<DataLink> MultiBlockComponent::getDataLink() const
{
    return linkThrough<DataWiring, DataLink>(CasingConnectorType::data);
}

glm::ivec3 MultiBlockComponent::getCasingRelativePos(glm::ivec3 rel) const
{
    const int orientation = getOrientation();
    const glm::ivec2 right = MultiBlock::Structure::getRightVector(orientation);
    const glm::ivec2 into = MultiBlock::Structure::getIntoVector(orientation);
    return { right.x * rel.x + into.x * rel.y, right.y * rel.x + into.y * rel.y, rel.z };
}

bool MultiBlockComponent::isStructureCell(glm::ivec3 pos) const
{
    // The machine keeps its own chunk loaded, so its block is always there to read.
    const Chunk& chunk = machine.getChunk();
    const auto* const kind
        = dynamic_cast<const MultiBlock*>(machine.getWorld().getBlockById(chunk.getBlockId(machine.pos & 15)));
    if (!kind)
        return false;
    return kind->getStructure().containsBlock(machine.getWorld(), machine.pos, getOrientation(), pos);
}

uint8_t MultiBlockComponent::getOrientation() const
{
    return static_cast<uint8_t>(machine.getChunk().getMeta(machine.pos & 15) & 3);
}

const CasingConnector* MultiBlockComponent::findConnector(CasingConnectorType type) const
{
    const auto found = std::find_if(connectors.begin(), connectors.end(),
        [type](const CasingConnector& connector) { return connector.type == type; });
    return found == connectors.end() ? nullptr : &*found;
}

template <typename Kind, typename Link>
std::shared_ptr<Link> MultiBlockComponent::linkThrough(CasingConnectorType type) const
{
    const CasingConnector* const connector = findConnector(type);
    if (!connector)
        return nullptr;
    const glm::ivec3 casing = machine.pos + glm::ivec3(connector->dx, connector->dy, connector->dz);
    return getLinkInFront<Kind, Link>(machine.getWorld(), casing, connector->side);
}

ChunkHandle MultiBlockComponent::requestPortChunk(const CasingConnector& connector) const
{
    const glm::ivec3 casing = machine.pos + glm::ivec3(connector.dx, connector.dy, connector.dz);
    return machine.getWorld().requestChunk(stepTowards(casing, connector.side) & ~15, nullptr, 0.0f);
}

} // namespace quarrytide
