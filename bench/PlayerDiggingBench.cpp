// The per-tick costs that grow with dropped items and digging players: a tick of 1,000 item
// entities resting on the ground while 4 players stand out of their reach (each item walks every
// entity looking for players), and one player's digging step on a block that never breaks (one
// ray and one 32-byte dig state message a tick).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "entities/ItemEntity.h"
#include "entities/Player.h"
#include "items/ItemRegistry.h"

namespace quarrytide {

namespace {
// Ground that the hand may dig but never breaks.
class BenchDiggable : public PlainBlock {
public:
    BenchDiggable()
        : PlainBlock("main:benchDiggable", 1.0e9f)
    {
    }
    bool canManuallyDig() override { return true; }
};

// A player in the form the world's spawning builds.
class BenchPlayer : public Player {
public:
    BenchPlayer(World& world, uint64_t id)
        : Player(world, "main:player", id, "bench")
    {
    }
};

Item& benchPebble()
{
    static Item& item = benchKinds::registerItemOnce<BasicItem>("main:pdPebble", "Pebble", testItemMaterial());
    return item;
}

void registerDiggingBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<BenchDiggable>());
        benchPebble();
        return true;
    }();
    (void)registered;
}

// A floor of diggable ground at z = 3 over the chunk at the origin.
void layFloor(benchWorld::Setup& setup)
{
    setup.load({ 0, 0, 0 });
    const int ground = setup.world->getBlockId("main:benchDiggable");
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            setup.world->setBlockAt({ x, y, 3 }, ground, 0, false);
    }
}
} // namespace

void BM_ItemEntitiesTick1000With4Players(benchmark::State& state)
{
    benchWorld::Setup setup(registerDiggingBenchKinds);
    layFloor(setup);
    LocalWorld& world = *setup.world;
    std::vector<std::shared_ptr<ItemEntity>> items;
    for (int i = 0; i < 1000; ++i) {
        auto item = world.spawn<ItemEntity>(
            glm::dvec3(0.5 + i % 8, 0.5 + i / 8 % 16, 4.4), glm::vec3(0.0f), ItemStack(benchPebble(), 1));
        // Old enough to look for collectors.
        item->spawnTime -= std::chrono::seconds(1);
        items.push_back(item);
    }
    for (int i = 0; i < 4; ++i) {
        auto player = world.spawn<BenchPlayer>();
        player->position = { 15.5, 1.5 + 4 * i, 4.0 };
    }
    for (auto _ : state) {
        for (const auto& item : items)
            item->update();
    }
    int resting = 0;
    for (const auto& item : items)
        resting += item->stack.count == 1 && item->position.z < 4.5;
    state.SetLabel(resting == 1000 ? "target <= 3 ms" : "target <= 3 ms (items moved or were collected!)");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ItemEntitiesTick1000With4Players)->Unit(benchmark::kMillisecond);

void BM_PlayerDiggingTick(benchmark::State& state)
{
    benchWorld::Setup setup(registerDiggingBenchKinds);
    layFloor(setup);
    LocalWorld& world = *setup.world;
    auto player = world.spawn<BenchPlayer>();
    player->position = { 8.5, 8.5, 4.0 };
    // Looking straight down at the floor under the feet.
    player->pitch = 1.5f;
    player->controlFlags = Player::ControlFlag::dig;
    for (auto _ : state) {
        player->updateDiggingState(world);
        benchmark::DoNotOptimize(player->digProgress);
    }
    state.SetLabel(player->digActive ? "no target" : "no target (the player is not digging!)");
}
BENCHMARK(BM_PlayerDiggingTick)->Unit(benchmark::kNanosecond);

} // namespace quarrytide
