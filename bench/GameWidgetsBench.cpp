// The game's widgets without a window: the player's inventory panel (54 slots of stacks and the
// crafting list) laid out and drawn through the recording painter with the pointer over a slot,
// and the item picker's grid made again for one keystroke over every item and block kind of the
// catalogue.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchWidgetTree.h"
#include "BenchWorldSetup.h"
#include "blocks/BlockRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "items/BlockItem.h"
#include "items/ItemRegistry.h"
#include "render/RecordingGuiPainter.h"
#include "ui/ItemPickers.h"

namespace quarrytide {

namespace {
void registerPebblePanelKinds() { benchKinds::registerTestItemOnce("main:benchPanelPebble"); }
} // namespace

static void BM_InventoryPanelOf54SlotsWithToolTipRecording(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    benchWorld::Setup setup(registerPebblePanelKinds);
    const std::shared_ptr<Player> player = setup.world->addPlayer();
    Item& pebble = *itemRegistry.getItemByName("main:benchPanelPebble");
    for (int slot = 0; slot < Player::numSlots; ++slot)
        player->setStackInSlot(slot, ItemStack(pebble, 1 + slot));
    controllerRegistry.registerAllControllers();
    player->connectController("main:PlayerInventoryController");
    auto* const panel = dynamic_cast<InventoryController*>(player->getController());
    if (!panel) {
        state.SkipWithError("the inventory panel did not open");
        return;
    }
    const std::unique_ptr<Widget> root(panel->getWidget());
    RecordingGuiPainter painter({ 480, 270 });
    // Over the first hotbar slot, which the root's first column centres vertically.
    root->onResize(painter.getVirtualSize());
    const glm::ivec2 overSlot(8, (painter.getVirtualHeight() - 10 * 21) / 2 + 12);
    for (auto _ : state) {
        painter.clearDraws();
        root->onResize(painter.getVirtualSize());
        root->onMouseMoved(overSlot);
        root->draw(painter);
        benchmark::DoNotOptimize(painter.getDraws().data());
    }
    state.counters["draws"] = static_cast<double>(painter.getDraws().size());
    state.counters["toolTip"] = painter.getToolTip() ? 1.0 : 0.0;
    state.SetLabel("target < 0.2 ms");
    player->disconnectController();
}
BENCHMARK(BM_InventoryPanelOf54SlotsWithToolTipRecording)->Unit(benchmark::kMicrosecond);

static void BM_ItemPickerFilterOfTheWholeCatalogueOnOneKeystroke(benchmark::State& state)
{
    static const BlockRegistry* const blocks = [] {
        benchKinds::registerFluidsOnce();
        auto* const registry = new BlockRegistry;
        registry->registerAllBlocks();
        return registry;
    }();
    static const ItemRegistry* const items = [] {
        auto* const registry = new ItemRegistry;
        registry->registerAllItems();
        return registry;
    }();
    // The catalogue's item kinds (getAllStacks adds the process's own blocks, which are left out
    // here), then one stack of every block kind of the catalogue.
    std::vector<ItemStack> all;
    items->getAllStacks(all);
    std::vector<ItemStack> stacks;
    for (ItemStack& stack : all)
        if (stack.item && stack.item->getId() != "main:block")
            stacks.push_back(stack);
    auto* const blockItem = dynamic_cast<BlockItem*>(items->getItemByName("main:block"));
    blocks->forEachBlock([&](Block& block) {
        ItemStack stack(*blockItem, 1);
        blockItem->setBlockInStack(stack, block);
        stacks.push_back(stack);
    });
    const size_t kinds = stacks.size();
    ItemPicker picker([](ItemStack) {}, std::move(stacks));
    // Alternates two one-letter queries that most names hold, so every keystroke filters every
    // stack and builds a large grid.
    bool second = false;
    size_t rows = 0;
    for (auto _ : state) {
        const std::unique_ptr<Widget> grid(picker.makeGrid(second ? "e" : "o"));
        second = !second;
        rows = static_cast<size_t>(grid->getMinSize().y);
        benchmark::DoNotOptimize(grid.get());
    }
    state.counters["stacks"] = static_cast<double>(kinds);
    state.counters["gridHeight"] = static_cast<double>(rows);
    state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_ItemPickerFilterOfTheWholeCatalogueOnOneKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
