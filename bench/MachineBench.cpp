// Machines at scale: the machine pass with electric and data cable components, finding a
// machine by position, planning every machine file at a commit, and one crowded link drained
// and read by all its consumers in a tick. Each benchmark reports its figure beside its target.

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "../tests/support/TestItems.h"
#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MDynamo.h"
#include "machines/MFluidDispenser.h"
#include "machines/MGrindingBowl.h"
#include "machines/MMacerator.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MPump.h"
#include "machines/MSolarPanel.h"
#include "machines/MSteamGenerator.h"
#include "machines/Machine.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "world/DataLink.h"
#include "world/ElectricLink.h"

namespace quarrytide {

namespace machineBench {

// A machine as the common electric data machines are: wires on every face, data in on one face
// and out on the opposite one, a channel driven, a few input rules, and a small update that
// charges and spends.
class PassMachine : public Machine, public IElectricMachine, public IDataMachine {
public:
    PassMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<ElectricComponent>();
        addComponent<DataCableComponent>();
        auto& data = getComponent<DataCableComponent>();
        data.addInputRule({ DataLink::Channel::Red, true, "TurnOn" });
        data.addInputRule({ DataLink::Channel::Red, false, "TurnOff" });
    }

    void update() override
    {
        auto& electric = getComponent<ElectricComponent>();
        electric.rechargeFrom(Side::West, 1000);
        electric.rechargeBy(5, 1000);
        working = electric.tryConsume(4);
    }
    void serializeState(std::vector<uint8_t>& out) override { serializeInto(out, working); }
    void deserializeState(const uint8_t* data, size_t size) override { deserialize(data, size, working); }

    bool canConnectElectricWire(Side) override { return true; }
    bool canDrainEnergyFromSide(Side) override { return drains; }
    Side getDataInputSide() override { return Side::South; }
    Side getDataOutputSide() override { return Side::North; }
    DataLink::ChannelSet getActiveChannels() override { return DataLink::ChannelSet(working ? 1 : 0); }
    void onDataInputVerb(const std::string&) override { }

    bool working = false;
    bool drains = false;
};

class PassMachineKind : public PlainBlock, public MachineBlockMixin<PassMachine> {
public:
    PassMachineKind()
        : PlainBlock("main:benchPassMachine", 1.0f)
    {
    }
};

template <typename M> class EnergyMachineKind : public PlainBlock, public MachineBlockMixin<M> {
public:
    explicit EnergyMachineKind(const std::string& id)
        : PlainBlock(id, 1.0f)
    {
    }
};

class SteelBarrelKind : public PlainBlock, public MachineBlockMixin<MBarrel>, public IBarrelBlock {
public:
    SteelBarrelKind()
        : PlainBlock("main:benchBarrel", 1.0f)
    {
    }
    BarrelTier getBarrelTier() const override { return BarrelTier::Steel; }
};

// The energy and fluid machines of the mixed pass, with a fuel and a smelting rule of their own.
void registerEnergyMachineKinds()
{
    benchKinds::registerFluidsOnce();
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MAccumulator>>("main:benchAccumulator"));
    benchKinds::registerBlockOnce(std::make_unique<SteelBarrelKind>());
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MCombustionGenerator>>("main:benchCombustion"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MSteamGenerator>>("main:benchSteam"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MDynamo>>("main:benchDynamo"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MSolarPanel>>("main:benchSolarPanel"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MPot>>("main:ironPot"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MGrindingBowl>>("main:benchGrindingBowl"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MOilRefinery>>("main:benchOilRefinery"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MFluidDispenser>>("main:benchDispenser"));
    benchKinds::registerBlockOnce(std::make_unique<EnergyMachineKind<MPump>>("main:benchPump"));
    benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchLeaf", 0.2f));
    for (const char* id : { "main:benchCoal", "main:benchOre", "main:benchIngot" })
        benchKinds::registerTestItemOnce(id);
    fuelRuleRegistry.registerBasicFuel(ItemStack("main:benchCoal", 1), 1200);
    smeltingRuleRegistry.registerBasicRule(ItemStack("main:benchOre", 1), ItemStack("main:benchIngot", 1));
    benchKinds::releaseRuleStacksAtExit();
}

void registerMachineBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PassMachineKind>());
        registerEnergyMachineKinds();
        benchKinds::registerWorldComponentsOnce();
        return true;
    }();
    (void)registered;
}

class MachineSetup : public benchWorld::Setup {
public:
    MachineSetup()
        : Setup(&registerMachineBenchKinds)
    {
    }

    // The i-th machine on every other block along x, y and z: 512 to a chunk, none touching
    // another, the chunks along x from the origin.
    static glm::ivec3 machinePos(int i)
    {
        const int inChunk = i & 511;
        return { (i >> 9) * 16 + (inChunk & 7) * 2, ((inChunk >> 3) & 7) * 2, (inChunk >> 6) * 2 };
    }

    std::vector<PassMachine*> placeMachines(int count)
    {
        for (int i = 0; i < count; i += 512)
            load(machinePos(i) & ~15);
        const int kind = world->getBlockId("main:benchPassMachine");
        std::vector<PassMachine*> machines;
        for (int i = 0; i < count; ++i) {
            world->setBlockAt(machinePos(i), kind, 0, false);
            machines.push_back(&dynamic_cast<PassMachine&>(*world->getMachine(machinePos(i))));
        }
        return machines;
    }
};

void reportTarget(benchmark::State& state, const char* name, double perIteration, double target)
{
    state.counters[name] = perIteration;
    state.counters[std::string(name) + "Target"] = target;
    state.SetLabel(perIteration < target ? "target met" : "TARGET MISSED");
}

double secondsPerIteration(double totalSeconds, benchmark::State& state)
{
    return totalSeconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The CPU time of this thread: the figures stay comparable on a machine that other builds share.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The target of a pass over count machines, from its target at 10,000: the pass grows linearly.
double scaledTarget(double targetAtTenThousand, int64_t count)
{
    return targetAtTenThousand * static_cast<double>(count) / 10000.0;
}

// The machine counts that show how a pass grows.
void addMachineCounts(benchmark::internal::Benchmark* benchmark)
{
    for (const int count : { 2500, 5000, 10000, 20000 })
        benchmark->Arg(count);
}

// Runs tick once per iteration and reports its milliseconds of CPU time beside the target.
template <typename Tick> void measureTicks(benchmark::State& state, const char* name, double targetMs, Tick tick)
{
    double seconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        tick();
        seconds += threadSeconds() - start;
    }
    reportTarget(state, name, 1000 * secondsPerIteration(seconds, state), targetMs);
}
} // namespace machineBench

using namespace machineBench;

// The world's machine pass alone (every machine's pre-update, update and post-update), in the
// steady state after the first tick registered every port. Target: 3 ms at 10,000 machines.
static void BM_MachinePassElectricAndData(benchmark::State& state)
{
    MachineSetup setup;
    setup.placeMachines(static_cast<int>(state.range(0)));
    setup.world->update();
    measureTicks(state, "msPerTick", scaledTarget(3.0, state.range(0)), [&] { setup.world->updateMachines(); });
    state.counters["machines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MachinePassElectricAndData)->Apply(addMachineCounts)->Unit(benchmark::kMillisecond);

namespace machineBench {

// Macerators that grind a grit of the benchmark's own, one rule of its own answering.
class ProcessorKind : public PlainBlock, public MachineBlockMixin<MMacerator> {
public:
    ProcessorKind()
        : PlainBlock("main:benchMacerator", 1.0f)
    {
    }
};

class BenchGritRule : public MaceratorRule {
public:
    explicit BenchGritRule(Item& grit)
        : grit(grit)
    {
    }

    ItemStack getMaceratorOutput(ItemStack& stack) override
    {
        return stack.item == &grit ? ItemStack(grit, 2) : ItemStack();
    }

private:
    Item& grit;
};

Item& registerProcessorBenchKinds()
{
    static Item& grit = [&]() -> Item& {
        benchKinds::registerBlockOnce(std::make_unique<ProcessorKind>());
        Item& item = benchKinds::registerItemOnce<BasicItem>("main:mbGrit", "Grit", testItemMaterial());
        maceratorRuleRegistry.registerRule(std::make_unique<BenchGritRule>(item));
        benchKinds::releaseRuleStacksAtExit();
        return item;
    }();
    return grit;
}

} // namespace machineBench

// The machine pass of BM_MachinePassElectricAndData with a working macerator beside every ten
// machines (1,000 beside 10,000): each charges from its casing port (none here), checks its
// upgrades, input and output, pays and advances. Target: 3.3 ms at 10,000 machines.
static void BM_MachinePassWithProcessors(benchmark::State& state)
{
    Item& grit = registerProcessorBenchKinds();
    MachineSetup setup;
    const int count = static_cast<int>(state.range(0));
    const int processors = count / 10;
    setup.placeMachines(count);
    const int kind = setup.world->getBlockId("main:benchMacerator");
    for (int i = count; i < count + processors; ++i) {
        const glm::ivec3 pos = MachineSetup::machinePos(i);
        if (i == count || (i & 511) == 0)
            setup.load(pos & ~15);
        setup.world->setBlockAt(pos, kind, 0, false);
        auto& macerator = dynamic_cast<MMacerator&>(*setup.world->getMachine(pos));
        macerator.setStackInSlot(MItemProcessor::inputSlotIndex, ItemStack(grit, 64));
        macerator.getComponent<ElectricComponent>().addEnergy(100'000'000);
    }
    setup.world->update();
    measureTicks(state, "msPerTick", scaledTarget(3.3, count), [&] { setup.world->updateMachines(); });
    state.counters["machines"] = static_cast<double>(count + processors);
}
BENCHMARK(BM_MachinePassWithProcessors)->Apply(addMachineCounts)->Unit(benchmark::kMillisecond);

// Finding machines by position among 10,000, in a random order.
static void BM_GetMachine(benchmark::State& state)
{
    MachineSetup setup;
    const int count = static_cast<int>(state.range(0));
    setup.placeMachines(count);
    std::vector<glm::ivec3> order;
    for (int i = 0; i < count; ++i)
        order.push_back(MachineSetup::machinePos(i));
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    size_t next = 0;
    const double start = threadSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.world->getMachine(order[next]));
        next = next + 1 == order.size() ? 0 : next + 1;
    }
    const double seconds = threadSeconds() - start;
    reportTarget(state, "nsPerLookup", 1e9 * secondsPerIteration(seconds, state), 100.0);
}
BENCHMARK(BM_GetMachine)->Arg(benchShort::pick(10000, 1000));

// Planning every machine file anew, as each commit does.
static void BM_PlanMachineFiles(benchmark::State& state)
{
    MachineSetup setup;
    setup.placeMachines(static_cast<int>(state.range(0)));
    setup.world->update();
    measureTicks(state, "msPerCommit", 5.0, [&] { setup.world->saveMachines(); });
}
BENCHMARK(BM_PlanMachineFiles)->Arg(benchShort::pick(10000, 1000))->Unit(benchmark::kMillisecond);

// One link joining 256 consumers and 256 sources, in alternating order. In a tick every
// consumer drains what it misses from the link and reads its channels: the sources make 10 J a
// tick each, the consumers want 10 J each, so the drains empty the sources in link order and the
// later consumers walk past the emptied ones.
static void BM_DrainAndCombineOnACrowdedLink(benchmark::State& state)
{
    MachineSetup setup;
    const std::vector<PassMachine*> machines = setup.placeMachines(512);
    // The first tick makes every machine work, the second publishes its channel.
    setup.world->update();
    setup.world->update();
    ElectricLink electricLink;
    DataLink dataLink;
    std::vector<ElectricComponent*> consumers, sources;
    for (size_t i = 0; i < machines.size(); ++i) {
        PassMachine& machine = *machines[i];
        machine.drains = i % 2 == 1;
        auto& electric = machine.getComponent<ElectricComponent>();
        (machine.drains ? sources : consumers).push_back(&electric);
        electricLink.addEndpoint({ setup.world->getMachine(machine.pos), Side::Top, &electric });
        dataLink.addEndpoint(
            { setup.world->getMachine(machine.pos), Side::North, &machine.getComponent<DataCableComponent>() });
    }
    measureTicks(state, "msPerTick", 2.0, [&] {
        for (ElectricComponent* source : sources)
            source->addEnergy(10);
        for (ElectricComponent* consumer : consumers) {
            consumer->drainEnergy(consumer->getEnergy());
            benchmark::DoNotOptimize(electricLink.drainEnergy(10));
            DataLink::ChannelSet inputs;
            dataLink.combineStates(inputs);
            benchmark::DoNotOptimize(inputs);
        }
    });
    DataLink::ChannelSet published;
    dataLink.combineStates(published);
    state.counters["channelsOnLink"] = published.getBits();
}
BENCHMARK(BM_DrainAndCombineOnACrowdedLink)->Unit(benchmark::kMillisecond);

namespace machineBench {
// Puts the i-th machine of the mix in place, with what keeps it working: fuel, fluids, energy,
// an input to smelt and its switch on.
void placeMixedMachine(benchWorld::Setup& setup, int i)
{
    static const char* const kinds[] = { "main:benchAccumulator", "main:benchBarrel", "main:benchCombustion",
        "main:benchSteam", "main:benchDynamo", "main:benchSolarPanel", "main:ironPot", "main:benchGrindingBowl",
        "main:benchOilRefinery", "main:benchDispenser", "main:benchPump" };
    const glm::ivec3 pos = MachineSetup::machinePos(i);
    setup.world->setBlockAt(pos, kinds[i % 11], 0, false);
    Machine& machine = *setup.world->getMachine(pos);
    if (auto* const generator = dynamic_cast<MCombustionGenerator*>(&machine)) {
        generator->setSwitch(true);
        generator->getComponent<FluidComponent>().addFluid("main:petrol", 20000);
    } else if (auto* const steam = dynamic_cast<MSteamGenerator*>(&machine)) {
        steam->setStackInSlot(MSteamGenerator::fuelSlot, ItemStack("main:benchCoal", 64));
        steam->getComponent<FluidComponent>().addFluid("main:water", 20000);
    } else if (auto* const pot = dynamic_cast<MPot*>(&machine)) {
        pot->setStackInSlot(MPot::fuelSlot, ItemStack("main:benchCoal", 64));
        pot->setStackInSlot(MPot::inputSlot, ItemStack("main:benchOre", 64));
    } else if (auto* const refinery = dynamic_cast<MOilRefinery*>(&machine)) {
        refinery->setSwitch(true);
        refinery->getComponent<FluidComponent>().addFluid("main:oil", 20000);
        refinery->getComponent<ElectricComponent>().addEnergy(1000000);
    } else if (auto* const pump = dynamic_cast<MPump*>(&machine)) {
        pump->setSwitch(true);
        pump->getComponent<ElectricComponent>().addEnergy(1000000);
    }
}

// Loads the chunks of the 128 blocks above every machine chunk, so the solar panels scan at once.
void loadColumnsAbove(benchWorld::Setup& setup, int count)
{
    for (int i = 0; i < count; i += 512) {
        const glm::ivec3 origin = MachineSetup::machinePos(i) & ~15;
        for (int z = 16; z <= 144; z += 16)
            setup.load(origin + glm::ivec3(0, 0, z));
    }
}
} // namespace machineBench

// The machine pass over the energy and fluid machines in an even mix of the eleven kinds, busy
// where they can be: generators burning, pots smelting, the refinery refining, pumps pumping
// nothing, solar panels scanned and in daylight. Target: 3 ms at 10,000 machines.
static void BM_MachinePassEnergyAndFluidMix(benchmark::State& state)
{
    MachineSetup setup;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; i += 512)
        setup.load(MachineSetup::machinePos(i) & ~15);
    loadColumnsAbove(setup, count);
    for (int i = 0; i < count; ++i)
        placeMixedMachine(setup, i);
    setup.world->setTimeOfDay(21600);
    setup.world->update();
    setup.world->update();
    measureTicks(state, "msPerTick", scaledTarget(3.0, count), [&] { setup.world->updateMachines(); });
    state.counters["machines"] = static_cast<double>(count);
}
BENCHMARK(BM_MachinePassEnergyAndFluidMix)->Apply(addMachineCounts)->Unit(benchmark::kMillisecond);

// One block change in a chunk that 256 solar panels watch: each panel's callback hears of it.
// The panels stand on a 16 x 16 square in one chunk and watch the nine chunks of their columns;
// the change toggles a leaf in one of those columns. Target: 100 such changes stay within a
// sixth of a 16 ms tick.
static void BM_SolarPanelBlockChangeCallbacks(benchmark::State& state)
{
    MachineSetup setup;
    for (int z = 0; z <= 128; z += 16)
        setup.load({ 0, 0, z });
    std::vector<MSolarPanel*> panels;
    const int panelKind = setup.world->getBlockId("main:benchSolarPanel");
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            setup.world->setBlockAt({ x, y, 2 }, panelKind, 0, false);
            panels.push_back(&dynamic_cast<MSolarPanel&>(*setup.world->getMachine({ x, y, 2 })));
        }
    }
    for (MSolarPanel* panel : panels)
        panel->update();
    const int leaf = setup.world->getBlockId("main:benchLeaf");
    const int air = setup.world->getBlockId("main:air");
    const glm::ivec3 changed { 5, 5, 40 };
    bool placed = false;
    double seconds = 0;
    for (auto _ : state) {
        placed = !placed;
        const double start = threadSeconds();
        setup.world->setBlockAt(changed, placed ? leaf : air, 0, false);
        seconds += threadSeconds() - start;
    }
    reportTarget(state, "usPerBlockChange", 1e6 * secondsPerIteration(seconds, state), 27.0);
    const auto scanned
        = std::count_if(panels.begin(), panels.end(), [](MSolarPanel* panel) { return panel->isColumnScanned(); });
    state.counters["panelsWatching"] = static_cast<double>(scanned);
}
BENCHMARK(BM_SolarPanelBlockChangeCallbacks);

} // namespace quarrytide
