/*
 * Turns the world's statistics into one widget tree, built by a free function before the base
 * class that receives it is constructed.
 */
#include "ui/WorldStatsTab.h"

#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "world/World.h"

namespace quarrytide {

namespace {

Widget* makeRows(World& world)
{
    std::vector<WorldStatRow> stats;
    world.getWorldStats(stats);
    std::vector<Widget*> rows;
    // Each value is moved into its Builder because stats is gone once this function returns, while
    // the Builder lives on.
    for (WorldStatRow& stat : stats)
        rows.push_back(new Row(new Label(stat.name, IGuiPainter::opaqueWhite), Layout::WithProportion<1>(),
            makeSpacer(), new Builder<std::string>(std::move(stat.value), [](const std::string& text) -> Widget* {
                return new Label(text, IGuiPainter::opaqueWhite);
            })));
    return new ScrollPanel(100, new Column(new ListView(rows)));
}
} // namespace

WorldStatsTab::WorldStatsTab(World& world)
    : CompoundWidget(makeRows(world))
{
}

} // namespace quarrytide
