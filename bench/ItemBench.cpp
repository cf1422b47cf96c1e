// Item stacks in the hot paths of inventories, belts and messages: the stack record of a stateless
// and an int-state stack, a 54-slot inventory as one vector of records, stack copies and their
// allocations, the inventory helpers over 54 slots, and placing a block in a world of 1,000
// entities.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "entities/IWorldActor.h"
#include "entities/ItemEntity.h"
#include "items/BlockItem.h"
#include "items/IInventory.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "items/StatefulItem.h"

namespace quarrytide {

namespace {
using BenchBattery = TestStatefulItem<int>;

struct Kinds {
    Item& stick;
    Item& brick;
    BenchBattery& battery;
    BlockItem& block;
};

const Kinds& kinds()
{
    static const Kinds registered {
        benchKinds::registerTestItemOnce("main:stick"),
        benchKinds::registerTestItemOnce("main:brick"),
        benchKinds::registerItemOnce<BenchBattery>("main:battery"),
        benchKinds::registerItemOnce<BlockItem>("main:block"),
    };
    return registered;
}

ItemStack chargedBattery()
{
    ItemStack battery(kinds().battery, 1);
    kinds().battery.getState(battery) = 5000;
    return battery;
}

// The player's 54 slots: sticks, bricks and batteries, every fourth slot empty.
class BenchInventory : public IInventory {
public:
    BenchInventory()
    {
        for (int slot = 0; slot < 54; ++slot) {
            if (slot % 4 == 3)
                slots.emplace_back();
            else if (slot % 4 == 2)
                slots.push_back(chargedBattery());
            else
                slots.emplace_back(slot % 4 == 0 ? kinds().stick : kinds().brick, 200);
        }
    }

    int getNumSlots() override { return static_cast<int>(slots.size()); }
    ItemStack getStackInSlot(int slot) override { return slots[static_cast<size_t>(slot)]; }
    void setStackInSlot(int slot, ItemStack stack) override { slots[static_cast<size_t>(slot)] = std::move(stack); }
    bool isAllowedStackInSlot(int, ItemStack) override { return true; }

    std::vector<ItemStack> slots;
};

void recordEncode(benchmark::State& state, const ItemStack& stack)
{
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        SerialCodec<ItemStack>::encode(bytes, stack);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel("target <= 100 ns");
}

void recordDecode(benchmark::State& state, const ItemStack& stack)
{
    const std::vector<uint8_t> bytes = serialize(stack);
    ItemStack decoded;
    for (auto _ : state)
        benchmark::DoNotOptimize(SerialCodec<ItemStack>::decode(bytes.data(), bytes.size(), decoded));
    state.SetLabel("target <= 200 ns");
}
} // namespace

void BM_StackRecordEncodeStateless(benchmark::State& state) { recordEncode(state, ItemStack(kinds().stick, 64)); }
BENCHMARK(BM_StackRecordEncodeStateless);

void BM_StackRecordEncodeIntState(benchmark::State& state) { recordEncode(state, chargedBattery()); }
BENCHMARK(BM_StackRecordEncodeIntState);

void BM_StackRecordDecodeStateless(benchmark::State& state) { recordDecode(state, ItemStack(kinds().stick, 64)); }
BENCHMARK(BM_StackRecordDecodeStateless);

void BM_StackRecordDecodeIntState(benchmark::State& state) { recordDecode(state, chargedBattery()); }
BENCHMARK(BM_StackRecordDecodeIntState);

// A player's inventory as one vector of 54 records, written and read back.
void BM_InventoryRoundTrip54Slots(benchmark::State& state)
{
    BenchInventory inventory;
    std::vector<uint8_t> bytes;
    std::vector<ItemStack> decoded;
    for (auto _ : state) {
        bytes.clear();
        serializeInto(bytes, inventory.slots);
        benchmark::DoNotOptimize(deserialize(bytes.data(), bytes.size(), decoded));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetLabel("target <= 20 us");
}
BENCHMARK(BM_InventoryRoundTrip54Slots);

void stackCopy(benchmark::State& state, const ItemStack& source, const char* label)
{
    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state) {
        ItemStack copy(source);
        benchmark::DoNotOptimize(copy.state);
    }
    state.counters["allocations/copy"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    state.SetLabel(label);
}

void BM_StackCopyStateless(benchmark::State& state)
{
    stackCopy(state, ItemStack(kinds().stick, 64), "target 0 allocations");
}
BENCHMARK(BM_StackCopyStateless);

void BM_StackCopyIntState(benchmark::State& state) { stackCopy(state, chargedBattery(), "target 1 allocation"); }
BENCHMARK(BM_StackCopyIntState);

// Sticks into the 54 slots: merged into the stick stacks, then the rest into an empty slot. The
// inventory is rebuilt outside the timing every round, since inserting fills it.
void BM_InsertStack54Slots(benchmark::State& state)
{
    const BenchInventory full;
    for (auto _ : state) {
        state.PauseTiming();
        BenchInventory inventory = full;
        ItemStack sticks(kinds().stick, 256);
        state.ResumeTiming();
        inventory.insertStack(sticks);
        benchmark::DoNotOptimize(sticks.count);
    }
    state.SetLabel("target <= 5 us");
}
BENCHMARK(BM_InsertStack54Slots);

void BM_CountItems54Slots(benchmark::State& state)
{
    BenchInventory inventory;
    ItemStack like = chargedBattery();
    for (auto _ : state)
        benchmark::DoNotOptimize(inventory.countItems(like));
    state.SetLabel("target <= 5 us");
}
BENCHMARK(BM_CountItems54Slots);

namespace {
class BenchActor : public IWorldActor {
public:
    Side getSideFacing2D() override { return Side::North; }
    bool isUsingItemDirectly() override { return false; }
};

void registerPlacingKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchPlaced", 1.0f));
        kinds();
        return true;
    }();
    (void)registered;
}
} // namespace

// One placing on a top face in a world of 1,000 dropped items, each of which is asked whether it
// stands in the way. The 16 x 16 layer of placed blocks is cleared outside the timing.
void BM_BlockItemOnUse1000Entities(benchmark::State& state)
{
    benchWorld::Setup setup(registerPlacingKinds);
    LocalWorld& world = *setup.world;
    setup.load({ 0, 0, 0 });
    for (int i = 0; i < 1000; ++i)
        world.spawn<ItemEntity>(glm::dvec3(40.0 + i % 10, 40.0 + i / 10 % 10, 40.0 + i / 100), glm::vec3(0.0f),
            ItemStack(kinds().stick, 1));
    Block& placed = *blockRegistry.getBlockByName("main:benchPlaced");
    BenchActor actor;
    ItemStack stack;
    int cell = 256;
    for (auto _ : state) {
        if (cell == 256) {
            state.PauseTiming();
            for (int i = 0; i < 256; ++i)
                world.setBlockAt({ i % 16, i / 16, 1 }, 0, 0, false);
            stack = placed.toItemStack(256);
            cell = 0;
            state.ResumeTiming();
        }
        kinds().block.onUse(world, actor, stack, { cell % 16, cell / 16, 0 }, Side::Top);
        ++cell;
    }
    state.counters["entities"] = 1000;
    state.SetLabel("no target");
}
BENCHMARK(BM_BlockItemOnUse1000Entities);

} // namespace quarrytide
