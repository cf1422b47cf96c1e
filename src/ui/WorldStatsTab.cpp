#include "ui/WorldStatsTab.h"

#include "ui/Builder.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "world/World.h"

namespace quarrytide {

namespace {
constexpr glm::vec4 white { 1.0f, 1.0f, 1.0f, 1.0f };

Widget* makeRows(World& world)
{
    std::vector<WorldStatRow> stats;
    world.getWorldStats(stats);
    std::vector<Widget*> rows;
    for (WorldStatRow& stat : stats)
        rows.push_back(new Row(new Label(stat.name, white), Layout::WithProportion<1>(),
            new Panel({ 0, 0 }, glm::vec4(0.0f)),
            new Builder<std::string>(std::move(stat.value), [](const std::string& text) -> Widget* {
                return new Label(text, white);
            })));
    return new ScrollPanel(100, new Column(new ListView(rows)));
}
} // namespace

WorldStatsTab::WorldStatsTab(World& world)
    : CompoundWidget(makeRows(world))
{
}

} // namespace quarrytide
