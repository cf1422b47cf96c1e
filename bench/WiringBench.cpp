// The cable networks' hot paths: walking a chunk full of cable, rerouting a large network
// after one cable change, and draining energy over a link with many endpoints.

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "World/Chunk.h"
#include "World/ElectricLink.h"
#include "World/LocalWorld.h"
#include "World/Wiring.h"
#include "World/WorldComponentRegistry.h"
#include "blocks/AirBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IMachineBlock.h"
#include "blocks/kinds/Wire.h"
#include "foundation/Async.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/components/ElectricComponent.h"
#include "storage/AtomicDataStore.h"
#include "storage/WorldIndex.h"
#include "worldgen/WorldGenerator.h"
#include "worldgen/WorldType.h"
#include "worldgen/WorldTypeRegistry.h"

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
class BenchMachine : public Machine, public IElectricMachine {
public:
    BenchMachine(LocalWorld& world, glm::ivec3 pos)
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

class BenchMachineKind : public Block, public MachineBlockMixin<BenchMachine> {
public:
    BenchMachineKind()
        : Block("main:benchMachine", 1.0f)
    {
    }
};

class EmptyGenerator : public WorldGenerator {
public:
    void generateChunk(Chunk&) override { }
};

class EmptySettings : public WorldTypeSettings {
public:
    void serialize(std::vector<uint8_t>& out) const override { out.push_back(0); }
    std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld&) const override
    {
        return std::make_unique<EmptyGenerator>();
    }
};

class EmptyWorldType : public WorldType {
public:
    std::string getName() const override { return "Bench empty"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t*, size_t) const override
    {
        return std::make_shared<EmptySettings>();
    }
};

class BenchLocalWorld : public LocalWorld {
public:
    using LocalWorld::LocalWorld;
    void sendMessageToEntity(uint64_t, const void*, size_t) override { }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
    void sendDeleteEntityMessageToClients(uint64_t) override { }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }
};

void registerBenchKinds()
{
    static const bool registered = [] {
        initAsync(1);
        blockRegistry.registerBlock(std::make_unique<AirBlock>());
        blockRegistry.registerBlock(std::make_unique<Wire>("main:copperWire", 1.0f));
        blockRegistry.registerBlock(std::make_unique<BenchMachineKind>());
        worldComponentRegistry.registerAllComponents();
        worldTypeRegistry.registerWorldType("main:benchEmpty", std::make_unique<EmptyWorldType>());
        return true;
    }();
    (void)registered;
}

// A new local world in a file of its own, removed again with the object. Its commit clock
// stands still, so no commit runs while it is measured.
class BenchWorldFile {
public:
    BenchWorldFile()
    {
        registerBenchKinds();
        std::filesystem::create_directories(directory);
        AtomicDataStore::create(path.string());
        {
            AtomicDataStore store(path.string(), true);
            WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
            index.setSettings("main:benchEmpty", EmptySettings());
            AtomicDataStore::FileMap files;
            index.serialize(files["windex.dat"]);
            store.update(files, 1);
        }
        world = std::make_unique<BenchLocalWorld>(path.string(), [] { return uint32_t(0); });
    }

    ~BenchWorldFile()
    {
        handles.clear();
        world->setClosing();
        world->close();
        waitForPool();
        world.reset();
        std::filesystem::remove_all(directory);
    }

    void loadChunk(glm::ivec3 pos)
    {
        handles.push_back(world->requestChunk(pos & ~15, nullptr, 0.0f));
        while (!handles.back()->isReady())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    BenchMachine& placeMachine(glm::ivec3 pos, uint8_t wireSides)
    {
        world->setBlockAt(pos, "main:benchMachine", 0, true);
        auto& machine = dynamic_cast<BenchMachine&>(*world->getMachine(pos));
        machine.wireSides = wireSides;
        return machine;
    }

    static void waitForPool()
    {
        std::atomic<bool> drained { false };
        afterAsyncBarrier(AsyncBarrier::AllTasks, [&drained] { drained = true; });
        while (!drained.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    const std::filesystem::path directory = std::filesystem::temp_directory_path()
        / ("quarrytide-wiring-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path path = directory / "world.qtw";
    std::unique_ptr<BenchLocalWorld> world;
    std::vector<ChunkHandle> handles;
};
} // namespace

// A cable 800 blocks long through the middle of 50 chunks and 4 level-1 nodes, with 100
// machines along it, 50 on each side; each run cuts or mends the cable in the middle and
// reroutes, which changes the root's connections and so rebuilds the 100 links.
static void BM_RerouteAfterOneCableChange(benchmark::State& state)
{
    BenchWorldFile file;
    constexpr int length = 800;
    for (int x = 0; x < length; x += 16)
        file.loadChunk({ x, 0, 0 });
    for (int x = 0; x < length; ++x) {
        const uint8_t meta = static_cast<uint8_t>((x > 0 ? 1 : 0) | (x + 1 < length ? 2 : 0));
        file.world->setBlockAt({ x, 8, 8 }, "main:copperWire", meta, true);
    }
    for (int i = 0; i < 50; ++i) {
        file.placeMachine({ 16 * i + 3, 7, 8 }, 1 << Side::North.value);
        file.placeMachine({ 16 * i + 11, 9, 8 }, 1 << Side::South.value);
    }
    file.world->update();
    const glm::ivec3 middle { length / 2, 8, 8 };
    bool cut = false;
    for (auto _ : state) {
        if (cut)
            file.world->setBlockAt(middle, "main:copperWire", 3, true);
        else
            file.world->setBlockAt(middle, 0, 0, true);
        cut = !cut;
        file.world->updateNodes();
    }
}
BENCHMARK(BM_RerouteAfterOneCableChange)->Unit(benchmark::kMicrosecond);

// One drain that visits every one of 1,000 endpoints: only the last holds energy.
static void BM_DrainEnergyOverThousandEndpoints(benchmark::State& state)
{
    BenchWorldFile file;
    for (int x = 0; x < 160; x += 16)
        file.loadChunk({ x, 0, 0 });
    ElectricLink link;
    BenchMachine* last = nullptr;
    for (int i = 0; i < 1000; ++i) {
        last = &file.placeMachine({ i % 160, (i / 160) * 2, 0 }, 0);
        link.endpoints.push_back(
            { file.world->getMachine(last->pos), Side::Top, &last->getComponent<ElectricComponent>() });
    }
    for (auto _ : state) {
        last->getComponent<ElectricComponent>().addEnergy(1);
        benchmark::DoNotOptimize(link.drainEnergy(1));
    }
}
BENCHMARK(BM_DrainEnergyOverThousandEndpoints)->Unit(benchmark::kMicrosecond);
