#pragma once
// Cable networks in real local worlds: the three cable kinds, a fluid block and machines of each
// wiring kind whose answers the tests set, on top of the local world fixture.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blocks/FluidBlock.h"
#include "blocks/kinds/DataCable.h"
#include "blocks/kinds/FluidPipe.h"
#include "blocks/kinds/Wire.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "support/KeptJoinsCable.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "world/DataLink.h"
#include "world/ElectricLink.h"
#include "world/FluidLink.h"
#include "world/LocalWorldFixture.h"
#include "world/WiringInternal.h"

namespace quarrytide {

namespace wiringTest {

// Accepts wires on the faces of wireSides and gives energy through the faces of drainSides.
class ElectricMachine : public Machine, public IElectricMachine {
public:
    ElectricMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<ElectricComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    bool canConnectElectricWire(Side side) override { return (wireSides >> side.value) & 1; }
    bool canDrainEnergyFromSide(Side side) override { return (drainSides >> side.value) & 1; }

    ElectricComponent& electric() { return getComponent<ElectricComponent>(); }

    uint8_t wireSides = 0x3F;
    uint8_t drainSides = 0;
};

// Accepts pipes on every face; takes and gives up to the limits through any face.
class FluidMachine : public Machine, public IFluidMachine {
public:
    FluidMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<FluidComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    bool canConnectFluidPipe(Side) override { return true; }
    int getMaxFluidToAccept(std::optional<Side>, const std::string&) override { return acceptLimit; }
    int getMaxFluidToRelease(std::optional<Side>, const std::string&) override { return releaseLimit; }

    FluidComponent& fluid() { return getComponent<FluidComponent>(); }

    int acceptLimit = 1000;
    int releaseLimit = 1000;
};

// Inputs and outputs data on the faces the test sets and drives the channels it sets.
class DataMachine : public Machine, public IDataMachine {
public:
    DataMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<DataCableComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    Side getDataInputSide() override { return input; }
    Side getDataOutputSide() override { return output; }
    DataLink::ChannelSet getActiveChannels() override { return channels; }

    DataCableComponent& data() { return getComponent<DataCableComponent>(); }

    Side input = Side::West;
    Side output = Side::East;
    DataLink::ChannelSet channels;
};

template <typename M> class MachineKind : public PlainBlock, public MachineBlockMixin<M> {
public:
    explicit MachineKind(const std::string& id)
        : PlainBlock(id, 1.0f)
    {
    }
};

inline void registerWiringKinds()
{
    static const bool registered = [] {
        localWorldTest::registerKinds();
        kindsOnce::registerBlockOnce(std::make_unique<KeptJoinsCable<Wire>>("main:copperWire"));
        kindsOnce::registerBlockOnce(std::make_unique<KeptJoinsCable<FluidPipe>>("main:fluidPipe"));
        kindsOnce::registerBlockOnce(std::make_unique<KeptJoinsCable<DataCable>>("main:dataCable"));
        kindsOnce::registerBlockOnce(std::make_unique<FluidBlock>("main:water", "main:water"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<ElectricMachine>>("main:testElectric"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<FluidMachine>>("main:testFluid"));
        kindsOnce::registerBlockOnce(std::make_unique<MachineKind<DataMachine>>("main:testData"));
        kindsOnce::registerWorldComponentsOnce();
        return true;
    }();
    (void)registered;
}

class WiringNetworkFixture : public localWorldTest::LocalWorldFixture {
protected:
    WiringNetworkFixture()
    {
        registerWiringKinds();
        // Tests of the registry register the kinds again into registries of their own, which
        // moves the kinds' indices; the worlds here use the global registry's.
        static const std::array<uint64_t, 3> indices
            = { ElectricWiring::compIndex, FluidWiring::compIndex, DataWiring::compIndex };
        ElectricWiring::compIndex = indices[0];
        FluidWiring::compIndex = indices[1];
        DataWiring::compIndex = indices[2];
    }

    localWorldTest::ServerLikeWorld& openLoaded(std::vector<glm::ivec3> chunks = { { 0, 0, 0 } })
    {
        createWorld();
        auto& opened = openWorld<localWorldTest::ServerLikeWorld>();
        for (const glm::ivec3 pos : chunks)
            loadChunk(pos);
        return opened;
    }

    // Places a cable along the path, each block joined to its neighbours on the path.
    void layCable(const std::vector<glm::ivec3>& path, const std::string& kind = "main:copperWire")
    {
        for (size_t i = 0; i < path.size(); ++i) {
            uint8_t meta = 0;
            for (const Side side : Side::all) {
                const glm::ivec3 across = Wiring::getNeighbour(path[i], side);
                if ((i > 0 && path[i - 1] == across) || (i + 1 < path.size() && path[i + 1] == across))
                    meta = static_cast<uint8_t>(meta | (1 << side.value));
            }
            world->setBlockAt(path[i], kind, meta, true);
        }
    }

    static std::vector<glm::ivec3> line(glm::ivec3 from, glm::ivec3 step, int count)
    {
        std::vector<glm::ivec3> path;
        for (int i = 0; i < count; ++i)
            path.push_back(from + step * i);
        return path;
    }

    template <typename M> M& place(glm::ivec3 pos, const std::string& kind)
    {
        world->setBlockAt(pos, kind, 0, true);
        return dynamic_cast<M&>(*world->getMachine(pos));
    }
    ElectricMachine& placeElectric(glm::ivec3 pos) { return place<ElectricMachine>(pos, "main:testElectric"); }
    FluidMachine& placeFluid(glm::ivec3 pos) { return place<FluidMachine>(pos, "main:testFluid"); }
    DataMachine& placeData(glm::ivec3 pos) { return place<DataMachine>(pos, "main:testData"); }

    std::shared_ptr<WorldGridNode> nodeAt(glm::ivec3 pos, int level)
    {
        std::shared_ptr<WorldGridNode> node = world->getChunk(pos & ~15, nullptr)->getNode();
        while (node->getLevel() != level)
            node = node->getParent();
        return node;
    }

    template <typename Kind = ElectricWiring> Kind& wiringAt(glm::ivec3 pos, int level)
    {
        return *Wiring::getKindOf<Kind>(*nodeAt(pos, level));
    }

    // The list of the node of that level over pos: in its parent's component, or the root's own.
    template <typename Kind = ElectricWiring> Wiring::PortList& listAt(glm::ivec3 pos, int level)
    {
        const std::shared_ptr<WorldGridNode> node = nodeAt(pos, level);
        if (node->isRoot())
            return Wiring::getKindOf<Kind>(*node)->ports;
        return Wiring::getKindOf<Kind>(*node->getParent())->childPorts[static_cast<uint16_t>(node->getParentIndex())];
    }

    // The lists of the nodes over each chunk, level 0 up to the root, encoded as the files hold them.
    std::vector<std::vector<uint8_t>> encodedListsAt(const std::vector<glm::ivec3>& chunks)
    {
        std::vector<std::vector<uint8_t>> lists;
        for (const glm::ivec3 chunk : chunks) {
            for (int level = 0; level <= 7; ++level)
                lists.push_back(serialize(listAt(chunk, level)));
        }
        return lists;
    }

    static std::optional<Wiring::Port> findPort(const Wiring::PortList& list, glm::ivec3 pos, Side side)
    {
        const auto index = Wiring::GraphWalker::findPortIndex(pos, side, list);
        if (!index)
            return std::nullopt;
        return list[*index];
    }

    // The distances from the port with that pair to each port it reaches, by the reached ports'
    // pairs, so that tests do not depend on the order of the list.
    static std::vector<std::pair<glm::ivec3, uint32_t>> reach(const Wiring::PortList& list, glm::ivec3 pos, Side side)
    {
        std::vector<std::pair<glm::ivec3, uint32_t>> reached;
        const auto port = findPort(list, pos, side);
        if (!port)
            return reached;
        for (const Wiring::Connection& connection : port->connections)
            reached.emplace_back(list[connection.portIndex].pos, connection.distance);
        return reached;
    }
};

} // namespace wiringTest

} // namespace quarrytide
