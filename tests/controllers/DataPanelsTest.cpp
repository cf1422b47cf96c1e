// The panels of the logic box, the quartz clock and the substation, each bound to a real machine
// in a world that plays the server, with a client's copy of the panel fed by hand.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/LogicBoxController.h"
#include "controllers/MapController.h"
#include "controllers/PanelSides.h"
#include "controllers/QuartzClockController.h"
#include "controllers/SubstationController.h"
#include "foundation/Color.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/components/ElectricComponent.h"
#include "support/ChildCrash.h"
#include "ui/Button.h"
#include "ui/DataChannelTables.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/MapMenu.h"
#include "ui/MapTools.h"
#include "ui/TabList.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {
using Channel = DataLink::Channel;
const std::string logicCommand = "main:LogicBoxController:";
const std::string clockCommand = "main:QuartzClockController:";
const std::string substationCommand = "main:SubstationController:";
const std::string mapCommand = "main:MapController:";

// The logic box, the clock and the substation in a loaded chunk of a recording world.
class DataMachineSide : public energyTest::EnergyMachineFixture {
protected:
    DataMachineSide()
    {
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MLogicBox>>("main:panelLogicBox"));
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MQuartzClock>>("main:panelQuartzClock"));
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MSubstation>>("main:panelSubstation"));
        createWorld();
        openWorld<panelTest::Recording<localWorldTest::ServerLikeWorld>>();
        loadChunk({ 0, 0, 0 });
    }
};

class DataPanels : public panelTest::PanelSides<DataMachineSide> {
protected:
    template <typename M> M& placeAndJoin(const std::string& kind)
    {
        M& machine = placeMachine<M>(energyTest::at, kind);
        join(glm::dvec3(energyTest::at) + glm::dvec3(0.0, 1.0, 0.0));
        return machine;
    }

    // Shows page index of the panel's tab list, as a click on its tab does.
    static void showPage(Widget& panel, size_t index)
    {
        panelTest::textsOf(panel);
        const std::vector<TabList*> tabs = panelTest::collect<TabList>(&panel);
        ASSERT_EQ(tabs.size(), 1u);
        tabs[0]->onMouseMoved({ TabList::tabPitch * static_cast<int>(index) + 8, 8 });
        tabs[0]->onMouseDown(leftButton);
    }

    // The sizes of the areas filled in the colour (rectangles, and panels, which fill with the
    // white material).
    static std::vector<glm::ivec2> rectSizes(Widget& widget, glm::vec4 colour)
    {
        const glm::ivec2 size = widget.getMinSize();
        RecordingGuiPainter painter(glm::ivec2(800, 600));
        widget.onResize(size);
        widget.draw(painter);
        std::vector<glm::ivec2> sizes;
        for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
            if (draw.colour == colour
                && (draw.kind == RecordingGuiPainter::Kind::Rect || draw.material == &Material::white))
                sizes.push_back(draw.size);
        return sizes;
    }
};
} // namespace

// Each operator shows its label after "="; the inputs it uses are selectors and the others a
// grey 48 x 12 box: NOT the right one only, AND both, "Always on" neither.
TEST_F(DataPanels, TheLogicBoxRowsShowTheInputsTheirOperatorUses)
{
    placeAndJoin<MLogicBox>("main:panelLogicBox");
    const auto [server, mirror] = open<LogicBoxController>("main:LogicBoxController", energyTest::at);
    ASSERT_NE(mirror, nullptr);
    using Operator = MLogicBox::Operator;
    struct Case {
        Operator op;
        const char* label;
        size_t selectors;
        size_t greyBoxes;
    };
    for (const Case& c : { Case { Operator::AlwaysOff, "Always off", 0, 2 },
             Case { Operator::AlwaysOn, "Always on", 0, 2 }, Case { Operator::Copy, "Copy input:", 1, 1 },
             Case { Operator::Not, "NOT", 1, 1 }, Case { Operator::And, "AND", 2, 0 },
             Case { Operator::Or, "OR", 2, 0 }, Case { Operator::Xor, "XOR", 2, 0 } }) {
        mirror->operations[0].logicOperator = c.op;
        std::unique_ptr<Widget> row(mirror->makeChannelRow(0));
        const std::vector<panelTest::Text> texts = panelTest::textsOf(*row, row->getMinSize());
        EXPECT_TRUE(panelTest::shows(texts, c.label)) << c.label;
        EXPECT_TRUE(panelTest::shows(texts, "=")) << c.label;
        EXPECT_EQ(panelTest::collect<DataChannelSelector>(row.get()).size(), c.selectors) << c.label;
        const std::vector<glm::ivec2> grey = rectSizes(*row, Color::disabled);
        EXPECT_EQ(std::count(grey.begin(), grey.end(), glm::ivec2(48, 12)), static_cast<long>(c.greyBoxes)) << c.label;
    }
    // NOT: the grey box is on the left, the selector on the right.
    mirror->operations[0].logicOperator = Operator::Not;
    std::unique_ptr<Widget> row(mirror->makeChannelRow(0));
    row->onResize(row->getMinSize());
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    row->draw(painter);
    const std::vector<DataChannelSelector*> selectors = panelTest::collect<DataChannelSelector>(row.get());
    ASSERT_EQ(selectors.size(), 1u);
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.material == &Material::white && draw.colour == Color::disabled && draw.size == glm::ivec2(48, 12)) {
            EXPECT_LT(draw.pos.x, selectors[0]->getAbsPos().x);
        }
}

// An all-zero box sends nothing on opening; a client's change reaches the box, and no push comes
// back for it; the setters answer 1 without a box and for an index the box refuses.
TEST_F(DataPanels, TheLogicBoxTakesTheClientsChangesWithoutAPushBack)
{
    MLogicBox& box = placeAndJoin<MLogicBox>("main:panelLogicBox");
    const auto [server, mirror] = open<LogicBoxController>("main:LogicBoxController", energyTest::at);
    EXPECT_TRUE(pushed(*server).empty());

    mirror->operations[0].logicOperator = MLogicBox::Operator::And;
    mirror->setOperator(0, MLogicBox::Operator::And);
    mirror->operations[0].rightInput = Channel::Blue;
    mirror->setRightInput(0, Channel::Blue);
    toServer();
    EXPECT_EQ(box.getOperations()[0].logicOperator, MLogicBox::Operator::And);
    EXPECT_EQ(box.getOperations()[0].rightInput, Channel::Blue);
    EXPECT_TRUE(pushed(*server).empty());

    for (const char* setter : { "setLeftInput", "setRightInput" })
        EXPECT_EQ(call(*mirror, logicCommand + setter, uint8_t { 0 }, Channel::Green), 1) << setter;
    EXPECT_EQ(call(*mirror, logicCommand + "setOperator", uint8_t { 0 }, MLogicBox::Operator::Or), 1);
    EXPECT_EQ(call(*server, logicCommand + "setLeftInput", uint8_t { 4 }, Channel::Green), 1);
    EXPECT_EQ(call(*server, logicCommand + "setOperator", uint8_t { 1 }, static_cast<MLogicBox::Operator>(7)), 1);
    EXPECT_EQ(call(*server, logicCommand + "setLeftInput", uint8_t { 1 }, Channel::Green), 0);
    EXPECT_TRUE(box.getOperations()[1] == server->operations[1]);
    EXPECT_EQ(box.getOperations()[1].leftInput, Channel::Green);

    // A change made on the box itself is pushed.
    box.setOperator(2, MLogicBox::Operator::AlwaysOn);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { logicCommand + "updateLogicBoxState" });
    EXPECT_EQ(mirror->operations[2].logicOperator, MLogicBox::Operator::AlwaysOn);
}

// A clock at rest sends nothing; otherwise the energy and each set period arrive on opening.
// The labels, a period above the slider's 60 stored as it is, and the highlights.
TEST_F(DataPanels, TheQuartzClockPushesItsEnergyAndPeriods)
{
    MQuartzClock& clock = placeAndJoin<MQuartzClock>("main:panelQuartzClock");
    {
        const auto [server, mirror] = open<QuartzClockController>("main:QuartzClockController", energyTest::at);
        ASSERT_NE(mirror, nullptr);
        const std::vector<std::string> names = pushed(*server);
        EXPECT_EQ(std::count(names.begin(), names.end(), clockCommand + "updatePeriod"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), clockCommand + "updateEnergy"), 0);
        player->disconnectController();
        toClient();
    }
    ASSERT_TRUE(clock.setPeriod(0, 5));
    ASSERT_TRUE(clock.setPeriod(2, 7));
    clock.getComponent<ElectricComponent>().addEnergy(300);
    const auto [server, mirror] = open<QuartzClockController>("main:QuartzClockController", energyTest::at);
    ASSERT_NE(mirror, nullptr);
    const std::vector<std::string> names = pushed(*server);
    EXPECT_EQ(std::count(names.begin(), names.end(), clockCommand + "updatePeriod"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), clockCommand + "updateEnergy"), 1);
    EXPECT_EQ(mirror->periods, (MQuartzClock::PeriodList { 5, 0, 7, 0 }));
    EXPECT_EQ(mirror->energy, clock.getEnergy());

    std::unique_ptr<Widget> right(mirror->getRightPanel());
    const std::vector<panelTest::Text> texts = panelTest::textsOf(*right, right->getMinSize());
    EXPECT_TRUE(panelTest::shows(texts, "Channels will flip..."));
    EXPECT_TRUE(panelTest::shows(texts, "Every 5 ticks"));
    EXPECT_TRUE(panelTest::shows(texts, "Every 0 ticks"));
    for (const panelTest::Text& text : texts) {
        if (text.text == "0 means always off.") {
            EXPECT_EQ(text.colour, Color::faded);
        }
    }

    EXPECT_EQ(call(*server, clockCommand + "setPeriod", int32_t { 1 }, uint64_t { 600 }), 0);
    EXPECT_EQ(clock.getPeriods()[1], 600u);
    EXPECT_EQ(server->periods[1], 600u);
    EXPECT_EQ(call(*server, clockCommand + "setPeriod", int32_t { 4 }, uint64_t { 9 }), 0);
    EXPECT_EQ(call(*server, clockCommand + "setPeriod", int32_t { -1 }, uint64_t { 9 }), 0);
    EXPECT_EQ(server->periods, (MQuartzClock::PeriodList { 5, 600, 7, 0 }));
    EXPECT_TRUE(pushed(*server).empty());
    // A pushed period for a channel outside the table is ignored.
    EXPECT_EQ(call(*mirror, clockCommand + "updatePeriod", int32_t { 9 }, uint64_t { 3 }), 0);
    EXPECT_EQ(mirror->periods, (MQuartzClock::PeriodList { 5, 0, 7, 0 }));

    ItemStack none;
    ItemStack energyCell(cell(), 1);
    ItemStack other(energyTest::item("main:testCoal"), 1);
    EXPECT_EQ(mirror->getSlotHighlight(100, none), Color::rechargeHighlight);
    EXPECT_EQ(mirror->getSlotHighlight(12, energyCell), Color::rechargeHighlight);
    EXPECT_EQ(mirror->getSlotHighlight(12, other), glm::vec4(0.0f));
    EXPECT_EQ(mirror->getSlotHighlight(13, none), glm::vec4(0.0f));
}

// Opening always pushes the state once; a new substation shows "(Never)" without sliders; a
// condition chosen on the client reaches the substation and comes back; refused conditions
// answer 1.
TEST_F(DataPanels, TheSubstationsConditionsGoThereAndBack)
{
    MSubstation& substation = placeAndJoin<MSubstation>("main:panelSubstation");
    const auto [server, mirror] = open<SubstationController>("main:SubstationController", energyTest::at);
    ASSERT_NE(mirror, nullptr);
    const std::vector<std::string> names = pushed(*server);
    EXPECT_EQ(std::count(names.begin(), names.end(), substationCommand + "updateSubstationState"), 1);

    std::unique_ptr<Widget> right(mirror->getRightPanel());
    showPage(*right, 1);
    std::vector<panelTest::Text> texts = panelTest::textsOf(*right, { 400, 300 });
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const panelTest::Text& text) { return text.text == "(Never)"; }),
        4);
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const panelTest::Text& text) { return text.text == " when "; }),
        4);
    EXPECT_FALSE(
        std::any_of(texts.begin(), texts.end(), [](const panelTest::Text& text) { return text.text.ends_with(" J"); }));

    MSubstation::Condition& red = mirror->conditions[Channel::Red];
    red.op = MSubstation::Operator::Below;
    red.value = 1500;
    texts = panelTest::textsOf(*right, { 400, 300 });
    EXPECT_TRUE(panelTest::shows(texts, "Energy below..."));
    EXPECT_TRUE(panelTest::shows(texts, "1500 J"));
    mirror->setCondition(Channel::Red, red.op, red.value);
    EXPECT_EQ(panelTest::argumentsOf(client.sent, substationCommand + "setCondition"),
        serialize(Channel::Red, MSubstation::Operator::Below, int32_t { 1500 }));
    toServer();
    EXPECT_EQ(substation.getChannelConditions().at(Channel::Red).op, MSubstation::Operator::Below);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { substationCommand + "updateSubstationState" });
    EXPECT_EQ(mirror->conditions[Channel::Red].value, 1500);

    EXPECT_EQ(call(*server, substationCommand + "setCondition", Channel::Green, static_cast<MSubstation::Operator>(3),
                  int32_t { 9 }),
        1);
    EXPECT_EQ(call(*server, substationCommand + "setCondition", static_cast<Channel>(4), MSubstation::Operator::Above,
                  int32_t { 9 }),
        1);
    EXPECT_EQ(
        call(*mirror, substationCommand + "setCondition", Channel::Green, MSubstation::Operator::Above, int32_t { 9 }),
        1);
    EXPECT_EQ(substation.getChannelConditions().count(Channel::Green), 0u);
    EXPECT_TRUE(pushed(*server).empty());

    // A pushed map lacking blue resets blue to the default; an entry past channel 3 is left out.
    mirror->conditions[Channel::Blue] = { MSubstation::Operator::Above, 7 };
    MSubstation::ConditionMap received { { Channel::Red, { MSubstation::Operator::Below, 5 } },
        { static_cast<Channel>(9), { MSubstation::Operator::Above, 1 } } };
    EXPECT_EQ(call(*mirror, substationCommand + "updateSubstationState", int32_t { 10 }, received), 0);
    EXPECT_EQ(mirror->conditions[Channel::Blue].op, MSubstation::Operator::Never);
    EXPECT_EQ(mirror->conditions[Channel::Blue].value, 0);
    EXPECT_EQ(mirror->conditions[Channel::Red].value, 5);
    EXPECT_EQ(mirror->conditions.count(static_cast<Channel>(9)), 0u);
    EXPECT_EQ(mirror->energy, 10);
}

// The statistics page: power in, out and the net, negative in the negative colour; the battery
// page's gauge.
TEST_F(DataPanels, TheSubstationsStatisticsAndBattery)
{
    placeAndJoin<MSubstation>("main:panelSubstation");
    const auto [server, mirror] = open<SubstationController>("main:SubstationController", energyTest::at);
    std::unique_ptr<Widget> right(mirror->getRightPanel());
    const std::vector<BatteryView*> batteries = panelTest::collect<BatteryView>(right.get());
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0]->getMinSize(), glm::ivec2(48, 100));
    showPage(*right, 2);
    struct Case {
        MSubstation::Stats stats;
        const char* net;
        glm::vec4 colour;
    };
    for (const Case& c :
        { Case { { 50, 80 }, "-30 J/t", Color::negativeStat }, Case { { 80, 80 }, "0 J/t", Color::positiveStat } }) {
        EXPECT_EQ(call(*mirror, substationCommand + "updateStats", c.stats), 0);
        const std::vector<panelTest::Text> texts = panelTest::textsOf(*right, { 400, 300 });
        EXPECT_TRUE(panelTest::shows(texts, formatString("$+ J/t", c.stats.powerIn)));
        EXPECT_TRUE(panelTest::shows(texts, formatString("$+ J/t", c.stats.powerOut)));
        ASSERT_TRUE(panelTest::shows(texts, c.net));
        for (const panelTest::Text& text : texts) {
            if (text.text == c.net) {
                EXPECT_EQ(text.colour, c.colour);
            }
        }
    }
}

// The map: "Loading map..." on a client until the level arrives, sent once; at level 2 a placed
// pin reaches the client with the next update, a client's hidden pin is not pushed back, and a
// delete past the list answers 1.
TEST_F(DataPanels, TheMapSendsItsLevelOnceAndThePinsAtLevelTwo)
{
    join(glm::dvec3(energyTest::at));
    const auto [server, mirror] = open<MapController>("main:MapController", uint8_t { 2 });
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(server->getMapLevel(), IEquipment::MapLevel::Paper);
    EXPECT_EQ(mirror->getMapLevel(), IEquipment::MapLevel::None);
    std::unique_ptr<Widget> panel(mirror->getWidget());
    EXPECT_TRUE(panelTest::shows(panelTest::textsOf(*panel), "Loading map..."));
    EXPECT_EQ(pushed(*server), std::vector<std::string> { mapCommand + "initMap" });
    EXPECT_EQ(mirror->getMapLevel(), IEquipment::MapLevel::Paper);
    EXPECT_TRUE(pushed(*server).empty());

    EXPECT_EQ(call(*server, mapCommand + "placePin", std::string("home"), glm::ivec2(10, -4)), 0);
    ASSERT_EQ(player->mapPins.size(), 1u);
    EXPECT_EQ(player->mapPins[0], (Player::MapPin { "home", { 10, -4 }, true, {} }));
    EXPECT_EQ(pushed(*server), std::vector<std::string> { mapCommand + "updateMapPins" });
    ASSERT_EQ(mirror->pins.size(), 1u);
    EXPECT_EQ(mirror->pins[0], player->mapPins[0]);

    mirror->pins[0].visible = false;
    mirror->setPinSwitch(0, false);
    toServer();
    EXPECT_FALSE(player->mapPins[0].visible);
    EXPECT_TRUE(pushed(*server).empty());

    EXPECT_EQ(call(*server, mapCommand + "deletePin", uint32_t { 1 }), 1);
    EXPECT_EQ(call(*server, mapCommand + "setPinSwitch", uint32_t { 1 }, true), 1);
    EXPECT_EQ(player->mapPins.size(), 1u);
    EXPECT_EQ(call(*server, mapCommand + "deletePin", uint32_t { 0 }), 0);
    EXPECT_TRUE(player->mapPins.empty());

    // A peer's pin name keeps no control character: not in the pin, the player's file or the
    // client's map.
    EXPECT_EQ(call(*server, mapCommand + "placePin", std::string("a\nb\x1b[31m\x7f", 9), glm::ivec2(1, 2)), 0);
    ASSERT_EQ(player->mapPins.size(), 1u);
    EXPECT_EQ(player->mapPins[0].name, "a b [31m ");
    pushed(*server);
    ASSERT_EQ(mirror->pins.size(), 1u);
    EXPECT_EQ(mirror->pins[0].name, "a b [31m ");
    EXPECT_FALSE(server->isBusy());
}

// A level-1 map never sends pins and places none; a player keeps at most 64 pins with names of at
// most 32 bytes; a client's copy edits no pins.
TEST_F(DataPanels, PinsChangeOnlyWithAPinMapAndWithinTheirLimits)
{
    join(glm::dvec3(energyTest::at));
    {
        const auto [server, mirror] = open<MapController>("main:MapController", uint8_t { 1 });
        player->mapPins.push_back({ "camp", { 1, 2 }, true, {} });
        EXPECT_EQ(pushed(*server), std::vector<std::string> { mapCommand + "initMap" });
        EXPECT_TRUE(pushed(*server).empty());
        EXPECT_TRUE(mirror->pins.empty());
        EXPECT_EQ(call(*server, mapCommand + "placePin", std::string("home"), glm::ivec2(0, 0)), 1);
        EXPECT_EQ(call(*server, mapCommand + "deletePin", uint32_t { 0 }), 1);
        EXPECT_EQ(player->mapPins.size(), 1u);
        player->disconnectController();
        toClient();
    }
    const auto [server, mirror] = open<MapController>("main:MapController", uint8_t { 3 });
    EXPECT_EQ(call(*server, mapCommand + "placePin", std::string(33, 'n'), glm::ivec2(0, 0)), 1);
    EXPECT_EQ(call(*server, mapCommand + "placePin", std::string(32, 'n'), glm::ivec2(0, 0)), 0);
    while (player->mapPins.size() < MapController::maxPins)
        ASSERT_EQ(call(*server, mapCommand + "placePin", std::string("pin"), glm::ivec2(0, 0)), 0);
    EXPECT_EQ(call(*server, mapCommand + "placePin", std::string("one more"), glm::ivec2(0, 0)), 1);
    EXPECT_EQ(player->mapPins.size(), MapController::maxPins);
    // A client's copy changes no pins of its player.
    EXPECT_EQ(call(*mirror, mapCommand + "placePin", std::string("home"), glm::ivec2(0, 0)), 1);
    EXPECT_TRUE(clientCopy->mapPins.empty());
}

// Once the level is known the panel is the map menu at that level, over the in-game view: a
// carved map offers panning only, a paper map also pins, whose delete button sends the panel's
// command; the back button asks the view to close the panel.
TEST_F(DataPanels, TheMapPanelShowsTheMapMenuAtItsLevel)
{
    join(glm::dvec3(energyTest::at));
    const auto shown
        = std::make_shared<WorldDisplay>(std::shared_ptr<World>(std::shared_ptr<World>(), &client), clientCopy);
    Display::navStack.push(shown);
    const auto menuOf = [](Widget& panel) {
        panel.getMinSize();
        return dynamic_cast<MapMenu*>(dynamic_cast<Builder<IEquipment::MapLevel>&>(panel).getChild());
    };
    struct Case {
        uint8_t level;
        size_t tools;
        size_t tabs;
    };
    for (const Case& c : { Case { 1, 1, 1 }, Case { 2, 2, 2 }, Case { 3, 2, 2 } }) {
        const auto [server, mirror] = open<MapController>("main:MapController", c.level);
        std::unique_ptr<Widget> panel(mirror->getWidget());
        EXPECT_EQ(menuOf(*panel), nullptr) << "loading";
        pushed(*server);
        MapMenu* const menu = menuOf(*panel);
        ASSERT_NE(menu, nullptr) << int { c.level };
        EXPECT_EQ(panelTest::collect<IconToggle<MapTool*>>(menu).size(), c.tools);
        const std::vector<TabList*> tabs = panelTest::collect<TabList>(menu);
        ASSERT_EQ(tabs.size(), 1u);
        EXPECT_EQ(tabs[0]->getPages().size(), c.tabs);
        EXPECT_EQ(&tabs[0]->getPages()[0]->icon, &MapMenu::getLevelIcon(static_cast<IEquipment::MapLevel>(c.level)));
        if (c.level == 2) {
            EXPECT_EQ(call(*server, mapCommand + "placePin", std::string("home"), glm::ivec2(10, -4)), 0);
            pushed(*server);
            ASSERT_EQ(mirror->pins.size(), 1u);
            Widget* const pinList = tabs[0]->getPages()[1]->content;
            pinList->onResize({ 200, 300 });
            const std::vector<Button*> trash = panelTest::collect<Button>(pinList);
            ASSERT_EQ(trash.size(), 1u);
            panelTest::clickAt(*trash[0], { 2, 2 });
            toServer();
            EXPECT_TRUE(player->mapPins.empty());
            menu->onResize({ 400, 300 });
            panelTest::clickAt(*panelTest::collect<Button>(menu).front(), { 2, 2 });
            EXPECT_TRUE(shown->closeOverlayRequested);
        }
        panel.reset();
        player->disconnectController();
        toClient();
    }
    Display::navStack.pop();
}

// Built without the in-game view as the current screen, the map stops the program.
TEST_F(DataPanels, TheMapNeedsTheInGameView)
{
    join(glm::dvec3(energyTest::at));
    const ChildCrash crashed = runInChildExpectingCrash([&] {
        MapController map(*player);
        map.mapLevel = IEquipment::MapLevel::Paper;
        std::unique_ptr<Widget> panel(map.getWidget());
        panel->getMinSize();
    });
    EXPECT_TRUE(crashed.aborted);
    EXPECT_NE(crashed.log.find("Failed to get the WorldDisplay in MapController::getWidget()"), std::string::npos);
}

} // namespace quarrytide
