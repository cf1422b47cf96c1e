// The pages of the pause menu and the frame graphs: progress graphs laid out and coloured by
// completion, progress icons, the achievements page's breadcrumb and remembered selection, the
// statistics rows, and the frame-history and timeline charts.

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "entities/MilestoneRegistry.h"
#include "entities/PlayerFixture.h"
#include "foundation/PerfHistory.h"
#include "foundation/RuntimeStateCache.h"
#include "foundation/Utilities.h"
#include "support/UiFixtures.h"
#include "ui/AchievementsTab.h"
#include "ui/Builder.h"
#include "ui/Label.h"
#include "ui/PerfGraphs.h"
#include "ui/ProgressGraphView.h"
#include "ui/WorldStatsTab.h"

namespace quarrytide {

using namespace playerTest;

namespace {
using Draw = RecordingGuiPainter::Draw;

// Nodes 0, 1, 2 at depth 0 (no prerequisites) and, when deep, node 3 after all of them.
struct TestGraph {
    // Fills the prerequisites first and then calculates the depths, since the graph looks nodes up
    // with at(), which throws for a node without an entry. That is why nodes 0 to 2 get empty
    // lists.
    explicit TestGraph(bool deep)
    {
        prerequisites[0] = prerequisites[1] = prerequisites[2] = {};
        if (deep)
            prerequisites[3] = { 0, 1, 2 };
        for (const auto& [node, before] : prerequisites)
            graph.calculateNodeDepth(node);
    }
    // Declared before the graph, whose lambda captures this and hands out references into the map.
    // A copied TestGraph would still read the original's map.
    std::map<int32_t, std::vector<int32_t>> prerequisites;
    // The return type is spelled out because a lambda without it would return a copy of the
    // vector, not a reference to the one in the map.
    ProgressGraph<int32_t> graph { [this](const int32_t& node) -> const std::vector<int32_t>& {
        return prerequisites.at(node);
    } };
};

// Lays the widget out at the given size and draws it with a fresh painter, so the result holds the
// draws of this call alone. It can be called repeatedly on one widget to see a change of state.
std::vector<Draw> drawWidget(Widget& widget, glm::ivec2 size)
{
    RecordingGuiPainter painter(size);
    widget.onResize(size);
    widget.draw(painter);
    return painter.getDraws();
}

// Position, size and colour must all match exactly; the order of the draws plays no part.
bool hasRect(const std::vector<Draw>& draws, glm::ivec2 pos, glm::ivec2 size, glm::vec4 colour)
{
    return std::any_of(draws.begin(), draws.end(), [&](const Draw& draw) {
        return draw.kind == RecordingGuiPainter::Kind::Rect && draw.pos == pos && draw.size == size
            && draw.colour == colour;
    });
}

class ProgressPages : public WidgetTestBase { };
} // namespace

TEST_F(ProgressPages, AGraphDrawsItsLinesInTheDoneColourUpToTheFirstIncompleteNode)
{
    // isDone captures this set by reference, so erasing a node further down changes what it
    // answers for the views built after that.
    std::set<int32_t> done { 0, 1, 2 };
    const auto makeNode = [](const int32_t&) -> Widget* { return new ProbeWidget({ 10, 10 }); };
    const auto isDone = [&done](const int32_t& node) { return done.contains(node); };

    TestGraph flat(false);
    ProgressGraphView<int32_t> plain(flat.graph, makeNode, isDone, false);
    EXPECT_EQ(plain.getMinSize(), glm::ivec2(80, 60));
    std::vector<Draw> draws = drawWidget(plain, { 100, 100 });
    // c = 42, x0 = 50 - 21 = 29: the trunk, the upper bar and three upper ticks, nothing below.
    EXPECT_TRUE(hasRect(draws, { 49, 0 }, { 2, 18 }, Color::progressDone));
    // The ticks stand 20 apart and are 2 wide, so the bar over three nodes is 2 * 20 + 2 = 42 wide
    // and ends at x 71, flush with the last tick.
    EXPECT_TRUE(hasRect(draws, { 29, 18 }, { 42, 2 }, Color::progressDone));
    for (int x : { 29, 49, 69 })
        EXPECT_TRUE(hasRect(draws, { x, 20 }, { 2, 9 }, Color::progressDone));
    // Lower ticks would be 2 wide and start at y 29. This level has no successor and the view was
    // built with false, so there are none.
    EXPECT_EQ(std::count_if(
                  draws.begin(), draws.end(), [](const Draw& draw) { return draw.pos.y >= 29 && draw.size.x == 2; }),
        0);
    EXPECT_EQ(plain.getChildren().front().widget->getCurrentSize(), glm::ivec2(10, 10));

    // With true the lower half is drawn although no level follows: ticks from 29 to 38, the bar to
    // 40, then a trunk down to the widget's bottom, 100 - 40 = 60 high.
    ProgressGraphView<int32_t> trailing(flat.graph, makeNode, isDone, true);
    draws = drawWidget(trailing, { 100, 100 });
    EXPECT_TRUE(hasRect(draws, { 49, 29 }, { 2, 9 }, Color::progressDone));
    EXPECT_TRUE(hasRect(draws, { 29, 38 }, { 42, 2 }, Color::progressDone));
    EXPECT_TRUE(hasRect(draws, { 49, 40 }, { 2, 60 }, Color::progressDone));

    // Node 1 incomplete: the completed nodes' lower ticks come first and keep the done colour,
    // everything from node 1's tick on is in the to-do colour.
    done.erase(1);
    // Node 3 adds a second level, so the first one gets its lower half even with the last argument
    // false.
    TestGraph deep(true);
    ProgressGraphView<int32_t> path(deep.graph, makeNode, isDone, false);
    draws = drawWidget(path, { 100, 120 });
    EXPECT_TRUE(hasRect(draws, { 29, 29 }, { 2, 9 }, Color::progressDone));
    EXPECT_TRUE(hasRect(draws, { 69, 29 }, { 2, 9 }, Color::progressDone));
    // Node 1 is the middle one of the three, hence x 49 between the ticks of nodes 0 and 2.
    EXPECT_TRUE(hasRect(draws, { 49, 29 }, { 2, 9 }, Color::progressTodo));
    EXPECT_TRUE(hasRect(draws, { 29, 38 }, { 42, 2 }, Color::progressTodo));
    EXPECT_TRUE(hasRect(draws, { 49, 40 }, { 2, 18 }, Color::progressTodo)) << "the next level's trunk";

    // A single node 100 wide: c = 2, x0 = 49, the tile at 45.
    std::map<int32_t, std::vector<int32_t>> one { { 7, {} } };
    ProgressGraph<int32_t> single([&one](const int32_t& node) -> const std::vector<int32_t>& { return one.at(node); });
    // The depth is calculated before the view is built from the graph, as TestGraph does in its
    // constructor.
    single.calculateNodeDepth(7);
    ProgressGraphView<int32_t> lone(single, makeNode, isDone, false);
    draws = drawWidget(lone, { 100, 60 });
    EXPECT_TRUE(hasRect(draws, { 49, 20 }, { 2, 9 }, Color::progressDone));
    // The tile is 10 wide and centred: 50 - 5 = 45. It covers y 24 to 34, so the upper tick, from
    // 20 to 29, ends at its middle.
    EXPECT_EQ(lone.getChildren().front().offset, glm::ivec2(45, 24));
}

TEST_F(ProgressPages, AProgressIconActsOnALeftClickInsideAndTellsItsState)
{
    int clicks = 0;
    ProgressIcon icon(Material::pebble, "Pebbles", false, [&clicks] { ++clicks; });
    EXPECT_EQ(icon.getMinSize(), glm::ivec2(10, 10));
    icon.onResize({ 10, 10 });
    icon.onMouseMoved({ 5, 5 });
    // A full right click inside, which must not count.
    icon.onMouseDown(rightButton);
    icon.onMouseUp(rightButton);
    EXPECT_EQ(clicks, 0);
    icon.onMouseDown(leftButton);
    // x 15 is outside the 10 wide icon. The button events carry no position, so the last
    // onMouseMoved decides where the release happens.
    icon.onMouseMoved({ 15, 5 });
    icon.onMouseUp(leftButton);
    EXPECT_EQ(clicks, 0) << "released outside";
    // Back inside before pressing; the position also stays there for the drawing below, which
    // needs the icon hovered to get a tool tip.
    icon.onMouseMoved({ 5, 5 });
    icon.onMouseDown(leftButton);
    icon.onMouseUp(leftButton);
    EXPECT_EQ(clicks, 1);

    RecordingGuiPainter painter({ 50, 50 });
    icon.draw(painter);
    ASSERT_TRUE(painter.getToolTip());
    // Must stop the test on failure, as the two lines are read by index next.
    ASSERT_EQ(painter.getToolTip()->getColoredLines().size(), 2u);
    EXPECT_EQ(painter.getToolTip()->getColoredLines()[0], ToolTip::Line(IGuiPainter::opaqueWhite, "Pebbles"));
    EXPECT_EQ(painter.getToolTip()->getColoredLines()[1], ToolTip::Line(Color::faded, "IN PROGRESS"));
    // The square lies one pixel inside the 10 x 10 icon, in the to-do colour because the icon was
    // built with false.
    EXPECT_TRUE(hasRect(painter.getDraws(), { 1, 1 }, { 8, 8 }, Color::progressTodo));
}

TEST_F(ProgressPages, TheAchievementsPageKeepsItsSelectionAcrossReopeningAndTheBreadcrumbLeadsBack)
{
    // The registry is global and has to be filled before a tab is built. The page's state lives in
    // a cache outside the tab, so it is reset too, lest a selection from elsewhere show up here.
    milestoneRegistry.registerAllMilestones();
    *RuntimeStateCache::get<AchievementsTab::State>(AchievementsTab::stateKey) = {};
    BlockWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
    // Keeps the texts in the order they were drawn, so the breadcrumb's parts can be checked by
    // index from the front.
    const auto labels = [](const std::vector<Draw>& draws) {
        std::vector<std::pair<std::string, glm::vec4>> texts;
        for (const Draw& draw : draws)
            if (draw.kind == RecordingGuiPainter::Kind::Text)
                texts.emplace_back(draw.text, draw.colour);
        return texts;
    };
    using Texts = std::vector<std::pair<std::string, glm::vec4>>;
    const glm::vec4 white { 1, 1, 1, 1 };

    auto tab = std::make_unique<AchievementsTab>(player);
    Texts texts = labels(drawWidget(*tab, { 300, 200 }));
    ASSERT_FALSE(texts.empty());
    // With nothing selected "Milestones" is the current page and therefore white; once a milestone
    // is chosen it turns into a link.
    EXPECT_EQ(texts.front(), std::make_pair(std::string("Milestones"), white));

    // Choosing the first reachable milestone through its icon shows its graph under a link.
    ProgressIcon* icon = nullptr;
    // Walks the widget tree with a stack until it meets a ProgressIcon. The child pushed last is
    // visited first. A null child does no harm, as dynamic_cast of a null pointer gives null.
    std::vector<Widget*> pending { tab.get() };
    while (!pending.empty() && !icon) {
        Widget* widget = pending.back();
        pending.pop_back();
        icon = dynamic_cast<ProgressIcon*>(widget);
        if (auto* layout = dynamic_cast<Layout*>(widget))
            for (const Layout::Child& child : layout->getChildren())
                pending.push_back(child.widget);
        // A Builder's child is reached through getChild(). The template argument has to match
        // exactly, since builders of other types are unrelated classes to dynamic_cast.
        if (auto* builder = dynamic_cast<Builder<std::optional<std::string>>*>(widget))
            pending.push_back(builder->getChild());
    }
    ASSERT_TRUE(icon) << "no reachable milestone";
    // The icon acts on the release, so a position inside it, in its own coordinates, and a button
    // release are enough.
    icon->onMouseMoved({ 5, 5 });
    icon->onMouseUp(leftButton);
    // A copy, because the tab is replaced below and the selection itself is cleared at the end.
    const std::optional<std::string> chosen = tab->getState().selectedMilestone;
    ASSERT_TRUE(chosen);
    const std::string name = milestoneRegistry.getMilestone(*chosen)->getName();

    // The new tab finds the selection in the cache. The old tab is destroyed by this assignment
    // along with its widgets, so icon must not be used from here on.
    tab = std::make_unique<AchievementsTab>(player);
    texts = labels(drawWidget(*tab, { 300, 200 }));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::make_pair(std::string("Milestones"), Color::navLink));
    EXPECT_EQ(texts[1], std::make_pair(std::string(">>"), Color::faded));
    EXPECT_EQ(texts[2], std::make_pair(name, white));

    // An achievement page, then "Milestones" clears both selections.
    auto& state = *RuntimeStateCache::get<AchievementsTab::State>(AchievementsTab::stateKey);
    // Written straight into the cached state; the existing tab has to pick it up at its next
    // drawing.
    state.selectedAchievement = milestoneRegistry.getMilestone(*chosen)->getAchievements().begin()->first;
    texts = labels(drawWidget(*tab, { 300, 200 }));
    // The breadcrumb is now one step longer: the milestone's name at 2 has turned from white into
    // a link, and the achievement's progress text comes at 5.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[2], std::make_pair(name, Color::navLink));
    EXPECT_EQ(texts[5], std::make_pair(std::string("IN PROGRESS"), Color::faded));
    // This point falls on "Milestones", the first part of the breadcrumb at the page's top left.
    tab->onMouseMoved({ 3, 3 });
    tab->onMouseDown(leftButton);
    tab->onMouseUp(leftButton);
    // state refers to the cached object itself, so the click's effect is visible without fetching
    // it again.
    EXPECT_FALSE(state.selectedMilestone);
    EXPECT_FALSE(state.selectedAchievement);
}

// A world with one statistic, a counter shown as a duration, as a local world's game time.
class CountingWorld : public BlockWorld {
public:
    // Adds a row whose value is a function reading ticks at the time it is called. It captures
    // this, so the world must outlive whatever holds the row.
    void getWorldStats(std::vector<WorldStatRow>& stats) override
    {
        stats.push_back({ "Total world time:", [this] { return formatTicks(ticks); } });
    }
    uint64_t ticks = 0;
};

TEST_F(ProgressPages, TheStatisticsPageShowsTheWorldsRowsWithLiveValues)
{
    // A plain BlockWorld yields no rows here, so its page must draw no text at all.
    BlockWorld remoteLike;
    WorldStatsTab empty(remoteLike);
    const std::vector<Draw> nothing = drawWidget(empty, { 200, 120 });
    EXPECT_TRUE(std::none_of(
        nothing.begin(), nothing.end(), [](const Draw& draw) { return draw.kind == RecordingGuiPainter::Kind::Text; }));

    CountingWorld world;
    WorldStatsTab tab(world);
    std::vector<Draw> draws = drawWidget(tab, { 200, 120 });
    // Captures draws by reference and so searches its current content. An iterator it returned is
    // invalid once draws is assigned anew.
    const auto text = [&draws](const std::string& wanted) {
        return std::find_if(draws.begin(), draws.end(), [&](const Draw& draw) { return draw.text == wanted; });
    };
    ASSERT_NE(text("Total world time:"), draws.end());
    // Changed after the tab was built and drawn: the new value can appear just if the row's
    // function is called again.
    world.ticks = 3 * 3600 * 60;
    draws = drawWidget(tab, { 200, 120 });
    // The world has one row, so the text other than its title is the value.
    const auto row = std::find_if(draws.begin(), draws.end(), [&](const Draw& draw) {
        return draw.kind == RecordingGuiPainter::Kind::Text && draw.text != "Total world time:";
    });
    ASSERT_NE(row, draws.end());
    EXPECT_EQ(row->text, formatTicks(world.ticks));
    EXPECT_GT(row->pos.x, 100) << "the value sits at the right edge";
}

TEST_F(ProgressPages, TheFrameGraphsScaleAndTickAsDrawn)
{
    RecordingGuiPainter painter({ 100, 100 });
    PerfHistory history(4);
    // The graph is empty and 45 high from y 10, so its bottom is at 55. At 4 pixels a millisecond
    // the 5 ms line lies at 55 - 20 = 35 and its label one pixel lower at 36; 10 ms comes 20
    // pixels higher.
    drawPerfHistoryGraph(painter, history, 10, 10, 30, 45, 0.5f);
    std::vector<std::pair<std::string, glm::ivec2>> labels;
    for (const Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text)
            labels.emplace_back(draw.text, draw.pos);
    EXPECT_EQ(
        labels, (std::vector<std::pair<std::string, glm::ivec2>> { { "5ms", { 30, 36 } }, { "10ms", { 30, 16 } } }));
    EXPECT_TRUE(hasRect(painter.getDraws(), { 10, 35 }, { 30, 1 }, { 0.5f, 0.5f, 0.5f, 0.5f }));

    PerfTimeline timeline;
    timeline.reset();
    const PixelMap chart = makePerfTimelineChart(timeline, 2500000, 0);
    // One pixel stands for 10000 units, plus one column for the end: 2500000 / 10000 + 1 = 251.
    ASSERT_EQ(chart.getWidth(), 251);
    // The vertical lines come 100 pixels apart, which is 1000000 units.
    EXPECT_EQ(chart.at(100, 10), 0xff444444u);
    EXPECT_EQ(chart.at(200, 10), 0xff444444u);
    // Row 277 is the middle of 555 rows, the height checked on the tiny chart below.
    EXPECT_EQ(chart.at(150, 277), 0xff7f7f7fu);
    EXPECT_EQ(chart.at(0, 10), 0xff00ffffu) << "the mark at 0";
    // A length under one pixel's worth still gives a chart one column wide, 9999 / 10000 + 1 = 1
    // in whole numbers, at full height.
    const PixelMap tiny = makePerfTimelineChart(timeline, 9999, 0);
    EXPECT_EQ(tiny.getWidth(), 1);
    EXPECT_EQ(tiny.getHeight(), 555);
}

} // namespace quarrytide
