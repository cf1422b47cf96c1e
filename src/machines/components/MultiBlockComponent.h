#pragma once
// The part of a multi-block machine that knows its structure at run time: the connectors (ports)
// on the structure's casings, each with the chunk in front of its port kept loaded, through which
// the machine reaches the electric, fluid and data networks; and the machine's chunk monitor,
// which watches every chunk the structure reaches into and refuses to let any part of the
// structure be broken while the machine exists. The block kind reports the structure when the
// machine block is placed, the casings report later changes of their ports.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class ChunkMonitorComponent;
class DataLink;
class ElectricLink;
class FluidLink;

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
    static constexpr uint8_t typeCount = 6;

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

    // Creates the machine's chunk monitor when the machine has none yet and gives it the rule
    // that keeps the structure's cells from being broken.
    explicit MultiBlockComponent(Machine& machine);

    // The connectors in list order: a u32 count, then per connector the type, dx, dy, dz as
    // bytes and the side as an i32.
    void serializeState(std::vector<uint8_t>& out) override;
    // A list that does not decode, or that holds a connector with a type or side above 5, leaves
    // the current one; otherwise the chunks in front of the new list's ports are requested.
    void deserializeState(const uint8_t* data, size_t size) override;
    // Every chunk in front of a port is ready.
    bool isReady() override;

    // Appends the connector and keeps the chunk in front of its port loaded. A type or side
    // above 5 (a damaged casing meta) is refused with a warning and false.
    bool onConnectorAdded(CasingConnectorType type, int8_t dx, int8_t dy, int8_t dz, Side side);
    // Removes the first connector at that offset with its chunk; the others keep their order.
    void onConnectorRemoved(int8_t dx, int8_t dy, int8_t dz);

    // The network at the port of the first connector of the type in list order; an empty
    // pointer without such a connector, the kind's empty link when no cable meets the port.
    std::shared_ptr<ElectricLink> getEnergyInput() const;
    std::shared_ptr<FluidLink> getFluidInput() const;
    std::shared_ptr<DataLink> getDataLink() const;

    // An offset in structure axes (right, into, up) as a world offset for the orientation of the
    // machine's block (meta & 3).
    glm::ivec3 getCasingRelativePos(glm::ivec3 rel) const;

    // Whether pos is a cell of the structure of the machine's block kind in its orientation;
    // false when the machine's block is no multi-block kind.
    bool isStructureCell(glm::ivec3 pos) const;

    static bool isValidConnector(const CasingConnector& connector);

    const std::vector<CasingConnector>& getConnectors() const { return connectors; }
    ChunkMonitorComponent& getChunkMonitor() const { return chunkMonitor; }

private:
    // The chunk holding the cell in front of the connector's port.
    ChunkHandle requestPortChunk(const CasingConnector& connector) const;
    const CasingConnector* findConnector(CasingConnectorType type) const;
    template <typename Kind, typename Link> std::shared_ptr<Link> linkThrough(CasingConnectorType type) const;
    uint8_t getOrientation() const;

    std::vector<CasingConnector> connectors;
    // Parallel to connectors.
    std::vector<ChunkHandle> connectorChunks;
    ChunkMonitorComponent& chunkMonitor;
};

} // namespace quarrytide
