// The machine panels bound to real machines in a local world that plays single player: what the
// player sends reaches the same player inside the call and is recorded too. The mirror pattern,
// the commands, the panels' widgets and arguments, the slot highlights and tool-tip lines.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "controllers/PanelFixture.h"
#include "entities/PlayerFixture.h"
#include "foundation/Color.h"
#include "foundation/Utilities.h"
#include "items/Capsule.h"
#include "items/FuelRuleRegistry.h"
#include "items/ToolTip.h"
#include "machines/ChemicalReactorFixture.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/ItemProcessorFixture.h"
#include "machines/MUraniumRefinery.h"
#include "machines/NuclearReactorFixture.h"
#include "machines/components/DataCableComponent.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "ui/Builder.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

using energyTest::item;
using playerTest::Message;

namespace {
// Delivers what its players send to them, as a single-player world does, and keeps a copy.
class PanelWorld : public localWorldTest::ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        playerTest::keep(sent, data, size);
        ServerLikeWorld::sendMessageToEntity(id, data, size);
    }

    std::vector<Message> sent;
};

constexpr glm::ivec3 at = energyTest::at;

void registerPanelKinds()
{
    static const bool registered = [] {
        processorTest::registerProcessorKinds();
        nuclearTest::registerNuclearKinds();
        reactorTest::registerReactorKinds();
        kindsOnce::registerBlockOnce(
            std::make_unique<wiringTest::MachineKind<MUraniumRefinery>>("main:testUraniumRefinery"));
        kindsOnce::registerTestItemOnce("main:uraniumDust");
        // Ore that also burns: the pot's tool tip shows both lines.
        fuelRuleRegistry.registerBasicFuel(ItemStack("main:testOre", 1), 50);
        return true;
    }();
    (void)registered;
}

// Every widget of the tree under root that is a W, depth first in child order; the first page of
// a tab list and the current child of a Builder<bool> count as children.
template <typename W> void collect(Widget* widget, std::vector<W*>& found)
{
    if (auto* const match = dynamic_cast<W*>(widget))
        found.push_back(match);
    if (auto* const layout = dynamic_cast<Layout*>(widget)) {
        for (const Layout::Child& child : layout->getChildren())
            collect(child.widget, found);
    } else if (auto* const tabs = dynamic_cast<TabList*>(widget)) {
        collect(tabs->getCurrentPage().content, found);
    } else if (auto* const builder = dynamic_cast<Builder<bool>*>(widget)) {
        collect(builder->getChild(), found);
    }
}

template <typename W> std::vector<W*> all(Widget* root)
{
    std::vector<W*> found;
    collect(root, found);
    return found;
}

std::vector<std::string> texts(Widget* root)
{
    RecordingGuiPainter painter({ 400, 400 });
    root->onResize(root->getMinSize());
    root->draw(painter);
    std::vector<std::string> shown;
    for (const auto& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text)
            shown.push_back(draw.text);
    return shown;
}

// The tool tip a widget shows with the pointer over its middle.
std::vector<ToolTip::Line> hoverLines(Widget& widget)
{
    widget.onResize(widget.getMinSize());
    widget.onMouseMoved(widget.getMinSize() / 2);
    RecordingGuiPainter painter({ 400, 400 });
    widget.draw(painter);
    return painter.getToolTip() ? painter.getToolTip()->getColoredLines() : std::vector<ToolTip::Line> {};
}

std::vector<ToolTip::Line> extraLines(InventoryController& panel, int slot, ItemStack stack)
{
    ToolTip tip;
    panel.getExtraToolTipLines(slot, stack, tip);
    return tip.getColoredLines();
}

class MachinePanels : public energyTest::EnergyMachineFixture {
protected:
    MachinePanels()
    {
        registerPanelKinds();
        controllerRegistry.registerAllControllers();
        installTestFont();
        IWidgetPlatform::install(&platform);
        createWorld();
        openWorld<PanelWorld>();
        loadChunk({ 0, 0, 0 });
        player = panelWorld().addPlayer();
        player->position = glm::dvec3(at) + glm::dvec3(1.0, 0.0, 0.0);
    }
    ~MachinePanels() override
    {
        if (player)
            player->disconnectController();
        IWidgetPlatform::install(nullptr);
    }

    PanelWorld& panelWorld() { return static_cast<PanelWorld&>(*world); }

    // Places the machine at `at` and opens its panel by name; what opening sent is forgotten.
    template <typename C> C& open(const std::string& kind, const std::string& panelName, uint8_t meta = 0)
    {
        world->setBlockAt(at, kind, meta, true);
        player->connectController(panelName, at);
        auto* const panel = dynamic_cast<C*>(player->getController());
        EXPECT_NE(panel, nullptr) << panelName;
        panelWorld().sent.clear();
        return *panel;
    }
    template <typename M> M& machine() { return dynamic_cast<M&>(*world->getMachine(at)); }

    // The command names of the calls sent since the last look, forgotten with them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> names;
        for (const Message& message : panelWorld().sent)
            if (playerTest::typeOf(message) == 6)
                names.push_back(panelTest::commandOf(message).first);
        panelWorld().sent.clear();
        return names;
    }

    // Runs the command on the panel as a received call.
    static void call(Controller& panel, const std::string& name, const std::vector<uint8_t>& arguments)
    {
        panel.dispatch(99, name, arguments.data(), arguments.size());
    }

    TestWidgetPlatform platform;
    std::shared_ptr<Player> player;
};
} // namespace

// A machine that equals the initial mirror sends nothing after connecting, on any tick.
TEST_F(MachinePanels, NothingIsSentWhileTheMachineEqualsTheInitialMirror)
{
    struct Case {
        const char* kind;
        const char* panel;
    };
    const Case cases[] = {
        { "main:testAccumulator", "main:AccumulatorController" },
        { "main:testSteelBarrel", "main:BarrelController" },
        { "main:stonePot", "main:StonePotController" },
        { "main:testGrindingBowl", "main:GrindingBowlController" },
        { "main:testCombustion", "main:CombustionGeneratorController" },
        { "main:testSteam", "main:SteamGeneratorController" },
        { "main:testOilRefinery", "main:OilRefineryController" },
        { "main:testUraniumRefinery", "main:UraniumRefineryController" },
        { "main:testChemicalReactor", "main:ChemicalReactorController" },
        { "main:testMacerator", "main:ItemProcessorController:main:macerator" },
        { "main:testElectricFurnace", "main:ItemProcessorController:main:electricFurnace" },
    };
    for (const Case& c : cases) {
        open<InventoryController>(c.kind, c.panel);
        ASSERT_NE(dynamic_cast<InventoryController*>(player->getController())->getMachine(), nullptr) << c.kind;
        player->getController()->update();
        player->getController()->update();
        EXPECT_EQ(takeCalls(), std::vector<std::string> {}) << c.panel;
        player->disconnectController();
        world->setBlockAt(at, "main:air", 0, true);
    }
}

// One change sends one update; in single player the same controller receives and stores it,
// and an unchanged machine sends nothing more.
TEST_F(MachinePanels, OneChangeSendsOneUpdateThatTheSameControllerStores)
{
    auto& accumulator = open<AccumulatorController>("main:testAccumulator", "main:AccumulatorController");
    machine<MAccumulator>().getComponent<ElectricComponent>().addEnergy(4321);
    accumulator.update();
    accumulator.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:AccumulatorController:updateAccumulatorState" });
    EXPECT_EQ(accumulator.energy, 4321);
    player->disconnectController();

    // A barrel bound to a fluid with nothing in it changes only its name.
    auto& barrel = open<BarrelController>("main:testSteelBarrel", "main:BarrelController");
    machine<MBarrel>().getMaxFluidToAccept(Side::Top, "main:water");
    barrel.update();
    barrel.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:BarrelController:updateBarrelState" });
    EXPECT_EQ(barrel.fluidName, "main:water");
    EXPECT_EQ(barrel.fluidAmount, 0);
    player->disconnectController();

    // An iron pot differs from the initial mirror at once; its bar's maximum becomes 900.
    auto& pot = open<PotController>("main:ironPot", "main:IronPotController");
    EXPECT_EQ(pot.completedProgress, 1800u);
    pot.update();
    pot.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:PotController:updatePotState" });
    EXPECT_TRUE(pot.isIron);
    EXPECT_EQ(pot.completedProgress, 900u);
    std::unique_ptr<Widget> potPanel(pot.getRightPanel());
    const std::vector<std::string> potTexts = texts(potPanel.get());
    EXPECT_NE(std::find(potTexts.begin(), potTexts.end(), "Iron Pot"), potTexts.end());
    potPanel.reset();
    player->disconnectController();

    // The stone pot keeps 1800 and its title.
    auto& stone = open<PotController>("main:stonePot", "main:StonePotController");
    stone.update();
    EXPECT_EQ(stone.completedProgress, 1800u);
    potPanel.reset(stone.getRightPanel());
    const std::vector<std::string> stoneTexts = texts(potPanel.get());
    EXPECT_NE(std::find(stoneTexts.begin(), stoneTexts.end(), "Stone Pot"), stoneTexts.end());
}

// Each panel's push goes out under its exact name once its machine changes.
TEST_F(MachinePanels, EachPushHasItsName)
{
    struct Case {
        const char* kind;
        const char* panel;
        std::function<void(Machine&)> change;
        const char* push;
    };
    const Case cases[] = {
        { "main:testCombustion", "main:CombustionGeneratorController",
            [](Machine& m) { dynamic_cast<MCombustionGenerator&>(m).setSwitch(true); },
            "main:CombustionGeneratorController:updateCombustionGeneratorState" },
        { "main:testSteam", "main:SteamGeneratorController",
            [](Machine& m) {
                dynamic_cast<MSteamGenerator&>(m).setHeater(FuelHeater { 2500, 3, 10 });
            },
            "main:SteamGeneratorController:updateSteamGeneratorState" },
        { "main:testOilRefinery", "main:OilRefineryController",
            [](Machine& m) { dynamic_cast<MOilRefinery&>(m).setSwitch(true); },
            "main:OilRefineryController:updateRefineryState" },
        { "main:testUraniumRefinery", "main:UraniumRefineryController",
            [](Machine& m) { m.getComponent<ElectricComponent>().addEnergy(300); },
            "main:UraniumRefineryController:updateUraniumRefineryState" },
        { "main:testGrindingBowl", "main:GrindingBowlController",
            [](Machine& m) {
                auto& bowl = dynamic_cast<MGrindingBowl&>(m);
                bowl.setStackInSlot(MGrindingBowl::inputSlot, ItemStack(energyTest::grain(), 1));
                bowl.grind();
            },
            "main:GrindingBowlController:updateGrindingProgress" },
    };
    for (const Case& c : cases) {
        auto& panel = open<InventoryController>(c.kind, c.panel);
        c.change(*world->getMachine(at));
        panel.update();
        panel.update();
        // The slot mirror's own pushes aside.
        std::vector<std::string> pushes;
        for (const std::string& name : takeCalls())
            if (name.rfind("main:InventoryController:", 0) != 0)
                pushes.push_back(name);
        EXPECT_EQ(pushes, std::vector<std::string> { c.push }) << c.panel;
        player->disconnectController();
        world->setBlockAt(at, "main:air", 0, true);
    }
    // The steam generator's heat arrives as a count, and shows as the pot symbol's frame only.
    auto& steam = open<SteamGeneratorController>("main:testSteam", "main:SteamGeneratorController");
    machine<MSteamGenerator>().setHeater(FuelHeater { 2500, 3, 10 });
    steam.update();
    EXPECT_EQ(steam.temperature, 2500u);
    EXPECT_EQ(steam.fuelCurrent, 3u);
    EXPECT_EQ(steam.fuelBatch, 10u);
    EXPECT_EQ(PotView::symbolFrame(steam.temperature), 2);
}

// A client's copy stores what the pushes carry; the switch commands act only where a machine is
// bound, and the grinding bowl's grind answers its argument.
TEST_F(MachinePanels, ClientCopiesStorePushesAndCommandsNeedABoundMachine)
{
    playerTest::BlockWorld client;
    client.local = false;
    std::shared_ptr<Player> copy = client.addPlayerCopy(player->getId(), glm::dvec3(0.0));

    auto& generator = open<CombustionGeneratorController>("main:testCombustion", "main:CombustionGeneratorController");
    call(generator, "main:CombustionGeneratorController:setSwitch", serialize(true));
    EXPECT_TRUE(machine<MCombustionGenerator>().isSwitchedOn());
    generator.update();
    player->disconnectController();
    copy->connectController("main:CombustionGeneratorController");
    auto& mirror = dynamic_cast<CombustionGeneratorController&>(*copy->getController());
    call(mirror, "main:CombustionGeneratorController:updateCombustionGeneratorState",
        serialize(true, int32_t { 700 }, int32_t { 12 }));
    EXPECT_TRUE(mirror.switchedOn);
    EXPECT_EQ(mirror.petrolLevel, 700);
    EXPECT_EQ(mirror.storedEnergy, 12);
    // Without a machine the switch does nothing and still answers 0.
    client.sent.clear();
    call(mirror, "main:CombustionGeneratorController:setSwitch", serialize(false));
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(playerTest::typeOf(client.sent[0]), 7u);
    EXPECT_EQ(std::vector<uint8_t>(client.sent[0].end() - 4, client.sent[0].end()), serialize(uint32_t { 0 }));
    copy->disconnectController();

    auto& bowl = open<GrindingBowlController>("main:testGrindingBowl", "main:GrindingBowlController");
    machine<MGrindingBowl>().setStackInSlot(MGrindingBowl::inputSlot, ItemStack(energyTest::grain(), 1));
    for (int i = 0; i < 7; ++i)
        call(bowl, "main:GrindingBowlController:grind", serialize(uint32_t { 0 }));
    bowl.update();
    EXPECT_EQ(bowl.progress, 7u);
    std::unique_ptr<Widget> panel(bowl.getRightPanel());
    const auto bars = all<ProgressIndicator<unsigned int>>(panel.get());
    ASSERT_EQ(bars.size(), 1u);
    const auto lines = hoverLines(*bars[0]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "7/20");
}

// Each panel's gauges and slots with the arguments that show its machine.
TEST_F(MachinePanels, PanelsShowTheirGaugesAndSlotsWithTheirArguments)
{
    struct Case {
        const char* kind;
        const char* panel;
        std::vector<glm::ivec2> batteries;
        std::vector<glm::ivec2> tanks;
        size_t potViews;
        std::vector<int> slots;
    };
    const Case cases[] = {
        { "main:testAccumulator", "main:AccumulatorController", { { 12, 100 } }, {}, 0, { 100, 101 } },
        { "main:testSteelBarrel", "main:BarrelController", {}, { { 10, 101 } }, 0, { 100, 101 } },
        { "main:testCombustion", "main:CombustionGeneratorController", { { 6, 10 } }, { { 10, 21 } }, 0, { 100, 101 } },
        { "main:testSteam", "main:SteamGeneratorController", { { 6, 10 } }, { { 10, 21 } }, 1, { 101, 100, 102 } },
        { "main:stonePot", "main:StonePotController", {}, {}, 1, { 101, 102, 100 } },
        { "main:testOilRefinery", "main:OilRefineryController", { { 6, 10 } }, { { 10, 21 }, { 10, 21 } }, 0,
            { 100, 101, 102 } },
        { "main:testUraniumRefinery", "main:UraniumRefineryController", { { 6, 10 } }, { { 10, 21 } }, 0,
            { 100, 101 } },
        { "main:testMacerator", "main:ItemProcessorController:main:macerator", { { 6, 10 } }, {}, 0,
            { 100, 101, 102, 103, 104, 105, 106 } },
    };
    for (const Case& c : cases) {
        auto& panel = open<InventoryController>(c.kind, c.panel);
        std::unique_ptr<Widget> right(panel.getRightPanel());
        std::vector<glm::ivec2> batteries;
        for (BatteryView* view : all<BatteryView>(right.get()))
            batteries.push_back(view->getMinSize());
        std::vector<glm::ivec2> tanks;
        for (FluidLevelIndicator* view : all<FluidLevelIndicator>(right.get()))
            tanks.push_back(view->getMinSize());
        std::vector<int> slots;
        for (ItemSlot* slot : all<ItemSlot>(right.get()))
            slots.push_back(slot->getSlotNumber());
        EXPECT_EQ(batteries, c.batteries) << c.panel;
        EXPECT_EQ(tanks, c.tanks) << c.panel;
        EXPECT_EQ(all<PotView>(right.get()).size(), c.potViews) << c.panel;
        EXPECT_EQ(slots, c.slots) << c.panel;
        // The heat counts of the pot and the steam generator are never shown as a temperature.
        for (const std::string& text : texts(right.get()))
            EXPECT_EQ(text.find("K"), std::string::npos) << c.panel << ": " << text;
        right.reset();
        player->disconnectController();
    }

    // The crate: sixty slots in six columns of ten.
    auto& crate = open<CrateController>("main:testCrate", "main:CrateController");
    std::unique_ptr<Widget> right(crate.getRightPanel());
    const auto columns = all<Column>(right.get());
    std::vector<std::vector<int>> slotColumns;
    for (Column* column : columns) {
        std::vector<int> numbers;
        for (const Layout::Child& child : column->getChildren())
            if (auto* const slot = dynamic_cast<ItemSlot*>(child.widget))
                numbers.push_back(slot->getSlotNumber());
        if (!numbers.empty())
            slotColumns.push_back(numbers);
    }
    ASSERT_EQ(slotColumns.size(), 6u);
    for (size_t c = 0; c < 6; ++c) {
        ASSERT_EQ(slotColumns[c].size(), 10u);
        EXPECT_EQ(slotColumns[c].front(), 100 + 10 * static_cast<int>(c));
        EXPECT_EQ(slotColumns[c].back(), 109 + 10 * static_cast<int>(c));
    }
    EXPECT_EQ(crate.getBoundStacks().size(), 60u);
}

// The item processors' highlights and tool-tip lines, and the trigger command's checks.
TEST_F(MachinePanels, ItemProcessorsHighlightTellAndSetTheirTriggers)
{
    auto& macerator = open<ItemProcessorController<MMacerator>>(
        "main:testMacerator", "main:ItemProcessorController:main:macerator");
    ItemStack grit("main:testGrit", 3);
    ItemStack speed("main:speedUpgrade", 1);
    ItemStack rock("main:testRock", 1);
    ItemStack none;
    struct Highlight {
        int slot;
        ItemStack* stack;
        glm::vec4 colour;
    };
    const Highlight highlights[] = {
        { 100, &none, Color::inputHighlight },
        { 101, &grit, glm::vec4(0.0f) },
        { 102, &none, Color::rechargeHighlight },
        { 106, &none, Color::upgradeHighlight },
        { 12, &grit, Color::inputHighlight },
        { 12, &speed, Color::upgradeHighlight },
        { 12, &rock, glm::vec4(0.0f) },
        { 12, &none, glm::vec4(0.0f) },
    };
    for (const Highlight& h : highlights)
        EXPECT_EQ(macerator.getSlotHighlight(h.slot, *h.stack), h.colour) << h.slot;

    const std::vector<ToolTip::Line> upgradeLines {
        { Color::positiveStat, "+4 speed" },
        { Color::faded, "+0 efficiency" },
    };
    EXPECT_EQ(extraLines(macerator, 12, speed), upgradeLines);
    EXPECT_EQ(extraLines(macerator, 12, grit),
        (std::vector<ToolTip::Line> { { Color::inputHighlight, "Macerates to 2 main:testGritDust" } }));
    EXPECT_TRUE(extraLines(macerator, 12, none).empty());

    // A trigger past 1 changes nothing; a channel reaches the machine and the mirror, an empty
    // one clears both.
    auto& processor = machine<MMacerator>();
    using Trigger = MItemProcessor::Trigger;
    const std::optional<DataLink::Channel> blue = DataLink::Channel::Blue;
    call(macerator, "main:ItemProcessorController:setTriggerToChannel", serialize(uint8_t { 2 }, blue));
    EXPECT_EQ(macerator.triggerChannels, (MItemProcessor::ChannelTable {}));
    call(macerator, "main:ItemProcessorController:setTriggerToChannel", serialize(Trigger::NotEnoughPower, blue));
    EXPECT_EQ(processor.getTriggerOutputChannel(Trigger::NotEnoughPower), blue);
    EXPECT_EQ(macerator.triggerChannels[1], blue);
    macerator.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> {});
    call(macerator, "main:ItemProcessorController:setTriggerToChannel",
        serialize(Trigger::NotEnoughPower, std::optional<DataLink::Channel> {}));
    EXPECT_EQ(processor.getTriggerOutputChannel(Trigger::NotEnoughPower), std::nullopt);

    // Energy in the machine is pushed once with the table.
    processor.getComponent<ElectricComponent>().addEnergy(5000);
    macerator.update();
    macerator.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:ItemProcessorController:updateProcessorState" });
    EXPECT_EQ(macerator.storedEnergy, 5000);

    // Without a processor the command changes nothing.
    player->disconnectController();
    ItemProcessorController<MMacerator> unbound(*player);
    call(unbound, "main:ItemProcessorController:setTriggerToChannel", serialize(Trigger::InputSlotEmpty, blue));
    EXPECT_EQ(unbound.triggerChannels[0], std::nullopt);
}

// The generators', pots' and refineries' highlights and lines, tested in their orders.
TEST_F(MachinePanels, HighlightsAndLinesFollowTheirOrders)
{
    ItemStack petrol(machineTest::MachineComponentFixture::capsule(), 1);
    ItemStack energyCell(machineTest::MachineComponentFixture::cell(), 1);
    ItemStack none;
    ItemStack ore("main:testOre", 1);
    ItemStack coal("main:testCoal", 1);

    auto& generator = open<CombustionGeneratorController>("main:testCombustion", "main:CombustionGeneratorController");
    capsule().fluid = "main:petrol";
    EXPECT_EQ(generator.getSlotHighlight(12, petrol), CombustionGeneratorController::petrolHighlightColor);
    EXPECT_EQ(generator.getSlotHighlight(101, petrol), Color::rechargeHighlight);
    EXPECT_EQ(generator.getSlotHighlight(100, none), CombustionGeneratorController::petrolHighlightColor);
    EXPECT_EQ(generator.getSlotHighlight(12, energyCell), Color::rechargeHighlight);
    capsule().fluid = "main:water";
    EXPECT_EQ(generator.getSlotHighlight(12, petrol), glm::vec4(0.0f));
    player->disconnectController();

    auto& refinery = open<OilRefineryController>("main:testOilRefinery", "main:OilRefineryController");
    capsule().fluid = "";
    EXPECT_EQ(refinery.getSlotHighlight(12, petrol), OilRefineryController::petrolHighlightColor);
    capsule().fluid = "main:oil";
    EXPECT_EQ(refinery.getSlotHighlight(12, petrol), OilRefineryController::oilHighlightColor);
    EXPECT_EQ(refinery.getSlotHighlight(102, none), Color::rechargeHighlight);
    EXPECT_EQ(refinery.getSlotHighlight(12, none), glm::vec4(0.0f));
    // The switch's on-change is a copy of the command: it still reaches the machine.
    std::unique_ptr<Widget> refineryPanel(refinery.getRightPanel());
    const auto switches = all<Switch>(refineryPanel.get());
    ASSERT_EQ(switches.size(), 1u);
    switches[0]->onResize(switches[0]->getMinSize());
    switches[0]->onMouseMoved({ 2, 2 });
    switches[0]->onMouseUp(1);
    EXPECT_TRUE(machine<MOilRefinery>().isSwitchedOn());
    refineryPanel.reset();
    player->disconnectController();

    auto& uranium = open<UraniumRefineryController>("main:testUraniumRefinery", "main:UraniumRefineryController");
    ItemStack flour(item("main:testFlour"), 1);
    ItemStack dust("main:uraniumDust", 1);
    EXPECT_EQ(uranium.getSlotHighlight(12, flour), glm::vec4(0.0f));
    EXPECT_EQ(uranium.getSlotHighlight(12, dust), Color::inputHighlight);
    EXPECT_EQ(uranium.getSlotHighlight(100, none), Color::inputHighlight);
    EXPECT_EQ(uranium.getSlotHighlight(12, energyCell), Color::rechargeHighlight);
    player->disconnectController();

    // A stack that smelts and burns: the smelting line above the fuel line; fuel wins the tint.
    auto& pot = open<PotController>("main:stonePot", "main:StonePotController");
    EXPECT_EQ(extraLines(pot, 12, ore),
        (std::vector<ToolTip::Line> {
            { Color::inputHighlight, "Smelts to 1 main:testIngot" }, { Color::fuelHighlight, "Fuel: 50" } }));
    EXPECT_EQ(pot.getSlotHighlight(12, ore), Color::fuelHighlight);
    EXPECT_EQ(pot.getSlotHighlight(12, coal), Color::fuelHighlight);
    EXPECT_EQ(pot.getSlotHighlight(100, coal), glm::vec4(0.0f));
    player->disconnectController();

    auto& bowl = open<GrindingBowlController>("main:testGrindingBowl", "main:GrindingBowlController");
    ItemStack grain(energyTest::grain(), 1);
    EXPECT_EQ(extraLines(bowl, 12, grain),
        (std::vector<ToolTip::Line> { { Color::inputHighlight, "Grinds to 1 main:testFlour" } }));
    EXPECT_TRUE(extraLines(bowl, 101, grain).empty());
    EXPECT_EQ(bowl.getSlotHighlight(12, grain), Color::inputHighlight);
}

// A shift click puts each item into the slot of the machine that uses it, or leaves it with the
// player when no slot does: a water capsule into the steam generator's water slot, not its fuel
// slot; an empty capsule where a machine fills it; a battery into a recharge slot. A slot that
// refuses a stack takes none of it even when it already holds some of its kind.
TEST_F(MachinePanels, AShiftClickPutsEachItemWhereItsMachineUsesItOrNowhere)
{
    static Capsule& leadCapsule = kindsOnce::registerItemOnce(
        std::make_unique<Capsule>("main:testLeadCapsule", CapsuleSize::Small, CapsuleTier::Lead, testItemMaterial()));
    const auto capsuleOf = [](const std::string& fluid) {
        ItemStack stack(leadCapsule, 1);
        if (!fluid.empty()) {
            EXPECT_EQ(leadCapsule.pushFluid(stack, fluid, 1000), 1000) << fluid;
        }
        return stack;
    };
    const ItemStack water = capsuleOf("main:water");
    const ItemStack petrol = capsuleOf("main:petrol");
    const ItemStack oil = capsuleOf("main:oil");
    const ItemStack emptyCapsule = capsuleOf("");
    const ItemStack battery(cell(), 1);
    const ItemStack coal("main:testCoal", 3);
    const ItemStack ingots("main:testIngot", 5);
    const ItemStack fan("main:fan1", 1);
    constexpr int nowhere = -1;
    struct Case {
        const char* kind;
        const char* panel;
        const char* item;
        ItemStack stack;
        int slot;
    };
    const Case cases[] = {
        { "main:testSteam", "main:SteamGeneratorController", "water capsule", water, MSteamGenerator::waterSlot },
        { "main:testSteam", "main:SteamGeneratorController", "coal", coal, MSteamGenerator::fuelSlot },
        { "main:testSteam", "main:SteamGeneratorController", "battery", battery, MSteamGenerator::rechargeSlot },
        { "main:testSteam", "main:SteamGeneratorController", "petrol capsule", petrol, nowhere },
        { "main:testSteam", "main:SteamGeneratorController", "empty capsule", emptyCapsule, nowhere },
        { "main:testSteam", "main:SteamGeneratorController", "ingots", ingots, nowhere },
        { "main:testCombustion", "main:CombustionGeneratorController", "petrol capsule", petrol,
            MCombustionGenerator::petrolSlot },
        { "main:testCombustion", "main:CombustionGeneratorController", "battery", battery,
            MCombustionGenerator::rechargeSlot },
        { "main:testCombustion", "main:CombustionGeneratorController", "water capsule", water, nowhere },
        { "main:testCombustion", "main:CombustionGeneratorController", "coal", coal, nowhere },
        { "main:testOilRefinery", "main:OilRefineryController", "oil capsule", oil, MOilRefinery::oilInputSlot },
        { "main:testOilRefinery", "main:OilRefineryController", "empty capsule", emptyCapsule,
            MOilRefinery::petrolOutputSlot },
        { "main:testOilRefinery", "main:OilRefineryController", "petrol capsule", petrol,
            MOilRefinery::petrolOutputSlot },
        { "main:testOilRefinery", "main:OilRefineryController", "battery", battery, MOilRefinery::rechargeSlot },
        { "main:testOilRefinery", "main:OilRefineryController", "water capsule", water, nowhere },
        { "main:testSteelBarrel", "main:BarrelController", "water capsule", water, MBarrel::inputSlot },
        { "main:testSteelBarrel", "main:BarrelController", "empty capsule", emptyCapsule, MBarrel::outputSlot },
        { "main:testSteelBarrel", "main:BarrelController", "battery", battery, nowhere },
        { "main:testReactor", "main:NuclearReactorController", "fan", fan, 0 },
        { "main:testReactor", "main:NuclearReactorController", "battery", battery, MNuclearReactor::rechargeSlotIndex },
        { "main:testReactor", "main:NuclearReactorController", "ingots", ingots, nowhere },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " into " + c.kind);
        auto& panel = open<InventoryController>(c.kind, c.panel);
        auto* const inventory = dynamic_cast<IInventory*>(world->getMachine(at).get());
        ASSERT_NE(inventory, nullptr);
        player->setStackInSlot(12, c.stack);
        call(panel, "main:InventoryController:shiftClick", serialize(uint32_t { 12 }));
        std::vector<int> filled;
        for (int slot = 0; slot < inventory->getNumSlots(); ++slot)
            if (!inventory->getStackInSlot(slot).isEmpty())
                filled.push_back(slot);
        if (c.slot == nowhere) {
            EXPECT_EQ(filled, std::vector<int> {});
            EXPECT_EQ(player->getStackInSlot(12).count, c.stack.count) << "the player keeps it";
        } else {
            EXPECT_EQ(filled, std::vector<int> { c.slot });
            EXPECT_TRUE(player->getStackInSlot(12).isEmpty());
            EXPECT_EQ(inventory->getStackInSlot(c.slot).item, c.stack.item);
        }
        player->disconnectController();
        world->setBlockAt(at, "main:air", 0, true);
    }

    // Ingots lying in the fuel slot (put there before the slots had rules) take no more ingots.
    auto& steam = open<InventoryController>("main:testSteam", "main:SteamGeneratorController");
    machine<MSteamGenerator>().setStackInSlot(MSteamGenerator::fuelSlot, ingots);
    player->setStackInSlot(12, ingots);
    call(steam, "main:InventoryController:shiftClick", serialize(uint32_t { 12 }));
    EXPECT_EQ(machine<MSteamGenerator>().getStackInSlot(MSteamGenerator::fuelSlot).count, ingots.count);
    EXPECT_EQ(player->getStackInSlot(12).count, ingots.count);
}

// The nuclear reactor pushes its whole state every tick; its cells' temperatures answer by cell
// and reach the fission cell's highlight; a list of another length is ignored.
TEST_F(MachinePanels, TheNuclearReactorPushesEveryTickAndAnswersByCell)
{
    auto& panel = open<NuclearReactorController>("main:testReactor", "main:NuclearReactorController");
    auto& reactor = machine<MNuclearReactor>();
    EXPECT_EQ(panel.cellTemperatures, std::vector<int32_t>(64, 300));
    for (int index = 0; index < MNuclearReactor::cellCount; ++index)
        reactor.setCellTemperature(MNuclearReactor::cellOf(index), 1000 + index);
    for (int tick = 0; tick < 3; ++tick)
        panel.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string>(3, "main:NuclearReactor:updateReactorState"));
    struct Case {
        glm::ivec2 cell;
        int32_t kelvin;
    };
    for (const Case c : { Case { { 8, 0 }, 300 }, Case { { 0, 8 }, 300 }, Case { { -1, 3 }, 300 },
             Case { { 3, -1 }, 300 }, Case { { 1, 0 }, 1001 }, Case { { 0, 1 }, 1008 }, Case { { 7, 7 }, 1063 } })
        EXPECT_EQ(panel.getCellTemperature(c.cell), c.kelvin) << c.cell.x << "," << c.cell.y;

    // A fission cell above 4999 K is highlighted as a warning through the panel's temperatures.
    ItemStack cell = ItemStack(item("main:uraniumFissionCell"), 1);
    reactor.setCellTemperature({ 2, 1 }, 5000);
    reactor.setCellTemperature({ 3, 1 }, 4999);
    panel.update();
    EXPECT_EQ(panel.getSlotHighlight(100 + 2 + 8, cell), Color::warning);
    EXPECT_EQ(panel.getSlotHighlight(100 + 3 + 8, cell), glm::vec4(0.0f));
    EXPECT_EQ(panel.getSlotHighlight(12, cell), Color::reactorHighlight);
    EXPECT_EQ(panel.getSlotHighlight(164, cell), Color::rechargeHighlight);

    // A push reaching the side that owns the world changes nothing there. A client's mirror keeps
    // its 64 entries when a list of another length is pushed and stores the other values.
    const std::vector<DataCableComponent::InputRule> rules;
    const std::vector<uint8_t> pushed = serialize(true, int32_t { 77 }, std::vector<int32_t>(63, 9), rules);
    call(panel, "main:NuclearReactor:updateReactorState", pushed);
    EXPECT_EQ(panel.getCellTemperature({ 1, 0 }), 1001);
    EXPECT_NE(panel.energy, 77);
    playerTest::BlockWorld client;
    client.local = false;
    const std::shared_ptr<Player> clientCopy = client.addPlayerCopy(player->getId(), glm::dvec3(0.0));
    NuclearReactorController mirror(*clientCopy);
    mirror.dispatch(1, "main:NuclearReactor:updateReactorState", pushed.data(), pushed.size());
    EXPECT_EQ(mirror.cellTemperatures.size(), 64u);
    EXPECT_EQ(mirror.energy, 77);
    EXPECT_TRUE(mirror.switchedOn);

    call(panel, "main:NuclearReactor:setSwitch", serialize(true));
    EXPECT_TRUE(reactor.isSwitchedOn());

    // The chamber: eight columns of temperature slots, column c holding 100 + 8c to 107 + 8c.
    std::unique_ptr<Widget> chamber(panel.makeReactorChamber());
    const auto cells = all<TemperatureItemSlot>(chamber.get());
    ASSERT_EQ(cells.size(), 64u);
    EXPECT_EQ(cells[1]->getSlotNumber(), 101);
    EXPECT_EQ(cells[8]->getSlotNumber(), 108);
    const auto batteries = all<BatteryView>(chamber.get());
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0]->getMinSize(), glm::ivec2(6, 100));
    chamber.reset();

    // A rule added through the data inputs comes back with the next push.
    call(panel, "main:RemoteDataComponent:addInputRule",
        serialize(DataCableComponent::InputRule { DataLink::Channel::Green, false, "TurnOff" }));
    panel.update();
    ASSERT_EQ(panel.inputRules.size(), 1u);
    EXPECT_EQ(panel.inputRules[0].verb, "TurnOff");

    // Without a reactor the switch does nothing.
    player->disconnectController();
    NuclearReactorController unbound(*player);
    call(unbound, "main:NuclearReactor:setSwitch", serialize(false));
    EXPECT_TRUE(reactor.isSwitchedOn());
}

// The chemical reactor's chamber order, highlights, tool-tip lines and recipe rows.
TEST_F(MachinePanels, TheChemicalReactorShowsItsChamberAndRecipes)
{
    auto& panel = open<ChemicalReactorController>("main:testChemicalReactor", "main:ChemicalReactorController");
    auto& reactor = machine<MChemicalReactor>();
    call(panel, "main:ChemicalReactorController:setSwitch", serialize(true));
    EXPECT_TRUE(reactor.isSwitchedOn());
    panel.update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:ChemicalReactorController:updateReactorState" });
    EXPECT_TRUE(panel.switchedOn);
    EXPECT_EQ(panel.temperature, 300);

    std::unique_ptr<Widget> chamber(panel.makeReactorChamber());
    const auto slots = all<ItemSlot>(chamber.get());
    ASSERT_EQ(slots.size(), 36u);
    EXPECT_EQ(slots[6 * 1 + 2]->getSlotNumber(), 100 + 6 * 1 + 2);
    chamber.reset();

    ItemStack coil(item("main:testCoil"), 1);
    EXPECT_EQ(panel.getSlotHighlight(12, coil), Color::reactorHighlight);
    EXPECT_EQ(panel.getSlotHighlight(100, coil), glm::vec4(0.0f));
    EXPECT_EQ(extraLines(panel, 100, coil), (std::vector<ToolTip::Line> { { Color::reactorHighlight, "Heats" } }));

    // The info text: the minimum temperature, and the fluid only when it is registered.
    MChemicalReactor::Recipe recipe;
    recipe.minTemperature = 500;
    recipe.fluidAmount = 250;
    const std::string minimum = formatTemperature(500);
    EXPECT_EQ(ChemicalReactorController::describeRecipe(recipe, ""), "Min. temp: " + minimum);
    EXPECT_EQ(ChemicalReactorController::describeRecipe(recipe, "Water"), "Min. temp: " + minimum + "\nWater: 250 ml");
    recipe.fluid = "main:noSuchFluid";
    recipe.inputs = { ItemStack(item("main:testCoil"), 1) };
    recipe.output = ItemStack(item("main:testCoil"), 2);
    std::unique_ptr<Widget> row(ChemicalReactorController::makeRecipeRow(&recipe));
    const auto infos = all<Builder<TemperatureScale>>(row.get());
    ASSERT_EQ(infos.size(), 1u);
    const auto lines = hoverLines(*infos[0]->getChild());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Min. temp: " + minimum);
    // One input: input, arrow, output, with no "+".
    EXPECT_EQ(all<StaticItemSlot>(row.get()).size(), 2u);
    EXPECT_TRUE(all<Label>(row.get()).empty());
}

} // namespace quarrytide
