// A player's equipment over one tick, as the player and its movement poll it: the worn slots asked
// in order for sprint acceleration and for thrust, then every worn item's update. The player wears
// a jetpack that burns a unit a tick and refuels it from a bottomless petrol tank beside it,
// running shoes and a map. After the first tick has given every stack its state nothing should
// be allocated.

#include <climits>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/TestItems.h"
#include "AllocationCounter.h"
#include "BenchWorldSetup.h"
#include "entities/MovementPhysics.h"
#include "entities/Player.h"
#include "foundation/Material.h"
#include "items/IEquipment.h"
#include "items/Jetpack.h"
#include "items/NavItem.h"
#include "items/Shoes.h"

namespace quarrytide {

namespace {
// Gives worn equipment whatever it asks for, as a cheat capsule does.
class BottomlessTank : public BasicItem, public IEquipment {
public:
    BottomlessTank()
        : BasicItem("main:equipmentBenchTank", "Tank", testItemMaterial())
    {
    }
    int pullFluidForEquipment(ItemStack&, const std::string&, int amount) override { return amount; }
};

struct EquipmentBenchKinds {
    Jetpack jetpack { "main:jetpack" };
    // Shoes that never wear out within a run, so every tick takes the same path.
    Shoes shoes { "main:runningShoes", "Running Shoes", Material::runningShoes, INT_MAX, 0.03f };
    NavItem map { "main:paperMap", "Paper Map", Material::paperMap, IEquipment::MapLevel::Paper };
    BottomlessTank tank;
};

EquipmentBenchKinds& equipmentBenchKinds()
{
    static EquipmentBenchKinds kinds;
    return kinds;
}

void registerEquipmentBenchKinds() { }

// The first answer above 0.0001 in slot order, as the player's movement takes it.
template <typename Ask> float pollWorn(Player& player, Ask ask)
{
    for (int slot = 0; slot < IControlledBody::numWornSlots; ++slot) {
        ItemStack& stack = player.getWornStack(slot);
        auto* const equipment = dynamic_cast<IEquipment*>(stack.item);
        if (!equipment)
            continue;
        const float answer = ask(*equipment, stack);
        if (answer > 0.0001f)
            return answer;
    }
    return 0.0f;
}

void equipmentTick(Player& player)
{
    benchmark::DoNotOptimize(
        pollWorn(player, [](IEquipment& worn, ItemStack& stack) { return worn.generateAcceleration(stack); }));
    benchmark::DoNotOptimize(
        pollWorn(player, [](IEquipment& worn, ItemStack& stack) { return worn.generateThrust(stack); }));
    for (int slot = 0; slot < IControlledBody::numWornSlots; ++slot) {
        ItemStack& stack = player.getWornStack(slot);
        if (auto* const equipment = dynamic_cast<IEquipment*>(stack.item))
            equipment->onPlayerUpdating(player, stack);
    }
}
} // namespace

void BM_EquipmentTick(benchmark::State& state)
{
    benchWorld::Setup setup(registerEquipmentBenchKinds);
    EquipmentBenchKinds& kinds = equipmentBenchKinds();
    Player player(*setup.world, "main:player", 1, "runner");
    ItemStack jetpack(kinds.jetpack, 1);
    kinds.jetpack.pushFluid(jetpack, Jetpack::fuel, Jetpack::capacity);
    player.slots[Player::firstEquipmentSlot] = ItemStack(kinds.shoes, 1);
    player.slots[Player::firstEquipmentSlot + 1] = jetpack;
    player.slots[Player::firstEquipmentSlot + 2] = ItemStack(kinds.tank, 1);
    player.slots[Player::firstEquipmentSlot + 3] = ItemStack(kinds.map, 1);
    // The first tick gives the shoes their state.
    equipmentTick(player);

    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state)
        equipmentTick(player);
    state.counters["allocations/tick"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    state.SetLabel("target 0 allocations");
}
BENCHMARK(BM_EquipmentTick);

} // namespace quarrytide
