// Logistics and data panels: the junction's full state push (32
// rules and 100 statistics entries, sent every tick while items flow), each panel's update when
// nothing changed, and the map's comparison of 64 pins, made every tick while it is open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "controllers/BeltJunctionController.h"
#include "controllers/EngineeringTableController.h"
#include "controllers/ItemExtractorController.h"
#include "controllers/LogicBoxController.h"
#include "controllers/MapController.h"
#include "controllers/MiningRigController.h"
#include "controllers/PumpController.h"
#include "controllers/QuartzClockController.h"
#include "controllers/SubstationController.h"
#include "items/ItemRegistry.h"

namespace quarrytide {

namespace {
// The rules in fullJunction take their reference items from the same names, so this must not drop
// below MBeltJunction::maxRules: every lookup by name there is dereferenced without a check.
constexpr int statKinds = 100;

void registerPanelKinds()
{
    // The names run from main:benchPanelKind0 to main:benchPanelKind99. fullJunction builds the
    // same strings by hand, so a change to the prefix has to be made in all three places.
    for (int kind = 0; kind < statKinds; ++kind)
        benchKinds::registerTestItemOnce("main:benchPanelKind" + std::to_string(kind));
}

// A junction with 32 rules, each with a reference stack, and 100 item kinds counted.
std::shared_ptr<MBeltJunction> fullJunction(LocalWorld& world)
{
    // The junction is built directly and not by placing a block, so the shared pointer returned
    // here is what the panel keeps hold of.
    auto junction = std::make_shared<MBeltJunction>(world, glm::ivec3(2, 2, 2));
    for (size_t rule = 0; rule < MBeltJunction::maxRules; ++rule) {
        // The setters below address the new rule by the loop's index, which fits only because the
        // junction starts without rules and gains one per round.
        junction->addRule();
        junction->setRuleRefStack(
            rule, ItemStack(*itemRegistry.getItemByName("main:benchPanelKind" + std::to_string(rule)), 1));
        // Intervals cycle through 1 to 8: rule 0 gets 1, rule 7 gets 8 and rule 8 gets 1 again.
        junction->setRuleInterval(rule, 1 + static_cast<uint32_t>(rule % 8));
    }
    for (int kind = 0; kind < statKinds; ++kind) {
        ItemStack item(*itemRegistry.getItemByName("main:benchPanelKind" + std::to_string(kind)), 1);
        // Each kind gets one large count, in slot 0, 1 or 2 by turns, and no two kinds share a
        // value: kind 0 puts 1000 in slot 0, kind 50 puts 1050 in slot 2, kind 99 puts 1099 in
        // slot 0.
        junction->getItemStats(item).counts[static_cast<size_t>(kind % 3)] = 1000u + static_cast<uint64_t>(kind);
    }
    return junction;
}
} // namespace

// The junction's full push: both mirrors copied from the junction, encoded as one call and queued.
static void BM_JunctionFullPushOf32RulesAnd100Stats(benchmark::State& state)
{
    benchWorld::Setup setup(registerPanelKinds);
    benchWorld::QueueingWorld* const reopened = benchWorld::reopenQueueing(setup, state);
    if (!reopened)
        return;
    benchWorld::QueueingWorld& world = *reopened;
    const std::shared_ptr<Player> player = world.addPlayer();
    BeltJunctionController panel(*player);
    panel.junction = fullJunction(world);
    for (auto _ : state) {
        // Both counters are put out of step with the junction before every update. Without this
        // only the first iteration would push, and the rest would time the unchanged case that
        // BM_UnchangedJunctionPanelUpdate measures.
        panel.ruleUpdateCounter = -1;
        panel.statUpdateCounter = -1;
        panel.update();
        benchmark::DoNotOptimize(world.queued.data());
    }
    state.counters["bytes"] = static_cast<double>(world.queued.size());
    state.SetLabel("target <= 20 us");
}
BENCHMARK(BM_JunctionFullPushOf32RulesAnd100Stats)->Unit(benchmark::kMicrosecond);

// Each panel's update on the world-owning side with its machine unchanged since the last push.
template <typename Panel, typename Bind> void unchangedUpdate(benchmark::State& state, Bind bind)
{
    benchWorld::Setup setup(registerPanelKinds);
    benchWorld::QueueingWorld* const reopened = benchWorld::reopenQueueing(setup, state);
    if (!reopened)
        return;
    benchWorld::QueueingWorld& world = *reopened;
    const std::shared_ptr<Player> player = world.addPlayer();
    // One block above the position (2, 2, 2) at which the bind functions build their machines.
    player->position = glm::dvec3(2.0, 3.0, 2.0);
    Panel panel(*player);
    // Binding comes before the first update, so whatever it sets up on the machine or the player
    // counts as the starting state and not as a change during the timed loop.
    bind(panel, world);
    // This untimed update sends the first push, and the clear after it throws that away. From here
    // on, anything in the queue means that an update pushed although nothing had changed.
    panel.update();
    world.queued.clear();
    for (auto _ : state)
        panel.update();
    // Looked at once after the loop, so the check adds nothing to the timed updates.
    if (!world.queued.empty())
        state.SkipWithError("an unchanged machine was pushed");
    // The map has the looser figure because it compares its whole pin list. The label is only text
    // in the report: nothing here compares the measured time with it.
    state.SetLabel(std::is_same_v<Panel, MapController> ? "target <= 2 us" : "target <= 1 us");
}

static void BM_UnchangedJunctionPanelUpdate(benchmark::State& state)
{
    // The same full junction as in the push benchmark, but with the counters left alone after
    // binding, so the two figures set a push against no push for equal contents.
    unchangedUpdate<BeltJunctionController>(
        state, [](BeltJunctionController& panel, LocalWorld& world) { panel.junction = fullJunction(world); });
}
BENCHMARK(BM_UnchangedJunctionPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedExtractorPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<ItemExtractorController>(state, [](ItemExtractorController& panel, LocalWorld& world) {
        panel.extractor = std::make_shared<MItemExtractor>(world, glm::ivec3(2, 2, 2));
    });
}
BENCHMARK(BM_UnchangedExtractorPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedPumpPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<PumpController>(state, [](PumpController& panel, LocalWorld& world) {
        panel.pump = std::make_shared<MPump>(world, glm::ivec3(2, 2, 2));
        panel.pump->setFluidFilter(std::nullopt);
    });
}
BENCHMARK(BM_UnchangedPumpPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedMiningRigPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<MiningRigController>(state, [](MiningRigController& panel, LocalWorld& world) {
        panel.rig = std::make_shared<MMiningRig>(world, glm::ivec3(2, 2, 2));
        // This panel needs the bindMachine call besides its own typed pointer, as do the
        // engineering table, quartz clock and substation panels below.
        panel.bindMachine(panel.rig);
    });
}
BENCHMARK(BM_UnchangedMiningRigPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedEngineeringTablePanelUpdate(benchmark::State& state)
{
    unchangedUpdate<EngineeringTableController>(state, [](EngineeringTableController& panel, LocalWorld& world) {
        panel.table = std::make_shared<MEngineeringTable>(world, glm::ivec3(2, 2, 2));
        panel.bindMachine(panel.table);
    });
}
BENCHMARK(BM_UnchangedEngineeringTablePanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedLogicBoxPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<LogicBoxController>(state, [](LogicBoxController& panel, LocalWorld& world) {
        panel.box = std::make_shared<MLogicBox>(world, glm::ivec3(2, 2, 2));
        panel.box->setOperator(1, MLogicBox::Operator::Xor);
    });
}
BENCHMARK(BM_UnchangedLogicBoxPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedQuartzClockPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<QuartzClockController>(state, [](QuartzClockController& panel, LocalWorld& world) {
        panel.clock = std::make_shared<MQuartzClock>(world, glm::ivec3(2, 2, 2));
        panel.clock->setPeriod(2, 20);
        panel.bindMachine(panel.clock);
    });
}
BENCHMARK(BM_UnchangedQuartzClockPanelUpdate)->Unit(benchmark::kMicrosecond);

static void BM_UnchangedSubstationPanelUpdate(benchmark::State& state)
{
    unchangedUpdate<SubstationController>(state, [](SubstationController& panel, LocalWorld& world) {
        panel.substation = std::make_shared<MSubstation>(world, glm::ivec3(2, 2, 2));
        panel.substation->setCondition(DataLink::Channel::Red, MSubstation::Operator::Below, 500);
        panel.bindMachine(panel.substation);
        // Set once while binding, not in every iteration as in the junction's push benchmark, so a
        // push it causes falls into the untimed first update.
        panel.channelUpdateCounter = -1;
    });
}
BENCHMARK(BM_UnchangedSubstationPanelUpdate)->Unit(benchmark::kMicrosecond);

// The map's update with 64 unchanged pins at the paper map's level: the pin comparison.
static void BM_MapPinComparisonOf64Pins(benchmark::State& state)
{
    // The map has no machine to bind, so the world goes unused and the pins are put on the panel's
    // player. Pin 5, for example, is "pin number 5" at (5, -5). With the list full and no pin
    // changed, the comparison finds no difference at which it could stop early.
    unchangedUpdate<MapController>(state, [](MapController& panel, LocalWorld&) {
        panel.mapLevel = IEquipment::MapLevel::Paper;
        for (size_t pin = 0; pin < MapController::maxPins; ++pin)
            panel.getPlayer().mapPins.push_back(
                { "pin number " + std::to_string(pin), { static_cast<int>(pin), -static_cast<int>(pin) }, true, {} });
    });
}
BENCHMARK(BM_MapPinComparisonOf64Pins)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
