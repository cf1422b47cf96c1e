// The panels of the belt junction, the item extractor, the pump, the mining rig and the
// engineering table, each bound to a real machine in a world that plays the server, with a
// client's copy of the panel fed by hand with what the server side sent.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "controllers/BeltJunctionController.h"
#include "controllers/EngineeringTableController.h"
#include "controllers/ItemExtractorController.h"
#include "controllers/MiningRigController.h"
#include "controllers/PanelSides.h"
#include "controllers/PumpController.h"
#include "foundation/Color.h"
#include "items/ItemRecipeRegistry.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/ItemProcessorFixture.h"
#include "machines/LogisticsWorldFixture.h"
#include "machines/components/ElectricComponent.h"
#include "ui/ItemSlots.h"
#include "ui/Label.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

using namespace panelTest;
using namespace logisticsTest;

namespace {
using OutputBelt = MBeltJunction::OutputBelt;
constexpr glm::ivec3 junctionPos { 6, 6, 1 };
constexpr glm::ivec3 extractorPos { 8, 8, 8 };
constexpr glm::ivec3 sourcePos { 7, 8, 8 };
const std::string junctionCommand = "main:BeltJunctionController:";
const std::string extractorCommand = "main:ItemExtractorController:";
const std::string pumpCommand = "main:PumpController:";
const std::string tableCommand = "main:EngineeringTableController:";

// Icons that the tests find panels' buttons and tabs by; the catalogue leaves them without size
// where no assets are loaded.
void sizeIcons()
{
    for (Material* icon :
        { &Material::create, &Material::moveUp, &Material::moveDown, &Material::trash, &Material::outputBeltNeg,
            &Material::outputBeltPos, &Material::outputBeltDefault, &Material::statsIcon, &Material::filterIcon,
            &Material::dataInputs, &Material::dataOutputs, &Material::recipeBookIcon, &Material::engineeringTableIcon })
        if (icon->width() == 0)
            icon->setSize(8, 8);
}

// The belt machines in a local world of the logistics tests' kinds.
class LogisticsSide : public beltTest::BeltWorldFixture {
protected:
    LogisticsSide()
        : BeltWorldFixture(
            (logisticsTest::registerLogisticsKinds(), std::type_identity<Recording<logisticsTest::LogisticsWorld>> {}))
    {
    }
};

class LogisticsPanels : public PanelSides<LogisticsSide> {
protected:
    void SetUp() override
    {
        PanelSides::SetUp();
        sizeIcons();
    }

    MBeltJunction& placeJunction()
    {
        place(junctionPos, "main:testJunction", static_cast<uint8_t>(Side::West.value));
        join(glm::dvec3(junctionPos) + glm::dvec3(1.0, 0.0, 0.0));
        return machineAt<MBeltJunction>(junctionPos);
    }
    // An extractor sending items East over five conveyors, nothing behind it yet.
    MItemExtractor& placeExtractor()
    {
        for (int block = 1; block <= 5; ++block)
            place(extractorPos + glm::ivec3(block, 0, 0), "main:testConveyor", static_cast<uint8_t>(Side::East.value));
        place(extractorPos, "main:testExtractor", static_cast<uint8_t>(Side::East.value));
        join(glm::dvec3(extractorPos) + glm::dvec3(0.0, 1.0, 0.0));
        return machineAt<MItemExtractor>(extractorPos);
    }
    static ItemStack pebbles(int count) { return ItemStack(pebble(), count); }
    static ItemStack stoneBlocks(int count)
    {
        return blockRegistry.getBlockByName("main:testStone")->toItemStack(count);
    }

    // Offers one item through the junction's input face; the face it left through.
    std::optional<Side> route(MBeltJunction& junction, ItemStack item)
    {
        junction.onItemStackEntering(junction.getInputSide(), item);
        std::optional<Side> left;
        for (const Side side : { Side::West, Side::East, Side::South, Side::North }) {
            Belt& belt = *junction.getComponent<BeltComponent>().getOutputBelt(side);
            if (belt.hasItems())
                left = side;
            belt.items.clear();
        }
        return left;
    }
};

// Three grit, a dust and a rock make an ingot: a recipe of three inputs.
uint32_t ingotRecipe()
{
    static const uint32_t id
        = itemRecipeRegistry
              .registerRecipe(ItemRecipe::Level::EngineeringTable, ItemStack("main:testGritIngot", 1),
                  ItemStack("main:testGrit", 3), ItemStack("main:testGritDust", 1), ItemStack("main:testRock", 1))
              ->identity.id;
    return id;
}

// The pump, the mining rig and the engineering table in a loaded chunk of a recording world.
class EnergySide : public energyTest::EnergyMachineFixture {
protected:
    EnergySide()
    {
        processorTest::registerProcessorKinds();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MMiningRig>>("main:panelMiningRig"));
        ingotRecipe();
        createWorld();
        openWorld<Recording<localWorldTest::ServerLikeWorld>>();
        loadChunk({ 0, 0, 0 });
    }
};

class EnergyPanels : public PanelSides<EnergySide> {
protected:
    void SetUp() override
    {
        PanelSides::SetUp();
        sizeIcons();
    }

    // A pump between a water source and a sink, each at the end of three pipes (meta 2: input
    // West, output East).
    MPump& placePumpLine()
    {
        auto& source = placeFluid({ 4, 8, 8 });
        sink = &placeFluid({ 12, 8, 8 });
        for (const Side side : Side::all)
            source.fluid().setDefaultFluidOnSide(side, "main:water");
        source.fluid().addFluid("main:water", 5000);
        auto& pump = placeMachine<MPump>(energyTest::at, "main:testPump", 2);
        layCable(line({ 5, 8, 8 }, { 1, 0, 0 }, 3), "main:fluidPipe");
        layCable(line({ 9, 8, 8 }, { 1, 0, 0 }, 3), "main:fluidPipe");
        tick();
        join(glm::dvec3(energyTest::at) + glm::dvec3(0.0, 1.0, 0.0));
        return pump;
    }

    MEngineeringTable& placeTable()
    {
        auto& table = placeMachine<MEngineeringTable>(energyTest::at, "main:testEngineeringTable");
        join(glm::dvec3(energyTest::at) + glm::dvec3(0.0, 1.0, 0.0));
        return table;
    }

    wiringTest::FluidMachine* sink = nullptr;
};
} // namespace

// The junction's rule list: the count in faded text, new rules as the junction makes them, the
// add button off at 32, the move buttons off at the ends and sending the pair to swap, rows in
// alternating colours.
TEST_F(LogisticsPanels, TheJunctionsRuleListFollowsTheJunctionAndItsButtonsTheEnds)
{
    MBeltJunction& junction = placeJunction();
    const auto [server, mirror] = open<BeltJunctionController>("main:BeltJunctionController", junctionPos);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(server->junction.get(), &junction);
    EXPECT_EQ(mirror->junction, nullptr);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { junctionCommand + "updateJunctionState" });
    EXPECT_TRUE(pushed(*server).empty());

    std::unique_ptr<Widget> panel(mirror->getWidget());
    std::vector<Text> texts = textsOf(*panel);
    ASSERT_TRUE(shows(texts, "0/32"));
    for (const Text& text : texts) {
        if (text.text == "0/32") {
            EXPECT_EQ(text.colour, Color::faded);
        }
    }

    // The add button asks the junction, whose new rule comes back with the next push.
    clickAt(*panel, whereDrawn(*panel, Material::create).at(0));
    EXPECT_EQ(callNames(client.sent), std::vector<std::string> { junctionCommand + "addRule" });
    toServer();
    EXPECT_EQ(junction.getRules().size(), 1u);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { junctionCommand + "updateJunctionState" });
    texts = textsOf(*panel);
    EXPECT_TRUE(shows(texts, "1/32"));
    for (const char* label : { "WHEN", "EVERY", "GOES TO" })
        EXPECT_TRUE(shows(texts, label)) << label;
    ASSERT_EQ(mirror->rules.size(), 1u);
    EXPECT_EQ(mirror->rules[0].controlChannel, std::nullopt);
    EXPECT_EQ(mirror->rules[0].interval, 1u);
    EXPECT_TRUE(mirror->rules[0].refStack.isEmpty());
    EXPECT_EQ(mirror->rules[0].outputBelt, OutputBelt::Default);
    // Straight on is the selected toggle.
    const glm::ivec2 straight = whereDrawn(*panel, Material::outputBeltDefault).at(0);
    const std::vector<glm::vec4> underStraight = coloursAt(*panel, straight);
    EXPECT_NE(std::find(underStraight.begin(), underStraight.end(), Color::selection), underStraight.end());
    // A single rule can move neither way.
    for (const Material* move : { &Material::moveUp, &Material::moveDown }) {
        const std::vector<glm::vec4> under = coloursAt(*panel, whereDrawn(*panel, *move).at(0));
        EXPECT_NE(std::find(under.begin(), under.end(), Color::disabled), under.end());
    }

    // Four rules: rows in alternating colours, the first can not move up nor the last down, and
    // rule 2 moves up as swapRules(2, 1) and down as swapRules(3, 2).
    for (int rule = 1; rule < 4; ++rule)
        junction.addRule();
    pushed(*server);
    ASSERT_EQ(mirror->rules.size(), 4u);
    for (size_t index = 0; index < 4; ++index) {
        std::unique_ptr<Widget> editor(mirror->makeRuleEditor(index));
        const glm::ivec2 size = editor->getMinSize();
        EXPECT_EQ(rectsOf(*editor, { Color::tableRowEven, Color::tableRowOdd }, size).at(0),
            index % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd);
        const glm::ivec2 up = whereDrawn(*editor, Material::moveUp, size).at(0);
        const glm::ivec2 down = whereDrawn(*editor, Material::moveDown, size).at(0);
        const auto disabled = [&](glm::ivec2 at) {
            const std::vector<glm::vec4> under = coloursAt(*editor, at, size);
            return std::find(under.begin(), under.end(), Color::disabled) != under.end();
        };
        EXPECT_EQ(disabled(up), index == 0) << index;
        EXPECT_EQ(disabled(down), index == 3) << index;
        if (index != 2)
            continue;
        client.sent.clear();
        clickAt(*editor, up);
        EXPECT_EQ(argumentsOf(client.sent, junctionCommand + "swapRules"), serialize(uint32_t { 2 }, uint32_t { 1 }));
        client.sent.clear();
        clickAt(*editor, down);
        EXPECT_EQ(argumentsOf(client.sent, junctionCommand + "swapRules"), serialize(uint32_t { 3 }, uint32_t { 2 }));
        client.sent.clear();
    }

    while (junction.getRules().size() < MBeltJunction::maxRules)
        junction.addRule();
    pushed(*server);
    EXPECT_TRUE(shows(textsOf(*panel), "32/32"));
    const glm::ivec2 add = whereDrawn(*panel, Material::create).at(0);
    const std::vector<glm::vec4> underAdd = coloursAt(*panel, add);
    EXPECT_NE(std::find(underAdd.begin(), underAdd.end(), Color::disabled), underAdd.end());
    clickAt(*panel, add);
    EXPECT_TRUE(client.sent.empty());
}

// The interval spin box stays within 1 and 8 and sends the rule's index with the new interval;
// the junction itself refuses an interval of 0 from a peer.
TEST_F(LogisticsPanels, TheIntervalStaysWithinOneAndEight)
{
    MBeltJunction& junction = placeJunction();
    junction.addRule();
    junction.addRule();
    const auto [server, mirror] = open<BeltJunctionController>("main:BeltJunctionController", junctionPos);
    pushed(*server);
    std::unique_ptr<Widget> panel(mirror->getWidget());
    textsOf(*panel);
    const std::vector<SpinBox<unsigned int>*> spins = collect<SpinBox<unsigned int>>(panel.get());
    ASSERT_EQ(spins.size(), 2u);
    struct Case {
        uint32_t before;
        glm::ivec2 press;
        uint32_t after;
        bool sent;
    };
    for (const Case& c : { Case { 1, { 2, 2 }, 1, false }, Case { 8, { 38, 2 }, 8, false },
             Case { 3, { 38, 2 }, 4, true }, Case { 3, { 2, 2 }, 2, true } }) {
        mirror->rules[1].interval = c.before;
        client.sent.clear();
        spins[1]->onResize({ 40, 8 });
        spins[1]->onMouseMoved(c.press);
        spins[1]->onMouseDown(leftButton);
        EXPECT_EQ(mirror->rules[1].interval, c.after) << c.before;
        EXPECT_EQ(argumentsOf(client.sent, junctionCommand + "setRuleInterval"),
            c.sent ? serialize(uint32_t { 1 }, c.after) : std::vector<uint8_t> {})
            << c.before;
    }
    EXPECT_EQ(call(*server, junctionCommand + "setRuleInterval", uint32_t { 0 }, uint32_t { 0 }), 0);
    EXPECT_EQ(junction.getRules()[0].interval, 1u);
    EXPECT_EQ(call(*mirror, junctionCommand + "addRule", uint32_t { 0 }), 0);
}

// A rule sending stone to Neg routes it there; only the statistics counter moves, so the next
// push carries the same rules (the client keeps its list) and the new counts, shown in red,
// green and blue on the statistics page.
TEST_F(LogisticsPanels, RoutingMovesOnlyTheStatisticsAndTheStatsPageShowsTheCounts)
{
    MBeltJunction& junction = placeJunction();
    const auto [server, mirror] = open<BeltJunctionController>("main:BeltJunctionController", junctionPos);
    mirror->addRule(0);
    toServer();
    pushed(*server);
    mirror->rules[0].refStack = stoneBlocks(1);
    mirror->setRuleRefStack(0, mirror->rules[0].refStack);
    mirror->rules[0].outputBelt = OutputBelt::Neg;
    mirror->setRuleOutputBelt(0, OutputBelt::Neg);
    toServer();
    pushed(*server);
    EXPECT_EQ(route(junction, stoneBlocks(1)), junction.getOutputSideFor(OutputBelt::Neg));
    EXPECT_EQ(route(junction, pebbles(1)), junction.getOutputSideFor(OutputBelt::Default));

    const MBeltJunction::Rule* const rulesBefore = mirror->rules.data();
    const int ruleCounter = mirror->ruleUpdateCounter;
    outbox().clear();
    server->update();
    const std::vector<uint8_t> state = argumentsOf(outbox(), junctionCommand + "updateJunctionState");
    EXPECT_EQ(state,
        serialize(junction.getRuleUpdateCounter(), junction.getRules(), junction.getStatUpdateCounter(),
            junction.getStats()));
    toClient();
    EXPECT_EQ(mirror->rules.data(), rulesBefore);
    EXPECT_EQ(mirror->ruleUpdateCounter, ruleCounter);
    ASSERT_EQ(mirror->stats.items.size(), 2u);
    EXPECT_EQ(mirror->stats.total, 2u);

    std::unique_ptr<Widget> panel(mirror->getWidget());
    clickAt(*panel, whereDrawn(*panel, Material::statsIcon).at(0));
    const std::vector<Text> texts = textsOf(*panel);
    EXPECT_TRUE(shows(texts, "Total items processed: 2"));
    std::vector<std::pair<std::string, glm::vec4>> counts;
    const glm::vec4 red { 1, 0, 0, 1 }, green { 0, 1, 0, 1 }, blue { 0, 0, 1, 1 };
    for (const Text& text : texts) {
        if (text.colour == red || text.colour == green || text.colour == blue)
            counts.emplace_back(text.text, text.colour);
    }
    EXPECT_EQ(counts,
        (std::vector<std::pair<std::string, glm::vec4>> {
            { "1", red }, { "0", green }, { "0", blue }, { "0", red }, { "0", green }, { "1", blue } }));
    EXPECT_EQ(rectsOf(*panel, { Color::tableRowEven, Color::tableRowOdd }),
        (std::vector<glm::vec4> { Color::tableRowEven, Color::tableRowOdd }));
}

// The mode row waits with "..." until the extractor has asked its source; a machine without
// modes of its own offers "Any slot". A second list and an empty one change nothing.
TEST_F(LogisticsPanels, TheExtractorsModesArriveOnceAndAnEmptyListKeepsTheWait)
{
    MItemExtractor& extractor = placeExtractor();
    const auto [server, mirror] = open<ItemExtractorController>("main:ItemExtractorController", extractorPos);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { extractorCommand + "updateExtractorState" });
    std::unique_ptr<Widget> panel(mirror->getWidget());
    EXPECT_TRUE(shows(textsOf(*panel), "..."));
    // An empty list from a peer leaves the wait in place of a drop-down without options.
    EXPECT_EQ(
        call(*mirror, extractorCommand + "onModeSpecsLoaded", std::vector<IBeltMachine::ExtractionModeSpec> {}), 0);
    EXPECT_TRUE(shows(textsOf(*panel), "..."));

    place(sourcePos, "main:testBranching", 0);
    extractor.updateAll();
    EXPECT_EQ(pushed(*server), std::vector<std::string> { extractorCommand + "onModeSpecsLoaded" });
    EXPECT_TRUE(pushed(*server).empty());
    std::vector<Text> texts = textsOf(*panel);
    EXPECT_FALSE(shows(texts, "..."));
    EXPECT_TRUE(shows(texts, "Any slot"));
    EXPECT_EQ(call(*mirror, extractorCommand + "onModeSpecsLoaded",
                  std::vector<IBeltMachine::ExtractionModeSpec> { { 5, "Other" } }),
        0);
    ASSERT_EQ(mirror->modeOptions.size(), 1u);
    EXPECT_EQ(mirror->modeOptions[0].label, "Any slot");
    EXPECT_EQ(mirror->modeSpecs->size(), 1u);

    // The mode code: 1 without an extractor, else the extractor takes any code.
    EXPECT_EQ(call(*mirror, extractorCommand + "setModeCode", uint32_t { 4 }), 1);
    EXPECT_EQ(call(*server, extractorCommand + "setModeCode", uint32_t { 4 }), 0);
    EXPECT_EQ(extractor.getModeCode(), 4u);
}

// The filter types' labels, and a filter added on the client reaching it with the next state.
TEST_F(LogisticsPanels, TheExtractorsFilterListComesBackWithTheFullState)
{
    MItemExtractor& extractor = placeExtractor();
    const auto [server, mirror] = open<ItemExtractorController>("main:ItemExtractorController", extractorPos);
    pushed(*server);
    std::unique_ptr<Widget> panel(mirror->getWidget());
    using FilterType = MItemExtractor::FilterType;
    for (const auto& [type, label] : { std::pair { FilterType::All, "Extract all items" },
             std::pair { FilterType::Only, "Extract only these items:" },
             std::pair { FilterType::Except, "Extract all items except:" } }) {
        mirror->filterType = type;
        EXPECT_TRUE(shows(textsOf(*panel), label)) << label;
    }
    mirror->setFilterType(FilterType::Only);
    mirror->addItemFilter(pebbles(1));
    toServer();
    EXPECT_EQ(extractor.getFilterType(), FilterType::Only);
    ASSERT_EQ(extractor.getFilterItemStacks().size(), 1u);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { extractorCommand + "updateExtractorState" });
    ASSERT_EQ(mirror->filterStacks.size(), 1u);
    EXPECT_EQ(mirror->filterStacks[0].item, &pebble());
    EXPECT_EQ(mirror->filterType, FilterType::Only);
    EXPECT_EQ(mirror->filterUpdateCounter, static_cast<int>(extractor.getFilterUpdateCounter()));
    // A stale index removes nothing.
    EXPECT_EQ(call(*server, extractorCommand + "removeItemFilter", uint32_t { 7 }), 0);
    EXPECT_EQ(extractor.getFilterItemStacks().size(), 1u);
}

// The pump's commands answer 1 without a pump and 2 for a rate or fluid it refuses, which change
// nothing; pumping by hand runs one step on a switched-off pump and answers the value sent.
TEST_F(EnergyPanels, ThePumpsCommandsAnswerByTheirChecks)
{
    MPump& pump = placePumpLine();
    const auto [server, mirror] = open<PumpController>("main:PumpController", energyTest::at);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(call(*mirror, pumpCommand + "setSwitch", true), 1);
    EXPECT_EQ(call(*mirror, pumpCommand + "setPumpRate", uint32_t { 5 }), 1);
    EXPECT_EQ(call(*mirror, pumpCommand + "setFluidFilter", std::optional<std::string>("main:water")), 1);

    struct RateCase {
        uint32_t rate;
        int64_t answer;
        uint32_t after;
    };
    for (const RateCase& c :
        { RateCase { 0, 2, 1000 }, RateCase { 1001, 2, 1000 }, RateCase { 1, 0, 1 }, RateCase { 500, 0, 500 } }) {
        EXPECT_EQ(call(*server, pumpCommand + "setPumpRate", c.rate), c.answer) << c.rate;
        EXPECT_EQ(pump.getPumpRate(), c.after) << c.rate;
        EXPECT_EQ(server->pumpRate, c.after) << c.rate;
    }
    struct FilterCase {
        std::optional<std::string> filter;
        int64_t answer;
        std::optional<std::string> after;
    };
    for (const FilterCase& c : { FilterCase { "main:water", 0, "main:water" },
             FilterCase { "main:nothing", 2, "main:water" }, FilterCase { std::nullopt, 0, std::nullopt } }) {
        EXPECT_EQ(call(*server, pumpCommand + "setFluidFilter", c.filter), c.answer);
        EXPECT_EQ(pump.getFluidFilter(), c.after);
        EXPECT_EQ(server->fluidFilter, c.after);
    }

    ASSERT_FALSE(pump.isSwitchedOn());
    EXPECT_EQ(pump.getBufferedAmount(), 0u);
    EXPECT_EQ(call(*server, pumpCommand + "pumpManually", uint32_t { 7 }), 7);
    EXPECT_GT(pump.getBufferedAmount() + static_cast<uint32_t>(sink->fluid().getFluidAmount("main:water")), 0u);
    EXPECT_EQ(call(*mirror, pumpCommand + "pumpManually", uint32_t { 9 }), 9);
}

// An untouched pump sends nothing; a change sends all five values, which the client shows: the
// buffered line with the fluid's name, or a trailing blank when it has none or an unknown one.
TEST_F(EnergyPanels, ThePumpPanelShowsTheBufferAndTheRate)
{
    MPump& pump = placePumpLine();
    const auto [server, mirror] = open<PumpController>("main:PumpController", energyTest::at);
    EXPECT_TRUE(pushed(*server).empty());
    std::unique_ptr<Widget> panel(mirror->getWidget());
    std::vector<Text> texts = textsOf(*panel);
    EXPECT_TRUE(shows(texts, "Buffered fluid: 0 ml "));
    EXPECT_TRUE(shows(texts, "1000 ml/t"));

    pump.setPumpRate(40);
    pump.pumpIn();
    ASSERT_GT(pump.getBufferedAmount(), 0u);
    EXPECT_EQ(pushed(*server), std::vector<std::string> { pumpCommand + "updatePumpState" });
    EXPECT_EQ(mirror->bufferedFluid, "main:water");
    EXPECT_EQ(mirror->pumpRate, 40u);
    texts = textsOf(*panel);
    EXPECT_TRUE(shows(texts,
        formatString("Buffered fluid: $+ ml $+", pump.getBufferedAmount(),
            fluidRegistry.getFluidByName("main:water")->displayName)));
    EXPECT_TRUE(shows(texts, "40 ml/t"));

    // A fluid id that no fluid has shows the amount without a name.
    EXPECT_EQ(call(*mirror, pumpCommand + "updatePumpState", std::string("main:nothing"), uint32_t { 40 },
                  uint32_t { 5 }, false, std::optional<std::string>()),
        0);
    EXPECT_TRUE(shows(textsOf(*panel), "Buffered fluid: 5 ml "));
}

// The rig's slots in six columns of five, its figures, and one push per change of them.
TEST_F(EnergyPanels, TheMiningRigShowsItsSlotsAndPushesItsFiguresWhenTheyChange)
{
    auto& rig = placeMachine<MMiningRig>(energyTest::at, "main:panelMiningRig");
    join(glm::dvec3(energyTest::at) + glm::dvec3(0.0, 1.0, 0.0));
    const auto [server, mirror] = open<MiningRigController>("main:MiningRigController", energyTest::at);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(pushed(*server).empty());

    std::unique_ptr<Widget> right(mirror->getRightPanel());
    std::vector<int> slots;
    for (ItemSlot* slot : collect<ItemSlot>(right.get()))
        slots.push_back(slot->getSlotNumber());
    std::vector<int> expected;
    for (int slot = 100; slot < 130; ++slot)
        expected.push_back(slot);
    EXPECT_EQ(slots, expected);
    EXPECT_EQ(dynamic_cast<Layout&>(*dynamic_cast<Layout&>(*right).getChildren()[1].widget).getChildren().size(), 6u);
    std::vector<Text> texts = textsOf(*right);
    EXPECT_TRUE(shows(texts, "Depth: 0"));
    EXPECT_TRUE(shows(texts, "Total blocks mined: 0"));

    ElectricComponent& electric = rig.getComponent<ElectricComponent>();
    electric.addEnergy(100000 - electric.getEnergy());
    rig.update();
    ASSERT_EQ(rig.getStats().blocksMined, 1);
    std::vector<std::string> names = pushed(*server);
    EXPECT_EQ(std::count(names.begin(), names.end(), "main:MiningRigController:updateStats"), 1);
    EXPECT_EQ(mirror->stats.blocksMined, 1);
    EXPECT_EQ(mirror->stats.depth, rig.getStats().depth);
    texts = textsOf(*right);
    EXPECT_TRUE(shows(texts, "Total blocks mined: 1"));
    EXPECT_TRUE(shows(texts, formatString("Depth: $+", rig.getStats().depth)));
    names = pushed(*server);
    EXPECT_EQ(std::count(names.begin(), names.end(), "main:MiningRigController:updateStats"), 0);
}

// The recipe line lays inputs out in rows of three with the slots at the right.
TEST_F(EnergyPanels, ARecipeOfFourInputsShowsARowOfThreeThenOneAtTheRight)
{
    const std::vector<ItemStack> inputs { ItemStack("main:testGrit", 1), ItemStack("main:testGritDust", 1),
        ItemStack("main:testRock", 1), ItemStack("main:testGrit", 2) };
    std::unique_ptr<Widget> line(EngineeringTableController::makeRecipeLine(inputs));
    const auto& rows = dynamic_cast<Layout&>(*line).getChildren();
    ASSERT_EQ(rows.size(), 2u);
    const size_t perRow[] = { 3, 1 };
    for (size_t row = 0; row < 2; ++row) {
        const auto& cells = dynamic_cast<Layout&>(*rows[row].widget).getChildren();
        ASSERT_EQ(cells.size(), perRow[row] + 1);
        EXPECT_EQ(cells[0].proportion, 1) << "the stretching space comes first";
        EXPECT_EQ(collect<StaticItemSlot>(rows[row].widget).size(), perRow[row]);
    }
    line->onResize({ 120, 42 });
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    line->draw(painter);
}

// Before the first push the client shows "N/A", energy 0 and progress 0; a recipe chosen on the
// client comes back with one "Not enough" output per input.
TEST_F(EnergyPanels, TheEngineeringTableShowsItsRecipeAndOneOutputPerInput)
{
    MEngineeringTable& table = placeTable();
    const auto [server, mirror] = open<EngineeringTableController>("main:EngineeringTableController", energyTest::at);
    ASSERT_NE(mirror, nullptr);
    std::unique_ptr<Widget> right(mirror->getRightPanel());
    EXPECT_EQ(mirror->energy, 0);
    EXPECT_EQ(mirror->progress, 0);
    EXPECT_EQ(mirror->recipeUpdateCounter, -1);
    EXPECT_TRUE(shows(textsOf(*right), "N/A"));
    const std::vector<ProgressIndicator<int>*> progress = collect<ProgressIndicator<int>>(right.get());
    ASSERT_EQ(progress.size(), 1u);
    progress[0]->onResize({ 10, 8 });
    progress[0]->onMouseMoved({ 2, 2 });
    RecordingGuiPainter tip(glm::ivec2(800, 600));
    progress[0]->draw(tip);
    ASSERT_NE(tip.getToolTip(), nullptr);
    EXPECT_EQ(tip.getToolTip()->getColoredLines().at(0).text, "0/60");

    clickAt(*right, whereDrawn(*right, Material::recipeBookIcon).at(0));
    EXPECT_TRUE(shows(textsOf(*right), "SET"));

    pushed(*server);
    mirror->setRecipe(ingotRecipe());
    toServer();
    EXPECT_EQ(table.getInputStacks().size(), 3u);
    const std::vector<std::string> names = pushed(*server);
    EXPECT_EQ(std::count(names.begin(), names.end(), tableCommand + "updateTableState"), 1);
    EXPECT_EQ(mirror->recipeUpdateCounter, static_cast<int>(table.getRecipeUpdateCounter()));
    EXPECT_EQ(mirror->inputItemChannels.size(), 3u);
    EXPECT_FALSE(shows(textsOf(*right), "N/A"));
    clickAt(*right, whereDrawn(*right, Material::dataOutputs).at(0));
    const std::vector<Text> outputs = textsOf(*right, { 400, 500 });
    EXPECT_EQ(
        std::count_if(outputs.begin(), outputs.end(), [](const Text& text) { return text.text == "Not enough"; }), 3);
    EXPECT_TRUE(shows(outputs, "Not enough power:"));
}

// The channel commands write only inside their tables and only what the table took: a trigger
// past the one, an input past the recipe's and a stale recipe counter change nothing.
TEST_F(EnergyPanels, TheTablesChannelCommandsWriteOnlyInsideTheirTables)
{
    MEngineeringTable& table = placeTable();
    ASSERT_TRUE(table.setRecipe(ingotRecipe()));
    const auto [server, mirror] = open<EngineeringTableController>("main:EngineeringTableController", energyTest::at);
    pushed(*server);
    const uint32_t counter = table.getRecipeUpdateCounter();
    using Channel = std::optional<DataLink::Channel>;
    struct Case {
        uint32_t counter;
        uint32_t index;
        Channel channel;
        Channel input1;
    };
    for (const Case& c : { Case { counter + 1, 1, DataLink::Channel(2), std::nullopt },
             Case { counter, 3, DataLink::Channel(2), std::nullopt },
             Case { counter, 1, DataLink::Channel(7), std::nullopt },
             Case { counter, 1, DataLink::Channel(2), DataLink::Channel(2) } }) {
        EXPECT_EQ(call(*server, tableCommand + "setInputItemToChannel", c.counter, c.index, c.channel), 0);
        EXPECT_EQ(table.getInputItemOutputChannel(1), c.input1);
        EXPECT_EQ(server->inputItemChannels.size(), 3u);
        EXPECT_EQ(server->inputItemChannels[1], c.input1);
    }
    EXPECT_EQ(call(*server, tableCommand + "setTriggerToChannel", uint8_t { 1 }, Channel(DataLink::Channel(1))), 0);
    EXPECT_EQ(server->triggerChannels[0], std::nullopt);
    EXPECT_EQ(call(*server, tableCommand + "setTriggerToChannel", uint8_t { 0 }, Channel(DataLink::Channel(1))), 0);
    EXPECT_EQ(server->triggerChannels[0], DataLink::Channel(1));
    EXPECT_EQ(table.getTriggerOutputChannel(MEngineeringTable::Trigger::NotEnoughPower), DataLink::Channel(1));
    // Without a table nothing is stored.
    EXPECT_EQ(call(*mirror, tableCommand + "setTriggerToChannel", uint8_t { 0 }, Channel(DataLink::Channel(3))), 0);
    EXPECT_EQ(mirror->triggerChannels[0], std::nullopt);
    EXPECT_TRUE(pushed(*server).empty());
}

// The recharge slot, the player's stacks of the recipe's inputs and energy-holding items.
TEST_F(EnergyPanels, TheTablesHighlightsFollowTheRecipeAndEnergy)
{
    MEngineeringTable& table = placeTable();
    ASSERT_TRUE(table.setRecipe(ingotRecipe()));
    const auto [server, mirror] = open<EngineeringTableController>("main:EngineeringTableController", energyTest::at);
    pushed(*server);
    ItemStack none;
    ItemStack grit("main:testGrit", 5);
    ItemStack cellStack(cell(), 1);
    ItemStack ingot("main:testGritIngot", 1);
    EXPECT_EQ(mirror->getSlotHighlight(136, none), Color::rechargeHighlight);
    EXPECT_EQ(mirror->getSlotHighlight(12, grit), Color::inputHighlight);
    EXPECT_EQ(mirror->getSlotHighlight(12, cellStack), Color::rechargeHighlight);
    EXPECT_EQ(mirror->getSlotHighlight(12, ingot), glm::vec4(0.0f));
    EXPECT_EQ(mirror->getSlotHighlight(100, grit), glm::vec4(0.0f));
}

} // namespace quarrytide
