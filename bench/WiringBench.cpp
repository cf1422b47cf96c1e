// The cable networks' hot paths: walking a chunk full of cable, rerouting a large network
// after one cable change, and draining energy over a link with many endpoints.

#include <array>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/KeptJoinsCable.h"
#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "blocks/kinds/Wire.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/components/ElectricComponent.h"
#include "storage/DataUpdatePlanner.h"
#include "world/Chunk.h"
#include "world/ElectricLink.h"
#include "world/WiringInternal.h"
#include "world/WorldGridNode.h"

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

class ElectricBenchMachineKind : public PlainBlock, public MachineBlockMixin<ElectricBenchMachine> {
public:
    ElectricBenchMachineKind()
        : PlainBlock("main:benchElectricMachine", 1.0f)
    {
    }
};

void registerWiringKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<KeptJoinsCable<Wire>>("main:copperWire"));
        benchKinds::registerBlockOnce(std::make_unique<ElectricBenchMachineKind>());
        benchKinds::registerWorldComponentsOnce();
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

// A cable of length blocks along x through the middle of length / 16 chunks, with length / 8
// machines along it, one on each side per chunk, all joined by the cable. Built without running
// a tick: the machines report their sides to the wiring in the first one.
class CableNetwork : public WiringSetup {
public:
    explicit CableNetwork(int length)
        : length(length)
    {
        for (int x = 0; x < length; x += 16)
            load({ x, 0, 0 });
        for (int x = 0; x < length; ++x) {
            const uint8_t meta = static_cast<uint8_t>((x > 0 ? 1 : 0) | (x + 1 < length ? 2 : 0));
            world->setBlockAt({ x, 8, 8 }, "main:copperWire", meta, true);
        }
        for (int i = 0; i < length / 16; ++i) {
            placeMachine({ 16 * i + 3, 7, 8 }, 1 << Side::North.value);
            placeMachine({ 16 * i + 11, 9, 8 }, 1 << Side::South.value);
        }
    }

    // Cuts the cable in the middle, or mends it, and reroutes.
    void toggleMiddle()
    {
        const glm::ivec3 middle { length / 2, 8, 8 };
        world->setBlockAt(middle, cut ? world->getBlockId("main:copperWire") : 0, cut ? 3 : 0, true);
        cut = !cut;
        world->updateNodes();
    }

    // The bytes of the wiring component files the next commit writes, emptying the plan.
    size_t takeWiringBytes()
    {
        world->saveComponents();
        size_t bytes = 0;
        for (const auto& [name, content] : world->getPlanner().unpack()) {
            if (name.find("Wiring.dat") != std::string::npos)
                bytes += content.size();
        }
        return bytes;
    }

    const int length;
    bool cut = false;
};

void addLengths(benchmark::internal::Benchmark* benchmark)
{
    for (const int length : { 800, 1600, 3200, 6400, 12800 })
        benchmark->Arg(length);
}
} // namespace

// Each run cuts or mends the cable in the middle and reroutes, which changes the root's
// connections and so rebuilds every link. The commit clock stands still: the plan keeps the
// files of the runs before.
static void BM_RerouteAfterOneCableChange(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)));
    network.world->update();
    for (auto _ : state)
        network.toggleMiddle();
    state.counters["machines"] = static_cast<double>(network.length / 8);
}
BENCHMARK(BM_RerouteAfterOneCableChange)->Apply(addLengths)->Unit(benchmark::kMillisecond);

// The same after a commit each time, which empties the plan: every file the reroute saves starts
// from an empty buffer.
static void BM_RerouteAfterACommit(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)));
    network.world->update();
    for (auto _ : state) {
        state.PauseTiming();
        network.commitNow();
        state.ResumeTiming();
        network.toggleMiddle();
    }
    state.counters["machines"] = static_cast<double>(network.length / 8);
}
// A commit of the whole plan takes far longer than the reroute, so the runs are counted.
BENCHMARK(BM_RerouteAfterACommit)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(6))
    ->Unit(benchmark::kMillisecond);

// Each run adds or takes away a machine port facing air in the middle chunk and reroutes: every
// list from that chunk to the root gains or loses a port while no connection changes, so the
// reroute walks or composes every port again and finds each list as it was.
static void BM_RerouteAfterAPortThatReachesNothing(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)));
    network.world->update();
    const glm::ivec3 machine { network.length / 2 + 5, 2, 8 };
    const std::shared_ptr<WorldGridNode> node = network.world->getChunk(machine & ~15, nullptr)->getNode();
    Wiring& wiring = *Wiring::getKindOf<ElectricWiring>(*node);
    bool placed = false;
    for (auto _ : state) {
        if (placed)
            wiring.onMachineSideRemoved(*network.world, node, machine, Side::North);
        else
            wiring.onMachineSidePlaced(*network.world, node, machine, Side::North);
        placed = !placed;
        network.world->updateNodes();
    }
    state.counters["machines"] = static_cast<double>(network.length / 8);
}
BENCHMARK(BM_RerouteAfterAPortThatReachesNothing)->Apply(addLengths)->Unit(benchmark::kMillisecond);

// What a commit spends on the wiring after one cable change: encoding the component files of
// every level the change reached, which the reroute itself leaves to the commit.
static void BM_EncodeWiringFilesAtCommit(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)));
    network.world->update();
    network.takeWiringBytes();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        network.toggleMiddle();
        network.world->getPlanner().unpack();
        state.ResumeTiming();
        network.world->saveComponents();
        state.PauseTiming();
        bytes = network.takeWiringBytes();
        state.ResumeTiming();
    }
    state.counters["wiringBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeWiringFilesAtCommit)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(6))
    ->Unit(benchmark::kMillisecond);

// The first tick of a freshly built network: the machines report their sides and every level is
// rerouted and saved. Counts the bytes of wiring state that tick plans to write.
static void BM_FirstTickAfterBuilding(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto network = std::make_unique<CableNetwork>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        network->world->update();
        state.PauseTiming();
        bytes = network->takeWiringBytes();
        network.reset();
        state.ResumeTiming();
    }
    state.counters["wiringBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstTickAfterBuilding)->Apply(addLengths)->Iterations(1)->Unit(benchmark::kMillisecond);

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
        link.addEndpoint({ setup.world->getMachine(last->pos), Side::Top, &last->getComponent<ElectricComponent>() });
    }
    for (auto _ : state) {
        last->getComponent<ElectricComponent>().addEnergy(1);
        benchmark::DoNotOptimize(link.drainEnergy(1));
    }
}
BENCHMARK(BM_DrainEnergyOverThousandEndpoints)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
