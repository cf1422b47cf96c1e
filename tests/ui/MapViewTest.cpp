// The map: column images from real chunks of a block world, the view's levels, reloads and
// landmarks as drawn into a recording painter, the pan and pin tools driven by mouse calls, and
// the map menu's tool box, tabs and pin list.

#include "ui/MapView.h"

#include <SDL2/SDL_keycode.h>

#include "entities/PlayerFixture.h"
#include "items/NavItem.h"
#include "screens/WidgetDisplay.h"
#include "support/UiFixtures.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/EquipmentOverlays.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/MapMenu.h"
#include "ui/MapTools.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

namespace {

using Draw = RecordingGuiPainter::Draw;
using Kind = RecordingGuiPainter::Kind;
using MapLevel = IEquipment::MapLevel;

class MapClockPlatform : public TestWidgetPlatform {
public:
    uint32_t ticks = 1000;
    uint32_t getTicks() override { return ticks; }
};

// Every widget of class T in the tree, depth first, through layouts, tab pages, popups and the
// builders the map menu uses.
template <typename T> void collectWidgets(Widget* widget, std::vector<T*>& found)
{
    if (!widget)
        return;
    if (auto* const match = dynamic_cast<T*>(widget))
        found.push_back(match);
    if (auto* const layout = dynamic_cast<Layout*>(widget))
        for (const Layout::Child& child : layout->getChildren())
            collectWidgets(child.widget, found);
    if (auto* const tabs = dynamic_cast<TabList*>(widget))
        for (TabList::Page* page : tabs->getPages())
            collectWidgets(page->content, found);
    if (auto* const count = dynamic_cast<Builder<unsigned long>*>(widget))
        collectWidgets(count->getChild(), found);
    if (auto* const text = dynamic_cast<Builder<std::string>*>(widget))
        collectWidgets(text->getChild(), found);
}

template <typename T> std::vector<T*> widgetsOf(Widget* root)
{
    std::vector<T*> found;
    collectWidgets(root, found);
    return found;
}

// A left click at the middle of a widget that has been laid out.
void clickWidget(Widget& widget)
{
    const glm::ivec2 middle = widget.getCurrentSize() / 2;
    widget.onMouseMoved(middle);
    widget.onMouseDown(leftButton);
    widget.onMouseUp(leftButton);
}

std::vector<Draw> drawsOf(const RecordingGuiPainter& painter, const Material& material)
{
    std::vector<Draw> found;
    for (const Draw& draw : painter.getDraws())
        if (draw.kind == Kind::Material && draw.material == &material)
            found.push_back(draw);
    return found;
}

class MapViewTest : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        IWidgetPlatform::install(&clock);
        player = world->addPlayer({ 0.5, 0.5, 100.5 });
        display = std::make_shared<WorldDisplay>(world, player);
        stone = world->getBlockById(playerTest::stone);
        savedStoneColor = stone->averageColor;
        stone->averageColor = { 0.4f, 0.6f, 0.8f, 1.0f };
        // The landmark images at sizes of our own, so the recording painter keeps their draws.
        Material::tovikAvatar.setSize(8, 8);
        Material::spawnPoint.setSize(8, 8);
        Material::mapPin.setSize(6, 6);
        Material::crosshair.setSize(5, 5);
        for (Material* icon : { &Material::mapPanTool, &Material::alert, &Material::carvedMap, &Material::paperMap,
                 &Material::cheatMap, &Material::trash, &Material::accept })
            icon->setSize(8, 8);
    }

    void TearDown() override
    {
        stone->averageColor = savedStoneColor;
        MapPanTool::instance.dragging = false;
        WidgetTestBase::TearDown();
    }

    // A view of the display's player at (w, h), drawn once at the screen's origin.
    std::unique_ptr<MapView> makeView(glm::ivec2 viewSize, MapLevel level = MapLevel::Paper)
    {
        auto view = std::make_unique<MapView>(
            *world, *player, level, tool,
            [this](const std::string& name, glm::ivec2 at) {
                placed.push_back({ name, at });
            },
            pins);
        view->onResize(viewSize);
        return view;
    }

    void drawView(MapView& view)
    {
        painter.clearDraws();
        view.setAbsPos({ 0, 0 });
        view.draw(painter);
    }

    MapClockPlatform clock;
    std::shared_ptr<playerTest::BlockWorld> world = std::make_shared<playerTest::BlockWorld>();
    std::shared_ptr<Player> player;
    std::shared_ptr<WorldDisplay> display;
    Block* stone = nullptr;
    glm::vec4 savedStoneColor { 0.0f };
    MapTool* tool = &MapPanTool::instance;
    std::vector<Player::MapPin> pins;
    std::vector<std::pair<std::string, glm::ivec2>> placed;
    RecordingGuiPainter painter { { 320, 180 } };
};

std::array<uint8_t, 4> pixelOf(const MapView::ColumnImage& image, int x, int y)
{
    const size_t at = static_cast<size_t>(((15 - y) * 16 + x) * 4);
    return { image[at], image[at + 1], image[at + 2], image[at + 3] };
}

// Levels 100 to 119 of the column at the origin: the highest solid block within them wins,
// shaded from 0.2 at the lowest level to 1.0 at the highest; blocks just outside do not show.
TEST_F(MapViewTest, AColumnImageShowsTheHighestSolidBlockOfTheLevelsShaded)
{
    world->setBlock({ 3, 5, 119 }, playerTest::stone);
    world->setBlock({ 7, 2, 100 }, playerTest::stone);
    world->setBlock({ 7, 2, 109 }, playerTest::stone);
    world->setBlock({ 9, 9, 99 }, playerTest::stone);
    world->setBlock({ 9, 9, 120 }, playerTest::stone);
    const MapView::MapChunkHandle column(*world, { 0, 0 }, 100, 120);
    ASSERT_EQ(column.chunks.size(), 2u);
    ASSERT_TRUE(column.isReady());

    const MapView::ColumnImage paper = MapView::makeColumnImage(column.chunks, 100, 120, MapLevel::Paper, *world);
    const MapView::ColumnImage carved = MapView::makeColumnImage(column.chunks, 100, 120, MapLevel::Carved, *world);
    using Pixel = std::array<uint8_t, 4>;
    EXPECT_EQ(pixelOf(paper, 3, 5), (Pixel { 102, 153, 204, 255 }));
    EXPECT_EQ(pixelOf(carved, 3, 5), (Pixel { 255, 127, 25, 255 }));
    EXPECT_EQ(pixelOf(carved, 7, 2), (Pixel { 147, 73, 14, 255 }));
    EXPECT_EQ(pixelOf(carved, 9, 9), (Pixel { 0, 0, 0, 255 }));
    EXPECT_EQ(pixelOf(paper, 0, 0), (Pixel { 0, 0, 0, 255 }));

    const MapView::MapChunkHandle air(*world, { 32, -16 }, 100, 120);
    const MapView::ColumnImage black = MapView::makeColumnImage(air.chunks, 100, 120, MapLevel::Cheat, *world);
    for (size_t i = 0; i < black.size(); i += 4)
        ASSERT_EQ((Pixel { black[i], black[i + 1], black[i + 2], black[i + 3] }), (Pixel { 0, 0, 0, 255 })) << i;
}

// The levels shown run from ten below the player's feet to nine above.
TEST_F(MapViewTest, TheLevelsFollowThePlayersFeet)
{
    struct Case {
        double z;
        int zMin;
        size_t chunksPerColumn;
    };
    for (const Case& c : { Case { 100.5, 90, 2 }, Case { -0.5, -11, 2 }, Case { 7.0, -3, 3 }, Case { 42.0, 32, 2 } }) {
        player->position = { 0.5, 0.5, c.z };
        const auto view = makeView({ 64, 64 });
        drawView(*view);
        ASSERT_FALSE(view->getColumns().empty());
        const MapView::MapChunkHandle& column = view->getColumns().front();
        EXPECT_EQ(view->origin.z, c.zMin) << c.z;
        EXPECT_EQ(column.zMin, c.zMin) << c.z;
        EXPECT_EQ(column.zMax, c.zMin + 20) << c.z;
        EXPECT_EQ(column.chunks.size(), c.chunksPerColumn) << c.z;
    }
}

// The view loads the 16-block columns around it and draws each at its place; it makes them
// again when the area crosses a column boundary, and on a level change unless it recentred.
TEST_F(MapViewTest, TheViewReloadsOnANewBoxAndOutsideARecentringFrameOnANewLevel)
{
    const auto view = makeView({ 64, 64 });
    drawView(*view);
    EXPECT_EQ(view->origin, glm::ivec3(-32, -32, 90));
    EXPECT_EQ(view->getLoadedMin(), glm::ivec3(-32, -32, 80));
    EXPECT_EQ(view->getLoadedMax(), glm::ivec3(48, 48, 112));
    ASSERT_EQ(view->getColumns().size(), 25u);
    EXPECT_EQ(view->getColumns()[1].position, glm::ivec2(-16, -32));
    EXPECT_EQ(view->getColumns()[5].position, glm::ivec2(-32, -16));
    // The column at (0, 0) is drawn at x 32 and at row height - 17 - 32.
    ASSERT_TRUE(view->getColumns()[12].material);
    const std::vector<Draw> images = drawsOf(painter, *view->getColumns()[12].material);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].pos, glm::ivec2(32, 15));
    EXPECT_EQ(images[0].size, glm::ivec2(16, 16));

    // Kept alive, so a new image cannot reuse its address.
    const std::shared_ptr<Material> first = view->getColumns()[0].material;
    const auto reloaded = [&] {
        drawView(*view);
        return view->getColumns()[0].material != first;
    };
    EXPECT_FALSE(reloaded());
    view->origin.x = -29;
    EXPECT_FALSE(reloaded()) << "the same columns";
    view->origin.x = -16;
    EXPECT_TRUE(reloaded());
    EXPECT_EQ(view->getColumns()[0].position, glm::ivec2(-16, -32));

    const std::shared_ptr<Material> panned = view->getColumns()[0].material;
    player->position.z = 101.5;
    drawView(*view);
    EXPECT_NE(view->getColumns()[0].material, panned);
    EXPECT_EQ(view->getColumns()[0].zMin, 91);

    // A tracking view recentres every frame: panning has no lasting effect, and a level change
    // inside the same 16-level band keeps the handles and their range.
    player->position.z = 100.5;
    const auto tracking = makeView({ 64, 64 });
    tracking->withPlayerTracking();
    drawView(*tracking);
    const std::shared_ptr<Material> tracked = tracking->getColumns()[0].material;
    tracking->origin.x += 100;
    player->position.z = 101.5;
    drawView(*tracking);
    EXPECT_EQ(tracking->origin, glm::ivec3(-32, -32, 91));
    EXPECT_EQ(tracking->getColumns()[0].material, tracked);
    EXPECT_EQ(tracking->getColumns()[0].zMin, 90);
}

// Chunks that never finish loading leave every column a grey square; nothing times out.
TEST_F(MapViewTest, ColumnsStillLoadingAreGreySquares)
{
    world->loadChunksAtOnce = false;
    const auto view = makeView({ 64, 64 });
    for (int frame = 0; frame < 3; ++frame)
        drawView(*view);
    int grey = 0;
    for (const Draw& draw : painter.getDraws())
        if (draw.kind == Kind::Rect && draw.colour == Color::mapChunkLoading && draw.size == glm::ivec2(16, 16))
            ++grey;
    EXPECT_EQ(grey, 25);
    for (const MapView::MapChunkHandle& column : view->getColumns())
        EXPECT_FALSE(column.material);
}

// The player blinks, spawn and the visible pins are drawn where they lie (a far one pulled to the
// edge on the line to the centre), the heading mark lies 8 blocks ahead, and the tool tip names
// the last landmark under the mouse.
TEST_F(MapViewTest, LandmarksAreDrawnPulledToTheEdgeAndNamedUnderTheMouse)
{
    pins = { { "home", { 10, 3 }, true, {} }, { "secret", { -5, -5 }, false, {} }, { "far", { 1000, 32 }, true, {} },
        { "corner", { 100000, 100000 }, true, {} } };
    const auto view = makeView({ 64, 64 });
    clock.ticks = 1000;
    drawView(*view);
    EXPECT_TRUE(drawsOf(painter, Material::tovikAvatar).empty()) << "hidden in even half-seconds";
    clock.ticks = 1500;
    drawView(*view);
    const std::vector<Draw> avatar = drawsOf(painter, Material::tovikAvatar);
    ASSERT_EQ(avatar.size(), 1u);
    EXPECT_EQ(avatar[0].pos, glm::ivec2(28, 27));
    EXPECT_EQ(avatar[0].colour, IGuiPainter::opaqueWhite);

    const std::vector<Draw> spawn = drawsOf(painter, Material::spawnPoint);
    ASSERT_EQ(spawn.size(), 1u);
    EXPECT_EQ(spawn[0].pos, glm::ivec2(28, 27));
    std::vector<glm::ivec2> pinsAt;
    for (const Draw& draw : drawsOf(painter, Material::mapPin))
        pinsAt.push_back(draw.pos);
    // "far" is pulled to x 29 on the line to the centre (0, 0), which meets it at y 1; "corner"
    // to (29, 29).
    EXPECT_EQ(pinsAt, (std::vector<glm::ivec2> { { 39, 25 }, { 58, 27 }, { 58, -1 } }));
    const std::vector<Draw> heading = drawsOf(painter, Material::crosshair);
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].pos, glm::ivec2(30, 20)) << "8 blocks north of (0, 0)";

    // A painter per frame, as each GUI pass has its own tool tip.
    const auto toolTipAt = [&](glm::ivec2 mouse) {
        view->onMouseMoved(mouse);
        RecordingGuiPainter frame({ 320, 180 });
        view->draw(frame);
        return frame.getToolTip() ? frame.getToolTip()->getLines() : std::vector<std::string> {};
    };
    EXPECT_EQ(toolTipAt({ 30, 29 }), std::vector<std::string> { "Spawn" });
    EXPECT_EQ(toolTipAt({ 40, 26 }), std::vector<std::string> { "home" });
    EXPECT_TRUE(toolTipAt({ 5, 60 }).empty());
    pins.push_back({ "origin", { 0, 0 }, true, {} });
    EXPECT_EQ(toolTipAt({ 30, 29 }), std::vector<std::string> { "origin" }) << "the last one drawn";
}

// A layout may give the view less than its minimum; landmarks level with its centre then stay
// where they are instead of being pulled along a line of no length.
TEST_F(MapViewTest, AViewBelowItsMinimumSizeStillDrawsItsLandmarks)
{
    clock.ticks = 500;
    for (const glm::ivec2 viewSize : { glm::ivec2(6, 6), glm::ivec2(6, 64), glm::ivec2(64, 2), glm::ivec2(0, 0) }) {
        const auto view = makeView(viewSize);
        drawView(*view);
        EXPECT_EQ(drawsOf(painter, Material::spawnPoint).size(), 1u) << viewSize.x << " x " << viewSize.y;
    }
}

// The pan tool moves the origin with the mouse (y the other way round); a release outside the
// view does not reach it, so the drag goes on until a release inside.
TEST_F(MapViewTest, ThePanToolDragsUntilALeftReleaseInsideTheView)
{
    const auto view = makeView({ 64, 64 });
    drawView(*view);
    view->onMouseMoved({ 10, 10 });
    view->onMouseDown(rightButton);
    view->onMouseMoved({ 20, 20 });
    EXPECT_EQ(view->origin, glm::ivec3(-32, -32, 90)) << "only the left button drags";
    view->onMouseMoved({ 10, 10 });
    view->onMouseDown(leftButton);
    view->onMouseMoved({ 4, 15 });
    EXPECT_EQ(view->origin, glm::ivec3(-26, -27, 90));
    view->onMouseMoved({ 100, 10 });
    view->onMouseUp(leftButton);
    view->onMouseMoved({ 12, 10 });
    EXPECT_EQ(view->origin, glm::ivec3(-34, -32, 90)) << "still dragging";
    view->onMouseUp(leftButton);
    view->onMouseMoved({ 30, 30 });
    EXPECT_EQ(view->origin, glm::ivec3(-34, -32, 90));
    drawView(*view);
    EXPECT_EQ(view->origin, glm::ivec3(-34, -32, 90)) << "a panned view stays panned";
    EXPECT_EQ(Widget::currentCursor, &Material::mapPanTool);
}

// The pin tool: a left release opens the naming popup at the mouse + (-7, -8) with the field
// focused and the name emptied; Return (also in an empty field) or the accept button places a
// pin at the column hovered at the release, Cancel places none.
TEST_F(MapViewTest, ThePinToolNamesAndPlacesAPinAtTheHoveredColumn)
{
    tool = &MapPinTool::instance;
    const auto view = makeView({ 64, 64 });
    view->setAbsPos({ 40, 30 });
    drawView(*view);
    view->setAbsPos({ 40, 30 });
    MapPinTool::pinName() = "stale";
    view->onMouseMoved({ 20, 30 });
    view->onMouseDown(rightButton);
    view->onMouseUp(rightButton);
    EXPECT_EQ(Widget::popup, nullptr);
    view->onMouseDown(leftButton);
    EXPECT_EQ(Widget::popup, nullptr) << "a press opens nothing";
    view->onMouseUp(leftButton);
    ASSERT_NE(Widget::popup, nullptr);
    EXPECT_EQ(Widget::popup->getPosition(), glm::ivec2(40 + 20 - 7, 30 + 30 - 8));
    EXPECT_EQ(MapPinTool::pinName(), "");
    auto* const field = dynamic_cast<TextField*>(Widget::focused);
    ASSERT_NE(field, nullptr);
    const glm::ivec2 column { -32 + 20, -32 + 64 - 1 - 30 };
    EXPECT_EQ(view->getHoveredMapPos(), column);
    field->onTextInput("home");
    view->onMouseMoved({ 50, 50 });
    field->onKeyDown(SDLK_RETURN);
    EXPECT_EQ(Widget::popup, nullptr);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], std::make_pair(std::string("home"), column)) << "the column of the release";

    view->onMouseUp(leftButton);
    ASSERT_NE(Widget::focused, nullptr);
    Widget::focused->onKeyDown(SDLK_RETURN);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[1].first, "");
    EXPECT_EQ(placed[1].second, glm::ivec2(-32 + 50, -32 + 13));

    for (const size_t button : { size_t { 1 }, size_t { 2 } }) {
        view->onMouseUp(leftButton);
        ASSERT_NE(Widget::popup, nullptr);
        Widget::focused->onTextInput("x");
        std::vector<Button*> buttons = widgetsOf<Button>(&Widget::popup->getContent());
        ASSERT_EQ(buttons.size(), 2u);
        buttons[button - 1]->onResize({ 10, 10 });
        clickWidget(*buttons[button - 1]);
        EXPECT_EQ(Widget::popup, nullptr);
        Widget::doPostUpdateCleanup();
    }
    ASSERT_EQ(placed.size(), 3u) << "accept places, cancel does not";
    EXPECT_EQ(placed[2].first, "x");
}

struct MenuFixture : MapViewTest {
    std::unique_ptr<MapMenu> makeMenu(MapLevel level)
    {
        auto menu = std::make_unique<MapMenu>([this] { ++backs; }, *world, *player, level, pins,
            [this](const std::string& name, glm::ivec2 at) {
                placed.push_back({ name, at });
            },
            [this](uint32_t i, bool visible) {
                switches.push_back({ i, visible });
            },
            [this](uint32_t i) { deletes.push_back(i); });
        menu->onResize({ 320, 180 });
        return menu;
    }
    int backs = 0;
    std::vector<std::pair<uint32_t, bool>> switches;
    std::vector<uint32_t> deletes;
};
using MapMenuTest = MenuFixture;

// What each map level offers: tools, tabs and the map tab's icon; a click on a tool's toggle
// makes it current for the view.
TEST_F(MapMenuTest, EachLevelOffersItsToolsTabsAndIcon)
{
    struct Case {
        MapLevel level;
        size_t tools;
        size_t tabs;
        const Material* icon;
    };
    for (const Case& c : { Case { MapLevel::None, 0, 1, &Material::alert },
             Case { MapLevel::Carved, 1, 1, &Material::carvedMap }, Case { MapLevel::Paper, 2, 2, &Material::paperMap },
             Case { MapLevel::Cheat, 2, 2, &Material::cheatMap } }) {
        const auto menu = makeMenu(c.level);
        const int level = static_cast<int>(c.level);
        EXPECT_EQ(menu->getCurrentTool(), &MapPanTool::instance) << level;
        EXPECT_EQ(widgetsOf<IconToggle<MapTool*>>(menu.get()).size(), c.tools) << level;
        const std::vector<TabList*> tabs = widgetsOf<TabList>(menu.get());
        ASSERT_EQ(tabs.size(), 1u);
        ASSERT_EQ(tabs[0]->getPages().size(), c.tabs) << level;
        EXPECT_EQ(&tabs[0]->getPages()[0]->icon, c.icon) << level;
        EXPECT_EQ(tabs[0]->getPages()[0]->title, "Map");
        if (c.tabs == 2) {
            EXPECT_EQ(tabs[0]->getPages()[1]->title, "Pins");
        }
        EXPECT_EQ(widgetsOf<MapView>(menu.get()).size(), 1u);
    }

    const auto menu = makeMenu(MapLevel::Paper);
    const std::vector<IconToggle<MapTool*>*> toggles = widgetsOf<IconToggle<MapTool*>>(menu.get());
    clickWidget(*toggles[1]);
    EXPECT_EQ(menu->getCurrentTool(), &MapPinTool::instance);
    clickWidget(*widgetsOf<Button>(menu.get()).front());
    EXPECT_EQ(backs, 1) << "the back button";
}

// The pin list is made again only when the number of pins changes, renumbering its rows from 0;
// a switch writes its pin's flag at once and reports the flip; a delete button reports its row.
TEST_F(MapMenuTest, ThePinListFollowsThePinsAndReportsEachRowsIndex)
{
    pins = { { "a", { 1, 1 }, true, {} }, { "b", { 2, 2 }, true, {} }, { "c", { 3, 3 }, true, {} } };
    std::unique_ptr<TabList::Page> page(MapMenu::makePinsPage(
        [this](uint32_t i, bool visible) {
            switches.push_back({ i, visible });
        },
        [this](uint32_t i) { deletes.push_back(i); }, MapLevel::Paper, pins));
    std::unique_ptr<Widget> content(page->content);
    EXPECT_EQ(MapMenu::makePinsPage({}, {}, MapLevel::Carved, pins), nullptr);
    EXPECT_EQ(&page->icon, &Material::mapPin);
    EXPECT_EQ(page->title, "Pins");

    const auto labels = [&] {
        std::vector<std::string> texts;
        for (Label* label : widgetsOf<Label>(content.get()))
            texts.push_back(label->getText());
        return texts;
    };
    const auto layOut = [&] {
        content->onResize({ 200, 300 });
        painter.clearDraws();
        content->setAbsPos({ 0, 0 });
        content->draw(painter);
    };
    layOut();
    const std::vector<ListView*> list = widgetsOf<ListView>(content.get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(labels(), (std::vector<std::string> { "a", "b", "c" }));

    std::vector<Switch*> switchWidgets = widgetsOf<Switch>(content.get());
    ASSERT_EQ(switchWidgets.size(), 3u);
    clickWidget(*switchWidgets[1]);
    EXPECT_FALSE(pins[1].visible);
    EXPECT_EQ(switches, (std::vector<std::pair<uint32_t, bool>> { { 1, false } }));

    const glm::ivec2 shortNames = content->getMinSize();
    pins[0].name = "renamed";
    layOut();
    EXPECT_EQ(widgetsOf<ListView>(content.get()), list) << "same count, same list";
    EXPECT_EQ(labels(), (std::vector<std::string> { "renamed", "b", "c" }));
    // A name of any length leaves the page as wide, cut in its row.
    pins[1].name = std::string(200, 'n');
    layOut();
    EXPECT_EQ(content->getMinSize(), shortNames);
    const std::vector<Label*> names = widgetsOf<Label>(content.get());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1]->getText(), pins[1].name);
    EXPECT_EQ(names[1]->getShownText().substr(names[1]->getShownText().size() - 3), "...");
    pins[1].name = "b";

    // A pushed list of the same length replaces the pins' storage; the switches follow it.
    pins = std::vector<Player::MapPin> { { "x", { 1, 1 }, false, {} }, { "y", { 2, 2 }, true, {} },
        { "z", { 3, 3 }, true, {} } };
    layOut();
    clickWidget(*widgetsOf<Switch>(content.get())[0]);
    EXPECT_TRUE(pins[0].visible);
    EXPECT_EQ(switches.back(), std::make_pair(uint32_t { 0 }, true));

    pins.erase(pins.begin());
    layOut();
    EXPECT_EQ(labels(), (std::vector<std::string> { "y", "z" }));
    std::vector<Button*> trash = widgetsOf<Button>(content.get());
    ASSERT_EQ(trash.size(), 2u);
    clickWidget(*trash[0]);
    clickWidget(*trash[1]);
    EXPECT_EQ(deletes, (std::vector<uint32_t> { 0, 1 }));
}

// A worn map's overlay is the tracking map in the top-right corner while the in-game view is the
// current screen, and an empty panel elsewhere.
TEST_F(MapViewTest, AWornMapShowsATrackingMapInTheCornerOfTheInGameView)
{
    Item& paperMap = kindsOnce::registerItemOnce(
        std::make_unique<NavItem>("main:paperMap", "Paper Map", Material::paperMap, MapLevel::Paper));
    player->setStackInSlot(Player::firstEquipmentSlot + 2, ItemStack(paperMap, 1));
    std::unique_ptr<Widget> elsewhere(createEquipmentOverlay(*player, 2));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_TRUE(widgetsOf<MapView>(elsewhere.get()).empty());

    Display::navStack.push(display);
    std::unique_ptr<Widget> overlay(createEquipmentOverlay(*player, 2));
    Display::navStack.pop();
    const std::vector<MapView*> views = widgetsOf<MapView>(overlay.get());
    ASSERT_EQ(views.size(), 1u);
    overlay->onResize({ 320, 180 });
    painter.clearDraws();
    overlay->setAbsPos({ 0, 0 });
    overlay->draw(painter);
    // 64 x 64 with 5 pixels above and right of it.
    EXPECT_EQ(views[0]->getCurrentSize(), glm::ivec2(64, 64));
    EXPECT_EQ(views[0]->getAbsPos(), glm::ivec2(320 - 5 - 64, 5));
    views[0]->origin.x += 40;
    overlay->draw(painter);
    EXPECT_EQ(views[0]->origin.x, -32) << "tracking";
}

// In the game's view Escape closes the pin's popup and leaves the map open under it; the next
// Escape closes the map.
TEST_F(MapViewTest, InTheGamesViewEscapeClosesThePinsPopupBeforeTheMap)
{
    tool = &MapPinTool::instance;
    auto* const view = makeView({ 64, 64 }).release();
    display->setOverlayWidget(new Center(view));
    RecordingGuiPainter frame({ 1280, 720 }, 4);
    display->drawPartial(frame);
    const glm::ivec2 middle = view->getAbsPos() + 32;
    SDL_Event motion = mouseMotion(middle.x * 4 + 2, middle.y * 4 + 2);
    display->onEvent(motion);
    SDL_Event release = mouseButton(SDL_MOUSEBUTTONUP, leftButton);
    display->onEvent(release);
    ASSERT_NE(Widget::popup, nullptr) << "the pin's name is asked for";

    SDL_Event escape = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
    display->onEvent(escape);
    EXPECT_EQ(Widget::popup, nullptr);
    EXPECT_TRUE(display->isWidgetSet()) << "the map stays open";
    Widget::doPostUpdateCleanup();
    display->onEvent(escape);
    EXPECT_FALSE(display->isWidgetSet());
}

} // namespace

} // namespace quarrytide
