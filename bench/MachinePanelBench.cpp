// Machine panels: the nuclear reactor's state push, which goes out every tick; each machine panel's update with nothing
// changed; building the nuclear reactor's panel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/PlainBlock.h"
#include "AllocationCounter.h"
#include "BenchGuiWindow.h"
#include "BenchKinds.h"
#include "BenchWidgetTree.h"
#include "BenchWorldSetup.h"
#include "app/ClientMainLoop.h"
#include "blocks/IMachineBlock.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "foundation/ThreadClock.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MChemicalReactor.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MGrindingBowl.h"
#include "machines/MMacerator.h"
#include "machines/MNuclearReactor.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MSteamGenerator.h"
#include "machines/MUraniumRefinery.h"
#include "render/RecordingGuiPainter.h"
#include "render/VkCore.h"
#include "storage/Serialization.h"
#include "ui/Widget.h"

namespace quarrytide {

namespace {
template <typename M> class PanelBenchKind : public PlainBlock, public MachineBlockMixin<M> {
public:
    explicit PanelBenchKind(const std::string& id)
        : PlainBlock(id, 1.0f)
    {
    }
};

void registerPanelBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerFluidsOnce();
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MNuclearReactor>>("main:benchPanelReactor"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MAccumulator>>("main:benchPanelAccumulator"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MBarrel>>("main:benchPanelBarrel"));
        benchKinds::registerBlockOnce(
            std::make_unique<PanelBenchKind<MCombustionGenerator>>("main:benchPanelCombustion"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MSteamGenerator>>("main:benchPanelSteam"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MGrindingBowl>>("main:benchPanelBowl"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MPot>>("main:benchPanelPot"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MOilRefinery>>("main:benchPanelOil"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MUraniumRefinery>>("main:benchPanelUranium"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MMacerator>>("main:benchPanelMacerator"));
        benchKinds::registerBlockOnce(std::make_unique<PanelBenchKind<MChemicalReactor>>("main:benchPanelChemical"));
        return true;
    }();
    (void)registered;
}

const glm::ivec3 panelBenchPos { 8, 8, 8 };

// A single-player world with the machine of that kind placed and its panel opened by name: what
// the panel sends comes back to it inside the call, so a push is timed with its own decoding.
struct PanelRig {
    PanelRig(const std::string& kind, const std::string& panelName)
        : setup(registerPanelBenchKinds)
    {
        setup.load(panelBenchPos & ~15);
        setup.world->setBlockAt(panelBenchPos, kind, 0, false);
        player = setup.world->addPlayer();
        player->position = glm::dvec3(panelBenchPos) + glm::dvec3(1.0, 0.0, 0.0);
        controllerRegistry.registerAllControllers();
        player->connectController(panelName, panelBenchPos);
        panel = dynamic_cast<Controller*>(player->getController());
    }
    ~PanelRig()
    {
        if (player)
            player->disconnectController();
    }

    benchWorld::Setup setup;
    std::shared_ptr<Player> player;
    Controller* panel = nullptr;
};
} // namespace

// One tick of an open nuclear reactor panel on a server: the state read, its 64 temperatures and
// the rules encoded into one call and queued.
static void BM_NuclearReactorPanelPushPerTick(benchmark::State& state)
{
    PanelRig rig("main:benchPanelReactor", "main:NuclearReactorController");
    if (!dynamic_cast<NuclearReactorController*>(rig.panel)) {
        state.SkipWithError("the reactor panel did not open");
        return;
    }
    auto* const reactorPanel = static_cast<NuclearReactorController*>(rig.panel);
    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state)
        rig.panel->update();
    state.counters["allocations"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    // The call's arguments as they go out: switch, energy, 64 temperatures, the rules.
    state.counters["argumentBytes"] = static_cast<double>(serialize(
        reactorPanel->switchedOn, reactorPanel->energy, reactorPanel->cellTemperatures, reactorPanel->inputRules)
                                                              .size());
    state.SetLabel("sent, received and stored in single player; target <= 10 us");
}
BENCHMARK(BM_NuclearReactorPanelPushPerTick)->Unit(benchmark::kMicrosecond);

// A machine panel's update on the world-owning side when nothing changed: the close check, the
// slot mirror and the comparison with the machine.
static void BM_MachinePanelUpdateWithNothingChanged(benchmark::State& state)
{
    static const std::pair<const char*, const char*> panels[] = {
        { "main:benchPanelAccumulator", "main:AccumulatorController" },
        { "main:benchPanelBarrel", "main:BarrelController" },
        { "main:benchPanelCombustion", "main:CombustionGeneratorController" },
        { "main:benchPanelSteam", "main:SteamGeneratorController" },
        { "main:benchPanelBowl", "main:GrindingBowlController" },
        { "main:benchPanelPot", "main:StonePotController" },
        { "main:benchPanelOil", "main:OilRefineryController" },
        { "main:benchPanelUranium", "main:UraniumRefineryController" },
        { "main:benchPanelMacerator", "main:ItemProcessorController:main:macerator" },
        { "main:benchPanelChemical", "main:ChemicalReactorController" },
    };
    const auto& [kind, name] = panels[state.range(0)];
    PanelRig rig(kind, name);
    if (!rig.panel || !rig.panel->getMachine()) {
        state.SkipWithError("the panel did not open on its machine");
        return;
    }
    rig.panel->update();
    for (auto _ : state)
        rig.panel->update();
    state.SetLabel(std::string(name) + ", target <= 1 us");
}
BENCHMARK(BM_MachinePanelUpdateWithNothingChanged)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// Building the nuclear reactor's right panel: 64 temperature cells, the gauge, the tabs.
static void BM_BuildNuclearReactorPanel(benchmark::State& state)
{
    PanelRig rig("main:benchPanelReactor", "main:NuclearReactorController");
    auto* const panel = dynamic_cast<NuclearReactorController*>(rig.panel);
    if (!panel) {
        state.SkipWithError("the reactor panel did not open");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<Widget> built(panel->getRightPanel());
        benchmark::DoNotOptimize(built.get());
    }
    state.SetLabel("target <= 2 ms");
}
BENCHMARK(BM_BuildNuclearReactorPanel)->Unit(benchmark::kMicrosecond);

// The CPU side of a frame's panel: the whole nuclear reactor panel (the inventory, 64 temperature
// cells, gauge and tabs) laid out and drawn through the recording painter, as each frame does while
// the panel is open.
static void BM_NuclearReactorPanelFrameRecording(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    PanelRig rig("main:benchPanelReactor", "main:NuclearReactorController");
    if (!rig.panel) {
        state.SkipWithError("the reactor panel did not open");
        return;
    }
    const std::unique_ptr<Widget> root(rig.panel->getWidget());
    RecordingGuiPainter painter({ 480, 270 });
    for (auto _ : state) {
        painter.clearDraws();
        root->onResize(painter.getVirtualSize());
        root->draw(painter);
        benchmark::DoNotOptimize(painter.getDraws().data());
    }
    state.counters["draws"] = static_cast<double>(painter.getDraws().size());
    state.SetLabel("frame CPU side, target <= 1 ms");
}
BENCHMARK(BM_NuclearReactorPanelFrameRecording)->Unit(benchmark::kMicrosecond);

// The main thread's CPU time of a whole frame on the software driver (run under xvfb-run -a),
// 1280 x 720: argument 0 an empty GUI pass, 1 the nuclear reactor panel laid out and drawn in it.
// The difference is what an open panel adds to each frame (target: at most 1 ms).
static void BM_FrameCpuWithAPanelOpen(benchmark::State& state)
{
    benchGui::Window* graphics = benchGui::window();
    if (!graphics) {
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
        return;
    }
    PanelRig rig("main:benchPanelReactor", "main:NuclearReactorController");
    if (!rig.panel) {
        state.SkipWithError("the reactor panel did not open");
        return;
    }
    const std::unique_ptr<Widget> root(rig.panel->getWidget());
    const bool withPanel = state.range(0) != 0;
    Display::navPush<benchGui::ScriptedDisplay>();
    auto& script = static_cast<benchGui::ScriptedDisplay&>(*Display::getCurrent());
    script.script = [&](FrameLoop& frame) {
        IGuiPainter& painter = frame.beginGui();
        if (withPanel) {
            root->onResize(painter.getVirtualSize());
            root->draw(painter);
        }
        frame.endGui();
    };
    ThreadClock cpu;
    for (auto _ : state) {
        cpu.reset();
        while (!drawFrame(*graphics->frames)) { }
        state.SetIterationTime(static_cast<double>(cpu.getDuration()) / 1e9);
    }
    graphics->context->getDevice()->waitIdle();
    Display::navStack.pop();
    state.SetLabel(withPanel ? "frame CPU, reactor panel open" : "frame CPU, empty GUI pass (reference)");
}
BENCHMARK(BM_FrameCpuWithAPanelOpen)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
