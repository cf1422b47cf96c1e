// Start-up registration of the item and recipe catalogues without art: the item kinds alone, the
// recipes over a block and item catalogue registered once, items and recipes together, and the
// block catalogue with both. Each round fills fresh registries of its own, so nothing global
// changes.

#include <memory>

#include <benchmark/benchmark.h>

#include "BenchKinds.h"
#include "blocks/BlockRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"

namespace quarrytide {

namespace {
const BlockRegistry& blockCatalogue()
{
    static const BlockRegistry* const blocks = [] {
        benchKinds::registerFluidsOnce();
        auto* const registry = new BlockRegistry;
        registry->registerAllBlocks();
        return registry;
    }();
    return *blocks;
}

const ItemRegistry& itemCatalogue()
{
    blockCatalogue();
    static const ItemRegistry* const items = [] {
        auto* const registry = new ItemRegistry;
        registry->registerAllItems();
        return registry;
    }();
    return *items;
}

void BM_ItemCatalogueRegistration(benchmark::State& state)
{
    blockCatalogue();
    for (auto _ : state) {
        auto items = std::make_unique<ItemRegistry>();
        items->registerAllItems();
        benchmark::DoNotOptimize(items->getTotalItems());
        state.PauseTiming();
        items.reset();
        state.ResumeTiming();
    }
    state.counters["kinds"] = static_cast<double>(itemCatalogue().getTotalItems());
}
BENCHMARK(BM_ItemCatalogueRegistration)->Unit(benchmark::kMicrosecond);

void BM_RecipeCatalogueRegistration(benchmark::State& state)
{
    const BlockRegistry& blocks = blockCatalogue();
    const ItemRegistry& items = itemCatalogue();
    int total = 0;
    for (auto _ : state) {
        auto recipes = std::make_unique<ItemRecipeRegistry>();
        recipes->registerAllRecipies(blocks, items);
        total = recipes->getTotalRecipies();
        state.PauseTiming();
        recipes.reset();
        state.ResumeTiming();
    }
    state.counters["recipes"] = total;
}
BENCHMARK(BM_RecipeCatalogueRegistration)->Unit(benchmark::kMicrosecond);

// Items, then recipes, in start-up's order; the recipes go first at the end, as at exit.
void BM_ItemAndRecipeCatalogueRegistration(benchmark::State& state)
{
    const BlockRegistry& blocks = blockCatalogue();
    for (auto _ : state) {
        auto items = std::make_unique<ItemRegistry>();
        auto recipes = std::make_unique<ItemRecipeRegistry>();
        items->registerAllItems();
        recipes->registerAllRecipies(blocks, *items);
        benchmark::DoNotOptimize(recipes->getTotalRecipies());
        state.PauseTiming();
        recipes.reset();
        items.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItemAndRecipeCatalogueRegistration)->Unit(benchmark::kMicrosecond);

// The block, item and recipe catalogues as start-up fills them, each round in fresh registries.
void BM_BlockItemAndRecipeCatalogueRegistration(benchmark::State& state)
{
    blockCatalogue();
    for (auto _ : state) {
        auto blocks = std::make_unique<BlockRegistry>();
        auto items = std::make_unique<ItemRegistry>();
        auto recipes = std::make_unique<ItemRecipeRegistry>();
        blocks->registerAllBlocks();
        items->registerAllItems();
        recipes->registerAllRecipies(*blocks, *items);
        benchmark::DoNotOptimize(recipes->getTotalRecipies());
        state.PauseTiming();
        recipes.reset();
        items.reset();
        blocks.reset();
        state.ResumeTiming();
    }
    state.SetLabel("target <= 20 ms: every catalogue of start-up, without art");
}
BENCHMARK(BM_BlockItemAndRecipeCatalogueRegistration)->Unit(benchmark::kMicrosecond);
} // namespace

} // namespace quarrytide
