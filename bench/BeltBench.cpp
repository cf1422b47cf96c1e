// Belts: a world tick with many motors driving full belts through branching machines, adding and
// removing a conveyor segment among many belts, and loading a large "belts.dat".

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "items/ItemRegistry.h"
#include "machines/IBeltMachine.h"
#include "machines/MBeltMotor.h"
#include "machines/belts/BeltManager.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "storage/DataUpdatePlanner.h"

namespace quarrytide {

namespace {
// Refuses every item (so full belts stall against it and hold their queues) and carries items
// entering through its West face on to its output belts: East, plus North and South when its
// meta is 1.
class BenchJunction : public Machine, public IBeltMachine {
public:
    BenchJunction(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<BeltComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    void getBeltsBranchingFrom(Side side, std::vector<std::shared_ptr<Belt>>& out) override
    {
        if (side != Side::West)
            return;
        for (const Side output : outputs())
            out.push_back(getComponent<BeltComponent>().getOutputBelt(output));
    }

    std::vector<Side> outputs()
    {
        if (*world.getBlockMeta(pos) == 1)
            return { Side::East, Side::North, Side::South };
        return { Side::East };
    }
};

class BenchJunctionBlock : public PlainBlock, public MachineBlockMixin<BenchJunction> {
public:
    BenchJunctionBlock()
        : PlainBlock("main:benchJunction", 1.0f)
    {
    }
};

class BenchMotorBlock : public PlainBlock, public MachineBlockMixin<MBeltMotor> {
public:
    BenchMotorBlock()
        : PlainBlock("main:benchBeltMotor", 1.0f)
    {
    }
};

// Its id fits the short-string buffer, as most of the game's item ids do.
Item& beltPebble()
{
    static Item& item = benchKinds::registerItemOnce<BasicItem>("main:bbPebble", "Pebble", testItemMaterial());
    return item;
}

void registerBeltBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchBeltStone", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<BenchJunctionBlock>());
        benchKinds::registerBlockOnce(std::make_unique<BenchMotorBlock>());
        beltPebble();
        return true;
    }();
    (void)registered;
}

constexpr int beltLength = 8;
constexpr int itemsPerBelt = 16;

// Extends an operational belt block by block to beltLength and fills it: 16 items, 4 apart, the
// front one at the last eighth.
void growAndFill(BeltManager& manager, const std::shared_ptr<Belt>& belt)
{
    while (belt->length < beltLength)
        manager.addBeltSegment(belt->getEndPos(), belt->direction);
    ItemStack pebbles(beltPebble(), itemsPerBelt);
    for (int item = 0; item < itemsPerBelt; ++item)
        belt->tryInsertAt(beltLength * 8 - 1 - 4 * item, pebbles);
}

// 200 groups, one per z level: a motor driving a full belt East into a junction with three
// full output belts, whose East belt reaches a second junction with one: five belts per motor,
// all driven. The belts that end in the open end against stone.
class BeltTickSetup : public benchWorld::Setup {
public:
    explicit BeltTickSetup(int motors)
        : Setup(registerBeltBenchKinds)
    {
        for (int z = 0; z < motors + 15; z += 16) {
            for (const int x : { 0, 16 }) {
                for (const int y : { -16, 0 })
                    load({ x, y, z });
            }
        }
        for (int z = 0; z < motors; ++z)
            placeGroup(z);
    }

    void placeGroup(int z)
    {
        BeltManager& manager = world->getBeltManager();
        const glm::ivec3 motorPos { 0, 0, z };
        const glm::ivec3 first = motorPos + glm::ivec3(beltLength, 0, 0);
        const glm::ivec3 second = first + glm::ivec3(beltLength, 0, 0);
        world->setBlockAt(motorPos, "main:benchBeltMotor", Side::East.value, false);
        world->setBlockAt(first, "main:benchJunction", 1, false);
        world->setBlockAt(second, "main:benchJunction", 0, false);
        for (const glm::ivec3 end : { second + glm::ivec3(beltLength, 0, 0), first + glm::ivec3(0, beltLength, 0),
                 first - glm::ivec3(0, beltLength, 0) })
            world->setBlockAt(end, "main:benchBeltStone", 0, false);

        auto& motor = dynamic_cast<MBeltMotor&>(*world->getMachine(motorPos));
        motor.getComponent<ElectricComponent>().addEnergy(1 << 30);
        growAndFill(manager, motor.getComponent<BeltComponent>().getOutputBelt(Side::East));
        for (const glm::ivec3 junctionPos : { first, second }) {
            auto& junction = dynamic_cast<BenchJunction&>(*world->getMachine(junctionPos));
            for (const Side output : junction.outputs())
                growAndFill(manager, junction.getComponent<BeltComponent>().getOutputBelt(output));
        }
    }
};

void BM_BeltTick(benchmark::State& state)
{
    const int motors = static_cast<int>(state.range(0));
    const bool onlySteppingTicks = state.range(1) != 0;
    BeltTickSetup setup(motors);
    setup.world->update();
    for (auto _ : state) {
        if (onlySteppingTicks) {
            // The five ticks in which no belt moves run outside the timing.
            state.PauseTiming();
            for (int tick = 0; tick < 5; ++tick)
                setup.world->update();
            state.ResumeTiming();
        }
        setup.world->update();
    }
    state.counters["belts"] = static_cast<double>(setup.world->getBeltManager().getBelts().size());
    state.counters["motors"] = motors;
    state.SetLabel(onlySteppingTicks ? "target < 1 ms (the tick in which every belt steps)"
                                     : "target < 1 ms (any tick, averaged over the 6-tick cycle)");
}
BENCHMARK(BM_BeltTick)->Args({ 200, 0 })->Args({ 200, 1 })->Unit(benchmark::kMicrosecond);

// 10,000 separate 4-block conveyor belts (along x, one per y and z).
void placeConveyorBelts(BeltManager& manager, int count)
{
    for (int belt = 0; belt < count; ++belt) {
        for (int x = 0; x < 4; ++x)
            manager.addBeltSegment({ x, belt % 100, belt / 100 }, Side::East);
    }
}

void BM_BeltSegmentRemoveAndAdd(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    benchWorld::Setup setup(registerBeltBenchKinds);
    BeltManager& manager = setup.world->getBeltManager();
    placeConveyorBelts(manager, count);
    int next = 0;
    for (auto _ : state) {
        // Splits one belt in its middle, then joins it again.
        const glm::ivec3 middle { 1, next % 100, (next / 100) % (count / 100) };
        manager.removeBeltSegment(middle);
        manager.addBeltSegment(middle, Side::East);
        ++next;
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["belts"] = static_cast<double>(manager.getBelts().size());
    state.SetLabel("target < 100 us per operation (time shown covers one removal and one addition)");
}
BENCHMARK(BM_BeltSegmentRemoveAndAdd)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The file of count belts of 8 blocks, each with items items 4 apart.
std::vector<uint8_t> beltsFile(int count, int items)
{
    std::vector<std::shared_ptr<Belt>> belts;
    for (int index = 0; index < count; ++index) {
        auto belt = std::make_shared<Belt>();
        belt->start = { 0, index % 100, index / 100 };
        belt->direction = Side::East;
        belt->length = beltLength;
        ItemStack pebbles(beltPebble(), items);
        for (int item = 0; item < items; ++item)
            belt->tryInsertAt(4 * item + 2, pebbles);
        belts.push_back(std::move(belt));
    }
    std::vector<uint8_t> file;
    BeltManager::encodeBelts(file, belts);
    return file;
}

void BM_BeltsLoad(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int items = static_cast<int>(state.range(1));
    benchWorld::Setup setup(registerBeltBenchKinds);
    const std::vector<uint8_t> file = beltsFile(count, items);
    setup.world->getPlanner().newFile(BeltManager::fileName) = file;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // A world loads its belts once, into a new manager: making it and letting the belts and
        // their views go afterwards stay outside the timing.
        state.PauseTiming();
        auto manager = std::make_unique<BeltManager>(*setup.world);
        const uint64_t allocationsBefore = allocationsOnThisThread();
        state.ResumeTiming();
        manager->load();
        state.PauseTiming();
        allocations += allocationsOnThisThread() - allocationsBefore;
        for (const auto& belt : manager->getBelts())
            setup.world->onBeltRemoved(belt->id);
        manager.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
    state.counters["belts"] = count;
    state.counters["items"] = static_cast<double>(count) * items;
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetLabel("target < 10 ms");
}
BENCHMARK(BM_BeltsLoad)->Args({ 10000, 4 })->Args({ 10000, 16 })->Unit(benchmark::kMillisecond);

// The decoding part of the load alone: no ids, views or index.
void BM_BeltsDecode(benchmark::State& state)
{
    registerBeltBenchKinds();
    const std::vector<uint8_t> file = beltsFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    uint64_t allocations = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<Belt>> belts;
        const uint64_t allocationsBefore = allocationsOnThisThread();
        BeltManager::decodeBelts(file.data(), file.size(), belts);
        allocations += allocationsOnThisThread() - allocationsBefore;
        state.PauseTiming();
        belts.clear();
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetLabel("part of BM_BeltsLoad, no target");
}
BENCHMARK(BM_BeltsDecode)->Args({ 10000, 4 })->Args({ 10000, 16 })->Unit(benchmark::kMillisecond);
} // namespace

} // namespace quarrytide
