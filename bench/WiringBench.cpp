// The cable networks' hot paths: walking a chunk full of cable, rerouting a large network
// after one cable change, and draining energy over a link with many endpoints.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>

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
// machines along it, one on each side per chunk, all joined by the cable. In a loop, a second
// cable runs beside it four blocks away and joins it at both ends, so that every machine reaches
// every other both ways round. Built without running a tick: the machines report their sides to
// the wiring in the first one.
class CableNetwork : public WiringSetup {
public:
    enum class Shape { Line, Loop };

    explicit CableNetwork(int length, Shape shape = Shape::Line)
        : length(length)
        , shape(shape)
    {
        for (int x = 0; x < length; x += 16)
            load({ x, 0, 0 });
        for (int x = 0; x < length; ++x) {
            for (int z = 8; z <= 12; ++z) {
                if (isCable({ x, 8, z }))
                    world->setBlockAt({ x, 8, z }, "main:copperWire", joinsAt({ x, 8, z }), true);
            }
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
        world->setBlockAt(middle, cut ? world->getBlockId("main:copperWire") : 0, cut ? joinsAt(middle) : 0, true);
        cut = !cut;
        world->updateNodes();
    }

    // The node updates of the ticks after a reroute, until none is queued: they write out the
    // lists it composed. Answers how many ticks that took.
    int runTicksAfterTheReroute()
    {
        int ticks = 0;
        while (world->hasNodesForNextTick()) {
            world->updateNodes();
            ++ticks;
        }
        return ticks;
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
    const Shape shape;
    bool cut = false;

private:
    bool isCable(glm::ivec3 pos) const
    {
        if (pos.y != 8 || pos.x < 0 || pos.x >= length)
            return false;
        if (pos.z == 8)
            return true;
        return shape == Shape::Loop
            && (pos.z == 12 || ((pos.x == 0 || pos.x == length - 1) && pos.z > 8 && pos.z < 12));
    }

    // The faces through which the cable block at pos joins its neighbours.
    uint8_t joinsAt(glm::ivec3 pos) const
    {
        uint8_t meta = 0;
        for (const Side side : Side::all) {
            if (isCable(Wiring::getNeighbour(pos, side)))
                meta = static_cast<uint8_t>(meta | (1 << side.value));
        }
        return meta;
    }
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

// The same in a loop: cut, the loop is a line twice as long; mended, every port reaches every other
// both ways round and the nearer way counts.
static void BM_RerouteAfterOneCableChangeInALoop(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)), CableNetwork::Shape::Loop);
    network.world->update();
    for (auto _ : state)
        network.toggleMiddle();
    state.counters["machines"] = static_cast<double>(network.length / 8);
}
BENCHMARK(BM_RerouteAfterOneCableChangeInALoop)->Apply(addLengths)->Unit(benchmark::kMillisecond);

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

namespace {
// The thread's page faults that took no read from a disk so far: a fresh page is one.
long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a commit spends on the wiring after one cable change and the ticks after it: encoding the
// component files of every level the change reached, which the reroute itself leaves to the
// commit. Counts the page faults of the encoding, which are most of its time on a busy host.
void encodeWiringFilesAtCommit(benchmark::State& state)
{
    CableNetwork network(static_cast<int>(state.range(0)));
    network.world->update();
    network.runTicksAfterTheReroute();
    network.takeWiringBytes();
    size_t bytes = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        network.toggleMiddle();
        network.runTicksAfterTheReroute();
        network.world->getPlanner().unpack();
        const long faultsBefore = minorFaults();
        state.ResumeTiming();
        network.world->saveComponents();
        state.PauseTiming();
        faults += minorFaults() - faultsBefore;
        bytes = network.takeWiringBytes();
        state.ResumeTiming();
    }
    state.counters["wiringBytes"] = static_cast<double>(bytes);
    state.counters["pageFaults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
} // namespace

static void BM_EncodeWiringFilesAtCommit(benchmark::State& state) { encodeWiringFilesAtCommit(state); }
BENCHMARK(BM_EncodeWiringFilesAtCommit)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(20))
    ->Unit(benchmark::kMillisecond);

// The same with every list walked and so held written out, as a network below the size at which
// lists are composed is: the encoding's reference, which the composed lists' must match.
static void BM_EncodeWalkedWiringFilesAtCommit(benchmark::State& state)
{
    const size_t kept = std::exchange(Wiring::composedListMinimum, SIZE_MAX);
    encodeWiringFilesAtCommit(state);
    Wiring::composedListMinimum = kept;
}
BENCHMARK(BM_EncodeWalkedWiringFilesAtCommit)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(20))
    ->Unit(benchmark::kMillisecond);

namespace {
// What the ticks after one cable change spend writing out the lists the reroute composed, all of
// them together, and how many ticks share it.
void writeOutAfterOneCableChange(benchmark::State& state, CableNetwork::Shape shape)
{
    CableNetwork network(static_cast<int>(state.range(0)), shape);
    network.world->update();
    network.runTicksAfterTheReroute();
    int ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        network.toggleMiddle();
        state.ResumeTiming();
        ticks = network.runTicksAfterTheReroute();
    }
    state.counters["ticks"] = static_cast<double>(ticks);
}
} // namespace

static void BM_WriteOutAfterOneCableChange(benchmark::State& state)
{
    writeOutAfterOneCableChange(state, CableNetwork::Shape::Line);
}
BENCHMARK(BM_WriteOutAfterOneCableChange)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(20))
    ->Unit(benchmark::kMillisecond);

// The same in a loop, whose lists merge runs that name ports more than once and give each once.
static void BM_WriteOutAfterOneCableChangeInALoop(benchmark::State& state)
{
    writeOutAfterOneCableChange(state, CableNetwork::Shape::Loop);
}
BENCHMARK(BM_WriteOutAfterOneCableChangeInALoop)
    ->Apply(addLengths)
    ->Iterations(benchShort::iterations(20))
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
