// Tools, recipes and dyes in their hot paths: the crafting panel's recipe search over a catalogue
// of 112 recipes, an axe felling a connected mass of wood and leaves (which must stay linear in
// the mass), and the dye's name lookup for an already dyed kind.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "items/Axe.h"
#include "items/Dye.h"
#include "items/ItemRecipeRegistry.h"

namespace quarrytide {

namespace {

// Wood and leaves that drop nothing, so that a felled mass leaves no item entities behind to
// slow the next round; the axe knows them by their names alone.
class BareBlock : public PlainBlock {
public:
    explicit BareBlock(const std::string& name)
        : PlainBlock(name, 200.0f)
    {
    }

    void getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>&) override { }
};

void registerToolBenchKinds()
{
    for (const char* name : { "main:benchLog", "main:benchLeaves" })
        benchKinds::registerBlockOnce(std::make_unique<BareBlock>(name));
}

// 112 recipes over 40 item kinds with the catalogue's spread of input counts: 34 with one
// input, 43 with two, 16 with three, 14 with four, 2 with five and 3 with six; levels in turn.
struct BenchCatalogue {
    std::vector<std::unique_ptr<BasicItem>> items;
    ItemRecipeRegistry registry;

    BenchCatalogue()
    {
        const char* const materials[] = { "Iron", "Copper", "Tin", "Lead", "Silver", "Gold", "Steel", "Bronze" };
        const char* const forms[] = { "Ingot", "Dust", "Plate", "Wire", "Gear" };
        for (const char* material : materials) {
            for (const char* form : forms) {
                const std::string name = std::string(material) + " " + form;
                items.push_back(makeTestItem("main:bench" + std::to_string(items.size()), name));
            }
        }
        const int spread[][2] = { { 1, 34 }, { 2, 43 }, { 3, 16 }, { 4, 14 }, { 5, 2 }, { 6, 3 } };
        size_t next = 0;
        for (const auto& [inputs, count] : spread) {
            for (int i = 0; i < count; ++i, ++next)
                add(inputs, next);
        }
        registry.getRecipeByID(0)->withAchievement("main:StoneAge", 0);
    }
    ~BenchCatalogue() { registry.shutdown(); }

    ItemStack stack(size_t index, int count) { return ItemStack(*items[index % items.size()], count); }

    void add(int inputs, size_t index)
    {
        const auto level = static_cast<ItemRecipe::Level>(index % 3);
        const ItemStack output = stack(index * 7, 1);
        const auto in = [&](int which) { return stack(index + static_cast<size_t>(which) * 3, which + 1); };
        switch (inputs) {
        case 1:
            registry.registerRecipe(level, output, in(0));
            break;
        case 2:
            registry.registerRecipe(level, output, in(0), in(1));
            break;
        case 3:
            registry.registerRecipe(level, output, in(0), in(1), in(2));
            break;
        case 4:
            registry.registerRecipe(level, output, in(0), in(1), in(2), in(3));
            break;
        case 5:
            registry.registerRecipe(level, output, in(0), in(1), in(2), in(3), in(4));
            break;
        default:
            registry.registerRecipe(level, output, in(0), in(1), in(2), in(3), in(4), in(5));
            break;
        }
    }
};

void recipeSearch(benchmark::State& state, ItemRecipe::Level level, const std::string& query)
{
    BenchCatalogue catalogue;
    if (catalogue.registry.getTotalRecipies() != 112) {
        state.SkipWithError("the catalogue does not hold 112 recipes");
        return;
    }
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<ItemRecipe*> result = catalogue.registry.search(level, query);
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetLabel("target <= 200 us over 112 recipes");
}

} // namespace

// The engineering table's list while its search field is empty, and while the user types.
void BM_RecipeSearchEverything(benchmark::State& state)
{
    recipeSearch(state, ItemRecipe::Level::EngineeringTable, "");
}
BENCHMARK(BM_RecipeSearchEverything)->Unit(benchmark::kMicrosecond);

void BM_RecipeSearchQuery(benchmark::State& state)
{
    recipeSearch(state, ItemRecipe::Level::EngineeringTable, "steel g");
}
BENCHMARK(BM_RecipeSearchQuery)->Unit(benchmark::kMicrosecond);

// One strike into a mass of range(0) cells: 25 x 20 cells a layer, grown logs with leaves in
// between. The walk stops at its budget, so the mass's size must not show in the time.
void BM_FellMassAtBudget(benchmark::State& state)
{
    benchWorld::Setup setup(&registerToolBenchKinds);
    LocalWorld& world = *setup.world;
    const int layers = static_cast<int>(state.range(0)) / 500;
    for (const int x : { 0, 16 }) {
        for (const int y : { 0, 16 }) {
            for (const int z : { 0, 16, 32 })
                setup.load({ x, y, z });
        }
    }
    const int log = world.getBlockId("main:benchLog");
    const int leaves = world.getBlockId("main:benchLeaves");
    const auto build = [&] {
        for (int z = 1; z <= layers; ++z) {
            for (int y = 0; y < 20; ++y) {
                for (int x = 0; x < 25; ++x)
                    world.setBlockAt({ x, y, z }, (x * 7 + y * 13 + z * 29) % 5 == 0 ? leaves : log, 1, false);
            }
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        build();
        state.ResumeTiming();
        Axe::walkTree(world, { 12, 10, 1 });
    }
    int felled = 0;
    for (int z = 1; z <= layers; ++z) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 25; ++x)
                felled += world.getBlockAt({ x, y, z })->getId() == "main:air" ? 1 : 0;
        }
    }
    if (felled != Axe::fellingBudget)
        state.SkipWithError("the strike did not stop at its budget");
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * Axe::fellingBudget);
    state.SetLabel("target: flat in the mass size (BigO row 1), 2048 cells a strike");
}
BENCHMARK(BM_FellMassAtBudget)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Complexity(benchmark::o1)
    ->Unit(benchmark::kMillisecond);

// A dyed clay slab dyed anew: "red" matches first and leads nowhere, "redOrange" then answers.
void BM_DyedBlockNameOfDyedKind(benchmark::State& state)
{
    benchWorld::prepareProcess();
    for (const std::string& color : Dye::colorNames)
        benchKinds::registerBlockOnce<PlainBlock>("main:" + color + "ClaySlab", 30.0f);
    const Dye dye("main:blueDye", "blue", "Blue Dye", testItemMaterial());
    const std::string dyed = "main:redOrangeClaySlab";
    for (auto _ : state) {
        std::string answer = dye.getDyedBlockName(dyed);
        benchmark::DoNotOptimize(answer.data());
    }
    if (dye.getDyedBlockName(dyed) != "main:blueClaySlab")
        state.SkipWithError("the dye found the wrong kind");
    state.SetLabel("target <= 2 us");
}
BENCHMARK(BM_DyedBlockNameOfDyedKind);

} // namespace quarrytide
