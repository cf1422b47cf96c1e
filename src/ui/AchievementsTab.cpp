/*
 * Builds a tab with a trail of links above a body that shows the milestone graph, one milestone's
 * achievement graph or one achievement's page. Which of these appears follows from two optional
 * selections in a State that the header and the body share. Clicks only set or clear those
 * selections, and the functions given to the Builders choose the widgets from the value they
 * receive. Completion and reachability are asked of the player while the widgets are made.
 */
#include "ui/AchievementsTab.h"

#include <cmath>

#include "entities/Milestone.h"
#include "entities/MilestoneRegistry.h"
#include "entities/Player.h"
#include "foundation/Material.h"
#include "foundation/RuntimeStateCache.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Pictures.h"
#include "ui/ProgressGraphView.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

ProgressIcon::ProgressIcon(Material& icon, std::string title, bool done, std::function<void()> onClick)
    : icon(icon)
    , title(std::move(title))
    , done(done)
    , onClick(std::move(onClick))
{
}

void ProgressIcon::draw(IGuiPainter& painter)
{
    glm::vec4 border = Color::progressDone;
    if (!done) {
        // Maps the sine from -1..1 to 0..1, so the border of an unfinished entry swings between
        // the two colours. At tick 0 s is 0.5, an equal mix; a full swing takes about 1257 ticks
        // (2 * pi * 200).
        const float s = static_cast<float>((std::sin(IWidgetPlatform::current().getTicks() / 200.0) + 1.0) * 0.5);
        border = Color::progressDone * (1.0f - s) + Color::progressTodo * s;
    }
    painter.drawRect(0, 0, size.x, size.y, border);
    // Covers all but a rim one unit wide of the rectangle above, and that rim is the visible
    // border. At a size of 20 by 20 the inner part is 18 by 18.
    painter.drawRect(1, 1, size.x - 2, size.y - 2, Color::progressTodo);
    painter.drawMaterial(icon, 1, 1);
    if (isMouseInside()) {
        ToolTip& toolTip = painter.createToolTip();
        toolTip.addLine(IGuiPainter::opaqueWhite, title);
        if (done)
            toolTip.addLine(Color::positiveStat, "COMPLETED");
        else
            toolTip.addLine(Color::faded, "IN PROGRESS");
    }
}

void ProgressIcon::onMouseUp(uint8_t button)
{
    Widget::onMouseUp(button);
    // A press that is released outside the icon does nothing. onClick is called unchecked, so it
    // must hold a function: an empty std::function throws.
    if (button == leftButton && isMouseInside())
        onClick();
}

namespace {

Widget* crumb(Material& icon, const std::string& text)
{
    return new Margin<1, 1, 1, 1>(new Row(new IconLabel(icon), new Label(text, IGuiPainter::opaqueWhite)));
}

Widget* separatorArrow() { return new Center(new Label(">>", Color::faded)); }

Widget* milestonesLink(std::shared_ptr<AchievementsTab::State> state)
{
    return new MenuButton(
        new Row(new IconLabel(Material::achievementsTab), new Label("Milestones", Color::navLink)), [state] {
            // Both selections go together. If achievement 3 stayed selected, opening another
            // milestone that has an achievement 3 would show that page instead of the milestone's
            // graph.
            state->selectedMilestone.reset();
            state->selectedAchievement.reset();
        });
}

Widget* makeHeader(
    const std::shared_ptr<AchievementsTab::State>& state, const std::shared_ptr<Player>& player, const std::string& id)
{
    Milestone* const milestone = milestoneRegistry.getMilestone(id);
    // An id the registry does not know still gets the link, which clears the selection and so
    // leads back to the graph.
    if (!milestone)
        return milestonesLink(state);
    // Chosen outside the inner Builder's function, which captures it by reference along with the
    // raw milestone pointer; both must outlive the header.
    Material& milestoneIcon = milestone->getIcon(player->hasCompletedMilestone(id));
    return new Row(milestonesLink(state), separatorArrow(),
        new Builder<std::optional<int32_t>>(state->selectedAchievement,
            [state, player, id, milestone, &milestoneIcon](const std::optional<int32_t>& selected) -> Widget* {
                // Null both when nothing is selected and when the milestone has no such
                // achievement; the trail then ends at the milestone. Past the check below,
                // selected is known to hold a value.
                const Milestone::Achievement* const achievement
                    = selected ? milestone->getAchievement(*selected) : nullptr;
                if (!achievement)
                    return crumb(milestoneIcon, milestone->getName());
                const bool done = player->hasCompletedAchievement(id, *selected);
                // Here the milestone is a link one step back: it clears the achievement and keeps
                // the milestone selected.
                return new Row(new MenuButton(new Row(new IconLabel(milestoneIcon),
                                                  new Label(milestone->getName(), Color::navLink)),
                                   [state] { state->selectedAchievement.reset(); }),
                    separatorArrow(), crumb(achievement->icon(done), achievement->title));
            }));
}

// Stands in for an entry that is unknown or not yet reachable, giving away no title or icon and
// taking no click handler.
Widget* lockedNode() { return new Panel({ 10, 10 }, Color::progressTodo); }

Widget* makeAchievementPage(const std::shared_ptr<Player>& player, const std::string& id, int32_t selected,
    const Milestone::Achievement& achievement)
{
    const bool done = player->hasCompletedAchievement(id, selected);
    return new ScrollPanel(100,
        new Frame(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
            new Column(done ? new Label("COMPLETED", Color::positiveStat) : new Label("IN PROGRESS", Color::faded),
                makeSpacer({ 0, 4 }),
                new Label(achievement.description, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces))));
}

Widget* makeMilestoneBody(
    const std::shared_ptr<AchievementsTab::State>& state, const std::shared_ptr<Player>& player, const std::string& id)
{
    Milestone* const milestone = milestoneRegistry.getMilestone(id);
    if (!milestone)
        return makeSpacer();
    return new Builder<std::optional<int32_t>>(
        state->selectedAchievement, [state, player, id, milestone](const std::optional<int32_t>& selected) -> Widget* {
            // Falls back to the graph under the same condition as the header, so the trail and the
            // body agree on a number the milestone lacks.
            if (const Milestone::Achievement* achievement = selected ? milestone->getAchievement(*selected) : nullptr)
                return makeAchievementPage(player, id, *selected, *achievement);
            return new ScrollPanel(100,
                new ProgressGraphView<int32_t>(
                    milestone->getGraph(),
                    [state, player, id, milestone](const int32_t& n) -> Widget* {
                        const Milestone::Achievement* const achievement = milestone->getAchievement(n);
                        if (!achievement || !player->isAchievementReachable(id, n))
                            return lockedNode();
                        const bool done = player->hasCompletedAchievement(id, n);
                        // The click handler runs long after this call, so it copies n and holds
                        // its own share of the state.
                        return new ProgressIcon(achievement->icon(done), achievement->title, done,
                            [state, n] { state->selectedAchievement = n; });
                    },
                    [player, id](const int32_t& n) { return player->hasCompletedAchievement(id, n); }, true));
        });
}

Widget* makeMilestoneGraph(const std::shared_ptr<AchievementsTab::State>& state, const std::shared_ptr<Player>& player)
{
    return new ScrollPanel(100,
        new ProgressGraphView<std::string>(
            milestoneRegistry.getMilestoneGraph(),
            [state, player](const std::string& m) -> Widget* {
                Milestone* const milestone = milestoneRegistry.getMilestone(m);
                if (!milestone || !player->isMilestoneReachable(m))
                    return lockedNode();
                const bool done = player->hasCompletedMilestone(m);
                // Sets the milestone alone, relying on the "Milestones" link having cleared the
                // achievement when it led back to this graph.
                return new ProgressIcon(
                    milestone->getIcon(done), milestone->getName(), done, [state, m] { state->selectedMilestone = m; });
            },
            [player](const std::string& m) { return player->hasCompletedMilestone(m); }, false));
}

Widget* makeTab(const std::shared_ptr<AchievementsTab::State>& shared, const std::shared_ptr<Player>& player)
{
    // Header and body each have a Builder on the same selection, and both treat an empty one as
    // the overview of all milestones.
    return new Column(new Builder<std::optional<std::string>>(shared->selectedMilestone,
                          [shared, player](const std::optional<std::string>& selected) -> Widget* {
                              if (!selected)
                                  return crumb(Material::achievementsTab, "Milestones");
                              return makeHeader(shared, player, *selected);
                          }),
        makeSpacer({ 0, 1 }), Layout::WithProportion<1>(),
        new Builder<std::optional<std::string>>(
            shared->selectedMilestone, [shared, player](const std::optional<std::string>& selected) -> Widget* {
                if (!selected)
                    return makeMilestoneGraph(shared, player);
                return makeMilestoneBody(shared, player, *selected);
            }));
}
} // namespace

// The base is constructed before the state member, so makeTab cannot be given that member; both
// ask the cache under the same key instead.
AchievementsTab::AchievementsTab(std::shared_ptr<Player> player)
    : CompoundWidget(makeTab(RuntimeStateCache::get<State>(stateKey), player))
    , state(RuntimeStateCache::get<State>(stateKey))
{
}

// Runs before the base class is destroyed; until their widgets go, the click handlers keep their
// own shares of the state.
AchievementsTab::~AchievementsTab() { state.reset(); }

} // namespace quarrytide
