// The cable networks' hot paths: walking a chunk full of cable, rerouting a large network
// after one cable change, and draining energy over a link with many endpoints.

#include <array>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchWorldSetup.h"
#include "world/Chunk.h"
#include "world/ElectricLink.h"
#include "world/Wiring.h"
#include "world/WorldComponentRegistry.h"
#include "blocks/IMachineBlock.h"
#include "blocks/kinds/Wire.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/components/ElectricComponent.h"

namespace quarrytide {

namespace {
// Every block of the chunk joined to each neighbour, with a boundary port on every outer face,
// as a chunk filled with cable is.
struct FullChunk {
    FullChunk()
    {
        for (int z = 0; z < 16; ++z) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const glm::ivec3 pos(x, y, z);
                    chunk->setMeta(pos, 0x3F);
                    for (const Side side : Side::all) {
                        if (Wiring::leadsOutOfNode(pos, side, 0)) {
                            Wiring::Port port;
                            port.pos = pos;
                            port.side = side;
                            ports.push_back(port);
                        }
                    }
                }
            }
        }
    }

    std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(0));
    Wiring::PortList ports;
};
} // namespace

// One walk from a corner's port through the 4096 blocks, finding all 1536 boundary ports.
static void BM_ChunkWalkFullOfCable(benchmark::State& state)
{
    FullChunk full;
    const Wiring::ChunkPorts chunkPorts(full.ports, glm::ivec3(0));
    for (auto _ : state) {
        Wiring::ChunkWalker walker(*full.chunk, full.ports, 0, &chunkPorts);
        walker.run();
        benchmark::DoNotOptimize(walker.found.data());
    }
    state.counters["ports"] = static_cast<double>(full.ports.size());
}
BENCHMARK(BM_ChunkWalkFullOfCable)->Unit(benchmark::kMicrosecond);

namespace {
// Accepts wires on the faces of wireSides and gives energy through every face.
class ElectricBenchMachine : public Machine, public IElectricMachine {
public:
    ElectricBenchMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<ElectricComponent>();
    }
    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    bool canConnectElectricWire(Side side) override { return (wireSides >> side.value) & 1; }
    bool canDrainEnergyFromSide(Side) override { return true; }

    uint8_t wireSides = 0x3F;
};

class ElectricBenchMachineKind : public Block, public MachineBlockMixin<ElectricBenchMachine> {
public:
    ElectricBenchMachineKind()
        : Block("main:benchElectricMachine", 1.0f)
    {
    }
};

void registerWiringKinds()
{
    static const bool registered = [] {
        blockRegistry.registerBlock(std::make_unique<Wire>("main:copperWire", 1.0f));
        blockRegistry.registerBlock(std::make_unique<ElectricBenchMachineKind>());
        worldComponentRegistry.registerAllComponents();
        return true;
    }();
    (void)registered;
}

class WiringSetup : public benchWorld::Setup {
public:
    WiringSetup()
        : Setup(&registerWiringKinds)
    {
    }

    ElectricBenchMachine& placeMachine(glm::ivec3 pos, uint8_t wireSides)
    {
        world->setBlockAt(pos, "main:benchElectricMachine", 0, true);
        auto& machine = dynamic_cast<ElectricBenchMachine&>(*world->getMachine(pos));
        machine.wireSides = wireSides;
        return machine;
    }
};
} // namespace

// A cable 800 blocks long through the middle of 50 chunks and 4 level-1 nodes, with 100
// machines along it, 50 on each side; each run cuts or mends the cable in the middle and
// reroutes, which changes the root's connections and so rebuilds the 100 links.
static void BM_RerouteAfterOneCableChange(benchmark::State& state)
{
    WiringSetup setup;
    constexpr int length = 800;
    for (int x = 0; x < length; x += 16)
        setup.load({ x, 0, 0 });
    for (int x = 0; x < length; ++x) {
        const uint8_t meta = static_cast<uint8_t>((x > 0 ? 1 : 0) | (x + 1 < length ? 2 : 0));
        setup.world->setBlockAt({ x, 8, 8 }, "main:copperWire", meta, true);
    }
    for (int i = 0; i < 50; ++i) {
        setup.placeMachine({ 16 * i + 3, 7, 8 }, 1 << Side::North.value);
        setup.placeMachine({ 16 * i + 11, 9, 8 }, 1 << Side::South.value);
    }
    setup.world->update();
    const glm::ivec3 middle { length / 2, 8, 8 };
    bool cut = false;
    for (auto _ : state) {
        if (cut)
            setup.world->setBlockAt(middle, "main:copperWire", 3, true);
        else
            setup.world->setBlockAt(middle, 0, 0, true);
        cut = !cut;
        setup.world->updateNodes();
    }
}
BENCHMARK(BM_RerouteAfterOneCableChange)->Unit(benchmark::kMicrosecond);

// One drain that visits every one of 1,000 endpoints: only the last holds energy.
static void BM_DrainEnergyOverThousandEndpoints(benchmark::State& state)
{
    WiringSetup setup;
    for (int x = 0; x < 160; x += 16)
        setup.load({ x, 0, 0 });
    ElectricLink link;
    ElectricBenchMachine* last = nullptr;
    for (int i = 0; i < 1000; ++i) {
        last = &setup.placeMachine({ i % 160, (i / 160) * 2, 0 }, 0);
        link.endpoints.push_back(
            { setup.world->getMachine(last->pos), Side::Top, &last->getComponent<ElectricComponent>() });
    }
    for (auto _ : state) {
        last->getComponent<ElectricComponent>().addEnergy(1);
        benchmark::DoNotOptimize(link.drainEnergy(1));
    }
}
BENCHMARK(BM_DrainEnergyOverThousandEndpoints)->Unit(benchmark::kMicrosecond);

}  // namespace quarrytide
