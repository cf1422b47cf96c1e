// Panel calls: a single-player call answered inside the call, the inventory panel's mirror of a
// bound 60-slot crate, and the world-owning side's dispatch of one received call with its answer
// queued for the connection.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "items/ItemRegistry.h"
#include "machines/MCrate.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
void registerControllerKinds() { benchKinds::registerTestItemOnce("main:benchPanelPebble"); }

Item& benchPebble() { return *itemRegistry.getItemByName("main:benchPanelPebble"); }

// A panel whose mirror of the machine's slots the benchmark can forget, so that every slot
// differs on the next update.
class MirrorPanel : public InventoryController {
public:
    using InventoryController::InventoryController;
    void forgetMirror()
    {
        for (ItemStack& stack : boundStacks)
            stack = ItemStack();
    }
};
} // namespace

// One call of the inventory panel in a single-player world: sent, run, answered and resolved
// before the call returns.
static void BM_SinglePlayerPanelCallWithItsAnswer(benchmark::State& state)
{
    benchWorld::Setup setup(registerControllerKinds);
    const std::shared_ptr<Player> player = setup.world->addPlayer();
    controllerRegistry.registerAllControllers();
    player->connectController("main:PlayerInventoryController");
    auto* const panel = dynamic_cast<InventoryController*>(player->getController());
    if (!panel) {
        state.SkipWithError("the inventory panel did not open");
        return;
    }
    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state) {
        const auto promise = panel->shiftClick(12);
        benchmark::DoNotOptimize(promise->resolved);
    }
    state.counters["allocations"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    state.counters["pending"] = static_cast<double>(panel->getPendingCallCount());
    state.SetLabel("target <= 2 us, <= 4 allocations");
    player->disconnectController();
}
BENCHMARK(BM_SinglePlayerPanelCallWithItsAnswer)->Unit(benchmark::kMicrosecond);

// The mirror push of a bound 60-slot crate in single player: nothing changed (range 0) or every
// slot changed (range 1, the mirror forgotten before each update, so 60 answered pushes).
static void BM_InventoryPanelUpdateOfABound60SlotCrate(benchmark::State& state)
{
    benchWorld::Setup setup(registerControllerKinds);
    const std::shared_ptr<Player> player = setup.world->addPlayer();
    const glm::ivec3 pos(2, 2, 2);
    player->position = glm::dvec3(pos) + glm::dvec3(1.0, 0.0, 0.0);
    auto crate = std::make_shared<MCrate>(*setup.world, pos);
    for (int slot = 0; slot < MCrate::slotCount; ++slot)
        crate->setStackInSlot(slot, ItemStack(benchPebble(), 1 + slot));
    MirrorPanel panel(*player);
    panel.bindMachine(crate);
    panel.update();
    const bool allChanged = state.range(0) != 0;
    for (auto _ : state) {
        if (allChanged)
            panel.forgetMirror();
        panel.update();
        benchmark::DoNotOptimize(panel.getBoundStacks().data());
    }
    state.SetLabel(allChanged ? "all 60 changed, target <= 60 us" : "unchanged, target <= 2 us");
}
BENCHMARK(BM_InventoryPanelUpdateOfABound60SlotCrate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The world-owning side receiving one click call as player message 6: decoded, run on its own
// cursor and slot, answered with message 7 queued for the client.
static void BM_ServerDispatchOfOnePanelCall(benchmark::State& state)
{
    benchWorld::Setup setup(registerControllerKinds);
    // The same world file, reopened as a world that queues what its players send.
    benchWorld::QueueingWorld* const reopened = benchWorld::reopenQueueing(setup, state);
    if (!reopened)
        return;
    benchWorld::QueueingWorld& world = *reopened;
    const std::shared_ptr<Player> player = setup.world->addPlayer();
    controllerRegistry.registerAllControllers();
    player->connectController("main:PlayerInventoryController");
    if (!player->getController()) {
        state.SkipWithError("the inventory panel did not open");
        return;
    }
    player->heldStack = ItemStack(benchPebble(), 5);
    std::vector<uint8_t> call = serialize(uint32_t { 6 }, uint64_t { 1 },
        std::string("main:InventoryController:leftClickWithStack"), uint32_t { 5 }, ItemStack(benchPebble(), 64));
    for (auto _ : state) {
        player->onMessage(call.data(), call.size());
        benchmark::DoNotOptimize(world.queued.data());
    }
    state.SetLabel("target <= 5 us");
    player->disconnectController();
}
BENCHMARK(BM_ServerDispatchOfOnePanelCall)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
