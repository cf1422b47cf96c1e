// The player state record, written and read back once per player per tick by a server: 54 slots
// of stateless and int-state stacks, a name, an 8 x 8 x 16 avatar, progress and two map pins.
// The server's check of a client's movement state, which it runs for every player every tick.

#include <array>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "entities/Player.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"

namespace quarrytide {

namespace {
using PlayerBenchBattery = TestStatefulItem<int>;

struct PlayerBenchKinds {
    Item& stone;
    PlayerBenchBattery& battery;
};

const PlayerBenchKinds& playerBenchKinds()
{
    static const PlayerBenchKinds registered {
        benchKinds::registerItemOnce<BasicItem>("main:playerBenchStone", "Stone", testItemMaterial()),
        benchKinds::registerItemOnce<PlayerBenchBattery>("main:playerBenchBattery"),
    };
    return registered;
}

void registerPlayerBenchKinds() { playerBenchKinds(); }

// A player with every slot in use but every fourth, a filled avatar, progress and pins.
void fillPlayer(Player& player)
{
    for (size_t slot = 0; slot < player.slots.size(); ++slot) {
        if (slot % 4 == 3)
            continue;
        if (slot % 4 == 2) {
            player.slots[slot] = ItemStack(playerBenchKinds().battery, 1);
            playerBenchKinds().battery.getState(player.slots[slot]) = 4000;
            continue;
        }
        player.slots[slot] = ItemStack(playerBenchKinds().stone, 64);
    }
    player.avatar.clear({ 8, 8, 16 });
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                player.avatar.at(x, y, z) = RGBABytes { uint8_t(x * 30), uint8_t(y * 30), uint8_t(z * 15), 255 };
        }
    }
    player.progress["main:stoneAge"] = 0x1F;
    player.progress["main:bronzeAge"] = 0x3;
    player.mapPins = { { "home", { 10, -20 }, true, {} }, { "mine", { 300, 45 }, false, {} } };
}
} // namespace

void BM_PlayerStateRoundTrip(benchmark::State& state)
{
    benchWorld::Setup setup(registerPlayerBenchKinds);
    Player player(*setup.world, "main:player", 1, "someone");
    fillPlayer(player);
    Player restored(*setup.world, "main:player", 2, "");
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        player.serializeState(bytes);
        benchmark::DoNotOptimize(restored.deserializeState(bytes.data(), bytes.size()));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetLabel("target <= 20 us (serialize + deserialize)");
}
BENCHMARK(BM_PlayerStateRoundTrip);

// One accepted movement state per iteration: the client walks back and forth along x by the
// argument's tenths of a block in air, within loaded chunks, so each state passes every check
// (speed, bound, the box at the end and the sweep there, one probe per 0.4 blocks).
void BM_PlayerMovementCheck(benchmark::State& state)
{
    benchWorld::Setup setup(registerPlayerBenchKinds);
    for (int x = -16; x <= 16; x += 16) {
        for (int y = -16; y <= 16; y += 16) {
            for (int z = -16; z <= 16; z += 16)
                setup.load({ x, y, z });
        }
    }
    Player player(*setup.world, "main:player", 1, "someone");
    const glm::dvec3 start(6.5, 8.5, 4.0);
    player.position = start;
    const double step = double(state.range(0)) / 10.0;
    const auto movementState = [](glm::dvec3 position) {
        return serialize(uint32_t(3), uint32_t(0), position, glm::vec3(0.1f, 0.0f, 0.0f), 0.5f, 0.0f, uint32_t(0),
            uint8_t(0), std::array<uint8_t, 7> {});
    };
    const std::array<std::vector<uint8_t>, 2> states { movementState(start + glm::dvec3(step, 0.0, 0.0)),
        movementState(start) };
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& bytes = states[next];
        player.checkClientState(bytes.data(), bytes.size());
        next ^= 1;
    }
    // A refused state would have left the player where it stood.
    state.counters["accepted"] = player.position == start + glm::dvec3(next ? step : 0.0, 0.0, 0.0) ? 1.0 : 0.0;
    state.SetLabel("target < 5 us per accepted state");
}
BENCHMARK(BM_PlayerMovementCheck)->Arg(2)->Arg(35);

} // namespace quarrytide
