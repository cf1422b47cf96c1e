// The nuclear reactor's hot paths: one whole update with 64 fission cells that all burn, heat and
// overheat; the component phase alone over a grid of every component kind; and a meltdown's
// explosion of radius 16 run by the reactor's own update. Each figure is reported beside its
// target, with the allocations per call that show whether the cell loops copy stacks.

#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "foundation/Material.h"
#include "items/ItemRegistry.h"
#include "items/NuclearReactorComponents.h"
#include "machines/MNuclearReactor.h"
#include "machines/components/FluidComponent.h"

namespace quarrytide {

namespace {

class NuclearReactorBenchKind : public PlainBlock, public MachineBlockMixin<MNuclearReactor> {
public:
    NuclearReactorBenchKind()
        : PlainBlock("main:benchNuclearReactor", 1.0f)
    {
    }
};

const std::string nuclearBenchFuel = "main:refu";
const glm::ivec3 nuclearBenchPos { 8, 8, 8 };
// Overheat counts are reset well before a uranium cell's 360 overheated ticks.
constexpr int64_t nuclearBenchResetInterval = 256;

void registerNuclearBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<NuclearReactorBenchKind>());
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchReactorStone", 1.5f));
        benchKinds::registerFluidsOnce();
        benchKinds::registerItemOnce<FissionCell>("main:uraniumFissionCell", "Uranium Fission Cell",
            Material::uraniumFissionCell, nuclearBenchFuel, 700, 360);
        benchKinds::registerItemOnce<PlutoniumCaptureCell>("main:plutoniumCaptureCell");
        benchKinds::registerItemOnce<CheatCoolant>("main:cheatCoolant");
        benchKinds::registerItemOnce<HeatSink>("main:heatSink");
        benchKinds::registerItemOnce<Fan>("main:fan1", "Fan Lv. 1", Material::fan1, 0.1f);
        return true;
    }();
    (void)registered;
}

// A switched-on reactor in a loaded world.
class NuclearReactorBenchRig {
public:
    NuclearReactorBenchRig()
        : setup(registerNuclearBenchKinds)
    {
        setup.load(nuclearBenchPos & ~15);
        setup.world->setBlockAt(nuclearBenchPos, "main:benchNuclearReactor", 0, false);
        keep = setup.world->getMachine(nuclearBenchPos);
        reactor = &dynamic_cast<MNuclearReactor&>(*keep);
        reactor->setSwitch(true);
    }

    // Fresh items (overheat counts 0), room temperature and plenty of fuel.
    void reset(const std::string (&layout)[MNuclearReactor::cellCount])
    {
        for (int index = 0; index < MNuclearReactor::cellCount; ++index) {
            ItemStack fresh(layout[index], 1);
            // The count's state exists from the start, as in a cell that has been saved once, so
            // that the loop's allocation figure counts only copies.
            if (auto* const cell = dynamic_cast<FissionCell*>(fresh.item))
                cell->setOverheatCount(fresh, 0);
            reactor->setStackInSlot(index, std::move(fresh));
            reactor->setCellTemperature(MNuclearReactor::cellOf(index), MNuclearReactor::ambientTemperature);
        }
        FluidComponent& fluids = reactor->getComponent<FluidComponent>();
        fluids.drainFluid(nuclearBenchFuel, fluids.getFluidAmount(nuclearBenchFuel));
        fluids.addFluid(nuclearBenchFuel, 1 << 30);
    }

    benchWorld::Setup setup;
    std::shared_ptr<Machine> keep;
    MNuclearReactor* reactor = nullptr;
};

// Runs step once per iteration, resetting the reactor (untimed) every nuclearBenchResetInterval iterations,
// and reports the allocations per step.
template <typename Step>
void runNuclearReactorLoop(benchmark::State& state, NuclearReactorBenchRig& bench,
    const std::string (&layout)[MNuclearReactor::cellCount], Step step)
{
    bench.reset(layout);
    step();
    uint64_t allocations = 0;
    int64_t sinceReset = 0;
    for (auto _ : state) {
        if (++sinceReset == nuclearBenchResetInterval) {
            state.PauseTiming();
            bench.reset(layout);
            sinceReset = 0;
            state.ResumeTiming();
        }
        const uint64_t before = allocationsOnThisThread();
        step();
        allocations += allocationsOnThisThread() - before;
    }
    if (bench.reactor->isExploding())
        state.SkipWithError("the reactor exploded during the run");
    state.counters["allocations/update"]
        = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_NuclearReactorUpdateWith64BusyCells(benchmark::State& state)
{
    NuclearReactorBenchRig bench;
    std::string layout[MNuclearReactor::cellCount];
    for (std::string& id : layout)
        id = "main:uraniumFissionCell";
    runNuclearReactorLoop(state, bench, layout, [&] {
        bench.reactor->update();
        benchmark::DoNotOptimize(bench.reactor->fissionCount);
    });
    if (bench.reactor->fissionCount != MNuclearReactor::cellCount)
        state.SkipWithError("not every cell burned");
    state.SetLabel("target < 5 us, 0 allocations: 64 uranium cells burn, heat and overheat");
}
BENCHMARK(BM_NuclearReactorUpdateWith64BusyCells)->Unit(benchmark::kMicrosecond);

void BM_NuclearReactor64ComponentUpdates(benchmark::State& state)
{
    NuclearReactorBenchRig bench;
    // Per row: fission, fan, sink, capture, fission, fan, sink, coolant.
    const char* const row[] = { "main:uraniumFissionCell", "main:fan1", "main:heatSink", "main:plutoniumCaptureCell",
        "main:uraniumFissionCell", "main:fan1", "main:heatSink", "main:cheatCoolant" };
    std::string layout[MNuclearReactor::cellCount];
    for (int index = 0; index < MNuclearReactor::cellCount; ++index)
        layout[index] = row[index % MNuclearReactor::gridSize];
    bool active = false;
    runNuclearReactorLoop(state, bench, layout, [&] {
        active = bench.reactor->updateComponents();
        benchmark::DoNotOptimize(active);
    });
    state.SetLabel("target < 5 us (the tick's share), 0 allocations: 64 cells of all five kinds");
}
BENCHMARK(BM_NuclearReactor64ComponentUpdates)->Unit(benchmark::kMicrosecond);

// The reactor's last update: the explosion's 27 chunks are loaded, the box around the reactor is
// filled with stone, and the update removes the reactor and blasts the sphere of radius 16.
void BM_NuclearReactorMeltdownExplosion(benchmark::State& state)
{
    benchWorld::Setup setup(registerNuclearBenchKinds);
    const int radius = MNuclearReactor::explosionRadius;
    for (int z = -16; z <= 16; z += 16) {
        for (int y = -16; y <= 16; y += 16) {
            for (int x = -16; x <= 16; x += 16)
                setup.load((nuclearBenchPos & ~15) + glm::ivec3(x, y, z));
        }
    }
    const int stone = setup.world->getBlockId("main:benchReactorStone");
    int64_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int z = -radius; z <= radius; ++z) {
            for (int y = -radius; y <= radius; ++y) {
                for (int x = -radius; x <= radius; ++x)
                    setup.world->setBlockAt(nuclearBenchPos + glm::ivec3(x, y, z), stone, 0, false);
            }
        }
        setup.world->setBlockAt(nuclearBenchPos, "main:benchNuclearReactor", 0, false);
        const std::shared_ptr<Machine> keep = setup.world->getMachine(nuclearBenchPos);
        auto& reactor = dynamic_cast<MNuclearReactor&>(*keep);
        reactor.explode();
        state.ResumeTiming();

        reactor.update();

        state.PauseTiming();
        if (setup.world->getMachine(nuclearBenchPos)) {
            // Timing calls after an error stop the benchmark library: the loop ends here.
            state.SkipWithError("the reactor did not explode in one update");
            break;
        }
        cells += (2 * radius + 1) * (2 * radius + 1) * (2 * radius + 1);
        state.ResumeTiming();
    }
    state.counters["cells"] = benchmark::Counter(static_cast<double>(cells) / static_cast<double>(state.iterations()));
    state.SetLabel("target < 16 ms (one tick): radius 16, 35,937 cells of stone");
}
BENCHMARK(BM_NuclearReactorMeltdownExplosion)->Unit(benchmark::kMillisecond)->Iterations(benchShort::iterations(20));

} // namespace

} // namespace quarrytide
