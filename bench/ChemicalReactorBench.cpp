// The chemical reactor's recipe pass on a due tick: every recipe of the table tried against 36
// full slots that hold its inputs but have no room for any output, so that every recipe reads
// every slot and none runs. The figure is reported beside its target.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "items/BlockItem.h"
#include "items/ItemRegistry.h"
#include "machines/MChemicalReactor.h"

namespace quarrytide {

namespace {

class ReactorBenchKind : public PlainBlock, public MachineBlockMixin<MChemicalReactor> {
public:
    ReactorBenchKind()
        : PlainBlock("main:benchChemicalReactor", 1.0f)
    {
    }
};

// The item and block kinds the table names, then the table itself.
void registerReactorBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<ReactorBenchKind>());
        benchKinds::registerBlockOnce<PlainBlock>("main:glass", 1.0f);
        benchKinds::registerBlockOnce<PlainBlock>("main:temperedGlass", 1.0f);
        benchKinds::registerItemOnce<BlockItem>("main:block");
        std::vector<std::string> ids { "ironIngot", "coal", "steelIngot", "ironDust", "copperIngot", "tinIngot",
            "brassIngot", "copperDust", "tinDust", "bronzeIngot", "brassDust" };
        for (const char* colour : { "black", "red", "brown", "green", "white", "lime", "darkGreen", "yellow",
                 "yellowGreen", "lightRed", "darkRed", "lightYellow", "darkYellow", "blue", "teal", "cyan", "darkBrown",
                 "orange", "redOrange", "darkBlue", "coral", "violet", "purple", "magenta", "darkPink", "pink" })
            ids.push_back(std::string(colour) + "Dye");
        for (const std::string& id : ids)
            benchKinds::registerTestItemOnce("main:" + id);
        if (MChemicalReactor::recipies.empty()) {
            MChemicalReactor::initRecipies();
            // The table's stacks must go before the item kinds they name.
            std::atexit(MChemicalReactor::shutdownRecipies);
        }
        return true;
    }();
    (void)registered;
}

void BM_ChemicalReactorDueRecipePass(benchmark::State& state)
{
    benchWorld::Setup setup(registerReactorBenchKinds);
    setup.load({ 0, 0, 0 });
    const glm::ivec3 pos { 4, 4, 4 };
    setup.world->setBlockAt(pos, "main:benchChemicalReactor", 0, false);
    auto& reactor = dynamic_cast<MChemicalReactor&>(*setup.world->getMachine(pos));
    // Full stacks of the recipes' first inputs, in turn: every input is found, no output fits.
    for (int slot = 0; slot < reactor.getNumSlots(); ++slot) {
        const auto& recipe = MChemicalReactor::recipies[static_cast<size_t>(slot) % MChemicalReactor::recipies.size()];
        ItemStack full = recipe.inputs[0];
        full.count = full.item->getMaxStackSize();
        reactor.setStackInSlot(slot, full);
    }
    reactor.heatUp(5000);
    int made = 0;
    for (auto _ : state) {
        for (MChemicalReactor::Recipe& recipe : MChemicalReactor::recipies) {
            if (recipe.canBeMade(reactor))
                ++made;
        }
        benchmark::DoNotOptimize(made);
    }
    if (made)
        state.SkipWithError("a recipe found room in full slots");
    state.SetLabel("target < 20 us: all 41 recipes tried against 36 full slots");
}
BENCHMARK(BM_ChemicalReactorDueRecipePass)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quarrytide
