// Logistics machines: an item extractor drawing from the machine that owns the casing behind it
// (the search of the 3,375 cells around the casing, and the owner kept between block changes),
// and 50 item deployers each handed an item, with the DEBUG line every delivery writes. Each
// benchmark reports its figure beside its target.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "foundation/Log.h"
#include "items/ItemRegistry.h"
#include "machines/MCrate.h"
#include "machines/MItemDeployer.h"
#include "machines/MItemExtractor.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"

namespace quarrytide {

namespace {
template <typename M> class LogisticsBenchKind : public PlainBlock, public MachineBlockMixin<M> {
public:
    explicit LogisticsBenchKind(const std::string& name)
        : PlainBlock(name, 1.0f)
    {
    }
};

// A crate that owns every casing, as the controller of a multi-block structure does its parts.
class CasingOwnerKind : public LogisticsBenchKind<MCrate> {
public:
    CasingOwnerKind()
        : LogisticsBenchKind("main:benchCasingOwner")
    {
    }

    bool isProtectorOf(World&, glm::ivec3, glm::ivec3) override { return true; }
};

Item& logisticsPebble()
{
    static Item& item = benchKinds::registerItemOnce<BasicItem>("main:lbPebble", "Pebble", testItemMaterial());
    return item;
}

void registerLogisticsBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchCasing", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchFiller", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<CasingOwnerKind>());
        benchKinds::registerBlockOnce(std::make_unique<LogisticsBenchKind<MItemExtractor>>("main:benchExtractor"));
        benchKinds::registerBlockOnce(std::make_unique<LogisticsBenchKind<MItemDeployer>>("main:benchDeployer"));
        logisticsPebble();
        return true;
    }();
    (void)registered;
}

// The casing sits on a chunk corner, so its reach spans 8 chunks; its owner stands on the last
// cell the search visits. The extractor behind it sends items East onto a 1-block belt.
class CasingSetup : public benchWorld::Setup {
public:
    static constexpr glm::ivec3 casing { 16, 16, 16 };
    static constexpr glm::ivec3 owner = casing + glm::ivec3(MItemExtractor::casingReach);
    static constexpr glm::ivec3 extractorPos = casing + glm::ivec3(1, 0, 0);

    CasingSetup()
        : Setup(registerLogisticsBenchKinds)
    {
        for (const int z : { 0, 16 }) {
            for (const int y : { 0, 16 }) {
                for (const int x : { 0, 16 })
                    load({ x, y, z });
            }
        }
        world->setBlockAt(casing, "main:benchCasing", 0, false);
        world->setBlockAt(owner, "main:benchCasingOwner", 0, false);
        auto& crate = dynamic_cast<MCrate&>(*world->getMachine(owner));
        for (int slot = 0; slot < MCrate::slotCount; ++slot)
            crate.setStackInSlot(slot, ItemStack(logisticsPebble(), 256));
        world->setBlockAt(extractorPos, "main:benchExtractor", static_cast<uint8_t>(Side::East.value), false);
        source = &crate;
        extractor = &dynamic_cast<MItemExtractor&>(*world->getMachine(extractorPos));
        extractor->getComponent<ElectricComponent>().addEnergy(1 << 30);
        extractor->setSwitch(true);
        belt = extractor->getComponent<BeltComponent>().getOutputBelt(Side::East).get();
    }

    MCrate* source = nullptr;
    MItemExtractor* extractor = nullptr;
    Belt* belt = nullptr;
};

// One extractor update with an item taken each time. Argument 1 changes a block within the
// casing's reach before every update, so the owner is searched for afresh each time; argument 2
// changes one out of reach, which shows the cost of the block change alone.
void BM_ExtractorAgainstCasing(benchmark::State& state)
{
    const bool searchEveryTick = state.range(0) == 1;
    const bool changeEveryTick = state.range(0) != 0;
    CasingSetup setup;
    const int offset = searchEveryTick ? MItemExtractor::casingReach : MItemExtractor::casingReach + 1;
    const glm::ivec3 changed = CasingSetup::casing + glm::ivec3(0, 0, -offset);
    bool filled = false;
    int64_t taken = 0;
    for (auto _ : state) {
        if (changeEveryTick) {
            filled = !filled;
            setup.world->setBlockAt(changed, filled ? "main:benchFiller" : "main:air", 0, false);
        }
        setup.belt->items.clear();
        // The crate's first slot is topped up long before it runs dry.
        if (taken % 128 == 0)
            setup.source->setStackInSlot(0, ItemStack(logisticsPebble(), 256));
        setup.extractor->updateAll();
        taken += static_cast<int64_t>(setup.belt->items.size());
    }
    if (taken != state.iterations())
        state.SkipWithError("the extractor did not take one item per update");
    const char* const labels[] = { "target < 50 us per extractor (owner kept between block changes)",
        "target < 50 us per extractor (owner searched every tick, after one block change in reach)",
        "no target: one block change out of reach, the part of /1 that is not the search" };
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_ExtractorAgainstCasing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// While it lives, standard output goes to a file, as a server's output usually does, so the log
// lines cost what they cost there and stay off the benchmark's own report.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string& path)
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    ~StdoutToFile()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    int saved = -1;
};

constexpr int deployerCount = 50;

// 50 deployers, each handed one pebble per iteration: 10 J, the DEBUG line, the item's use (which
// does nothing) and the pebble put on the output belt.
void BM_DeployerDeliveries(benchmark::State& state)
{
    benchWorld::Setup setup(registerLogisticsBenchKinds);
    setup.load({ 0, 0, 0 });
    std::vector<MItemDeployer*> deployers;
    for (int index = 0; index < deployerCount; ++index) {
        const glm::ivec3 pos { 1 + 2 * (index % 7), 1 + 2 * (index / 7), 1 };
        setup.world->setBlockAt(pos, "main:benchDeployer", static_cast<uint8_t>(Side::East.value), false);
        auto& deployer = dynamic_cast<MItemDeployer&>(*setup.world->getMachine(pos));
        deployer.getComponent<ElectricComponent>().addEnergy(1 << 30);
        deployers.push_back(&deployer);
    }
    const StdoutToFile redirect(setup.directory + "/stdout.log");
    for (auto _ : state) {
        for (MItemDeployer* deployer : deployers) {
            ItemStack pebble(logisticsPebble(), 1);
            deployer->onItemStackEntering(Side::West, pebble);
            deployer->getComponent<BeltComponent>().getOutputBelt(Side::East)->items.clear();
        }
    }
    state.SetItemsProcessed(state.iterations() * deployerCount);
    state.SetLabel("no target: 50 deliveries, each with its DEBUG line; compare BM_DebugLogLine x 50");
}
BENCHMARK(BM_DeployerDeliveries)->Unit(benchmark::kMicrosecond);

// One DEBUG line like the deployer's, to standard output redirected to a file.
void BM_DebugLogLine(benchmark::State& state)
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    {
        const StdoutToFile redirect(directory + "/stdout.log");
        for (auto _ : state)
            Log::debug("usingSide=North");
    }
    std::filesystem::remove_all(directory);
    state.SetLabel("no target: the log's share of one delivery");
}
BENCHMARK(BM_DebugLogLine)->Unit(benchmark::kMicrosecond);
} // namespace

} // namespace quarrytide
