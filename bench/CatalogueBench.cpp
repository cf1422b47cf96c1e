// Start-up cost of the block catalogue without any art (registration alone, then the server's
// collision loading over every kind), and the fuel, macerator and smelting lookups that machines
// make, each for a stack the table answers and one it does not (target: 1 µs or less each).
// The catalogue goes into registries of the benchmark's own, so it never meets the kinds that
// other benchmarks enter in the global block registry.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "blocks/BlockRegistry.h"
#include "items/BlockItem.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"

namespace quarrytide {

namespace {

void BM_RegisterAllBlocks(benchmark::State& state)
{
    for (auto _ : state) {
        auto registry = std::make_unique<BlockRegistry>();
        registry->registerAllBlocks();
        benchmark::DoNotOptimize(registry->getTotalBlocks());
        // Freeing the kinds is not part of start-up.
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.SetLabel("part of the start-up catalogues, target <= 20 ms for all of them");
}

void BM_LoadBoxesOnServerOverTheCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<BlockRegistry>();
        registry->registerAllBlocks();
        state.ResumeTiming();
        registry->loadBoxesOnServer();
        state.PauseTiming();
        state.SetLabel(std::to_string(registry->getTotalBlocks()) + " kinds");
        registry.reset();
        state.ResumeTiming();
    }
}

// The catalogue and the items the rule tables name, then the three tables.
struct RuleTables {
    BlockRegistry blocks;
    FuelRuleRegistry fuel;
    MaceratorRuleRegistry macerator;
    SmeltingRuleRegistry smelting;

    RuleTables()
    {
        benchKinds::registerItemOnce<BlockItem>("main:block");
        for (const char* id : { "main:stick", "main:charcoal", "main:coal", "main:ironIngot", "main:ironDust",
                 "main:copperDust", "main:tinDust", "main:uraniumDust", "main:blueDye", "main:whiteDye",
                 "main:copperIngot", "main:tinIngot", "main:brassIngot", "main:bronzeIngot", "main:tinCopperBundle",
                 "main:brassCopperBundle", "main:rubberTreeSap", "main:rubber" })
            benchKinds::registerTestItemOnce(id);
        blocks.registerAllBlocks();
        fuel.registerAllRules(blocks);
        smelting.registerAllRules(blocks);
        macerator.registerAllRules(blocks);
    }
    ~RuleTables()
    {
        macerator.shutdown();
        smelting.shutdown();
        fuel.shutdown();
    }

    ItemStack blockStack(const std::string& name) { return blocks.getBlockByName(name)->toItemStack(1); }
};

RuleTables& ruleTables()
{
    static RuleTables tables;
    return tables;
}

// Coal is the last fuel rule, so the hit asks all five; a stone block is no fuel.
void BM_GetFuelAmount(benchmark::State& state, bool hit)
{
    RuleTables& tables = ruleTables();
    ItemStack stack = hit ? ItemStack("main:coal", 1) : tables.blockStack("main:stone");
    for (auto _ : state)
        benchmark::DoNotOptimize(tables.fuel.getFuelAmount(stack));
    state.SetLabel("target <= 1 us");
}

// The limestone's fixed pair is the last macerator rule; the bricks pass all eight unanswered.
void BM_GetMaceratorOutput(benchmark::State& state, bool hit)
{
    RuleTables& tables = ruleTables();
    ItemStack stack = tables.blockStack(hit ? "main:stoneLimestone" : "main:bricks");
    for (auto _ : state) {
        ItemStack output = tables.macerator.getMaceratorOutput(stack);
        benchmark::DoNotOptimize(output.count);
    }
    state.SetLabel("target <= 1 us");
}

// The iron dust is smelted by a name rule that looks its ingot up; sticks pass all nine rules.
void BM_GetSmeltingResult(benchmark::State& state, bool hit)
{
    RuleTables& tables = ruleTables();
    ItemStack stack(hit ? "main:ironDust" : "main:stick", 1);
    for (auto _ : state) {
        ItemStack result = tables.smelting.getSmeltingResult(stack);
        benchmark::DoNotOptimize(result.count);
    }
    state.SetLabel("target <= 1 us");
}
} // namespace

BENCHMARK(BM_RegisterAllBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoxesOnServerOverTheCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetFuelAmount, hit, true);
BENCHMARK_CAPTURE(BM_GetFuelAmount, miss, false);
BENCHMARK_CAPTURE(BM_GetMaceratorOutput, hit, true);
BENCHMARK_CAPTURE(BM_GetMaceratorOutput, miss, false);
BENCHMARK_CAPTURE(BM_GetSmeltingResult, hit, true);
BENCHMARK_CAPTURE(BM_GetSmeltingResult, miss, false);

} // namespace quarrytide
