#pragma once
// The part of a multi-block machine that knows its structure at run time: the connectors (ports)
// on the structure's casings, each with the chunk in front of its port kept loaded, and the
// machine's chunk monitor, which watches every chunk the structure reaches into. The block kind
// reports the structure when the machine block is placed.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class ChunkMonitorComponent;
class ElectricLink;

class MultiBlockComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:multiBlock";

    // The port kind in a casing's meta (its low four bits).
    enum class CasingConnectorType : uint8_t {
        blank = 0,
        electricInput = 1,
        electricOutput = 2,
        data = 3,
        fluidInput = 4,
        fluidOutput = 5,
    };

    // One port on a casing: the casing's offset from the machine in world axes and the face that
    // carries the port.
    struct CasingConnector {
        CasingConnectorType type = CasingConnectorType::blank;
        int8_t dx = 0;
        int8_t dy = 0;
        int8_t dz = 0;
        Side side = Side::West;

        bool operator==(const CasingConnector&) const = default;
    };

    // Creates the machine's chunk monitor when the machine has none yet.
    explicit MultiBlockComponent(Machine& machine);

    // The connectors in list order: a u32 count, then per connector the type, dx, dy, dz as
    // bytes and the side as an i32.
    void serializeState(std::vector<uint8_t>& out) override;
    // A list that does not decode leaves the current one.
    void deserializeState(const uint8_t* data, size_t size) override;

    // Appends the connector and keeps the chunk in front of its port loaded.
    void onConnectorAdded(CasingConnectorType type, int8_t dx, int8_t dy, int8_t dz, Side side);

    const std::vector<CasingConnector>& getConnectors() const { return connectors; }
    ChunkMonitorComponent& getChunkMonitor() const { return chunkMonitor; }
    // The electric network in front of the first electric-input port; none without such a port,
    // the wiring's empty link where no wire is there.
    std::shared_ptr<ElectricLink> getEnergyInput() const;

private:
    // The chunk holding the cell in front of the connector's port.
    ChunkHandle requestPortChunk(const CasingConnector& connector) const;

    std::vector<CasingConnector> connectors;
    // Parallel to connectors.
    std::vector<ChunkHandle> connectorChunks;
    ChunkMonitorComponent& chunkMonitor;
};

} // namespace quarrytide
