// Every kind of popup the widgets open (a list row's menu, a drop-down, the item pickers, the map
// pin's name and its full-map message), opened by a click at the screen's right edge, bottom edge
// and corner of the GUI screens of a 1024 x 600 and a 1920 x 1080 window: the box drawn lies
// wholly on the screen, and Escape closes it without the screen hearing of it.
#include <SDL2/SDL_keycode.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/PlayerFixture.h"
#include "foundation/Color.h"
#include "items/ItemStack.h"
#include "render/RecordingGuiPainter.h"
#include "screens/WidgetDisplay.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/EnumSelector.h"
#include "ui/ItemPickers.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/ListBox.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

namespace {
using Draw = RecordingGuiPainter::Draw;
using Kind = RecordingGuiPainter::Kind;

class QuietDisplay : public WidgetDisplay {
public:
    int quits = 0;
    void onQuit() override { ++quits; }
};

// A root that shows its one child at its minimum size, pushed against the screen's edges by
// anchor: (1, 0.5) the right edge, (0.5, 1) the bottom, (1, 1) the bottom-right corner.
class Anchored : public Layout {
public:
    Anchored(Widget* child, glm::vec2 anchor)
        : Layout(child)
        , anchor(anchor)
    {
    }
    glm::ivec2 getMinSize() override { return onlyChild().widget->getMinSize(); }
    void layout() override
    {
        Child& child = onlyChild();
        const glm::ivec2 childSize = child.widget->getMinSize();
        child.offset = glm::ivec2(glm::vec2(size - childSize) * anchor);
        child.widget->onResize(childSize);
    }
    Widget& getChild() { return *onlyChild().widget; }

private:
    glm::vec2 anchor;
};

// The opener's pixel nearest the screen's edge that the anchor names.
glm::ivec2 edgePixel(const Widget& opener, glm::vec2 anchor)
{
    const glm::ivec2 size = opener.getCurrentSize();
    return opener.getAbsPos() + glm::ivec2(glm::vec2(size - 1) * anchor);
}

// The popup's border as drawn: the white rectangle right before the popup's background.
std::optional<Draw> popupBorder(const std::vector<Draw>& draws)
{
    for (size_t i = 0; i + 1 < draws.size(); ++i)
        if (draws[i].kind == Kind::Rect && draws[i].colour == IGuiPainter::opaqueWhite
            && draws[i + 1].kind == Kind::Rect && draws[i + 1].colour == Color::popupBackground
            && draws[i + 1].pos == draws[i].pos + 1)
            return draws[i];
    return std::nullopt;
}

std::string boxText(glm::ivec2 pos, glm::ivec2 size)
{
    return "(" + std::to_string(pos.x) + ", " + std::to_string(pos.y) + ") " + std::to_string(size.x) + " x "
        + std::to_string(size.y);
}

class PopupPlacement : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        player = world->addPlayer({ 0.5, 0.5, 100.5 });
        Material::mapPin.setSize(6, 6);
        for (Material* icon :
            { &Material::trash, &Material::accept, &Material::dropdown, &Material::create, &Material::filterRemove })
            icon->setSize(8, 8);
        for (size_t i = 0; i < Player::maxMapPins; ++i)
            fullPins.push_back(Player::MapPin { "pin" + std::to_string(i), { static_cast<int>(i), 0 }, true, {} });
    }

    std::shared_ptr<playerTest::BlockWorld> world = std::make_shared<playerTest::BlockWorld>();
    std::shared_ptr<Player> player;
    MapTool* pinTool = &MapPinTool::instance;
    std::vector<Player::MapPin> noPins;
    std::vector<Player::MapPin> fullPins;
    std::vector<std::string> rows { "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
        "eleven", "twelve" };
    std::string selectedRow;
    int choice = 0;
    std::vector<ItemStack> filters;
    ItemStack filter;
};
} // namespace

TEST_F(PopupPlacement, EveryPopupOpenedAtTheScreensEdgeIsDrawnWhollyOnItAndEscapeClosesIt)
{
    struct Opener {
        const char* name;
        std::function<Widget*()> make;
        uint8_t button;
        // Where on the opener the click goes; by default its pixel nearest the edge.
        std::function<glm::ivec2(const Widget&, glm::vec2 anchor)> clickAt = edgePixel;
    };
    const auto rowMenu = [] {
        return new Column(new MenuButton(new Label("Open", IGuiPainter::opaqueWhite), [] {}),
            new MenuButton(new Label("Rename the entry", IGuiPainter::opaqueWhite), [] {}),
            new MenuButton(new Label("Move to trash", IGuiPainter::opaqueWhite), [] {}));
    };
    const std::vector<Opener> openers {
        { "a list row's menu",
            [&] {
                auto* const list = new ListBox<std::string>(
                    rows, selectedRow, [](const std::string& row) { return new Label(row, IGuiPainter::opaqueWhite); },
                    [](const std::string&) {});
                list->makeContextMenu = [rowMenu](const std::string&) { return rowMenu(); };
                return list;
            },
            rightButton,
            // A row's end beside the scroll bar; the rows fill the list's height.
            [](const Widget& opener, glm::vec2 anchor) {
                return edgePixel(opener, anchor) - glm::ivec2(anchor.x >= 1.0f ? ScrollPanel::barWidth + 1 : 0, 0);
            } },
        { "a drop-down",
            [&] {
                return new EnumSelector<int>(choice,
                    { { 0, "Always off" }, { 1, "Always on" }, { 2, "When any is on" }, { 3, "When all are on" },
                        { 4, "When none is on" }, { 5, "When one is on" } });
            },
            leftButton },
        { "the item list's picker",
            [&] {
                return new ItemListSelector(
                    filters, [](ItemStack) {}, [](int) {});
            },
            leftButton,
            // Its add cell, the first of an empty list.
            [](const Widget& opener, glm::vec2) { return opener.getAbsPos() + glm::ivec2(6, 6); } },
        { "the item filter's picker", [&] { return new ItemFilterDropdown(filter, [] {}); }, leftButton },
        { "the map pin's name",
            [&] {
                return new MapView(
                    *world, *player, IEquipment::MapLevel::Paper, pinTool, [](const std::string&, glm::ivec2) {},
                    noPins);
            },
            leftButton },
        { "the full map's message",
            [&] {
                return new MapView(
                    *world, *player, IEquipment::MapLevel::Paper, pinTool, [](const std::string&, glm::ivec2) {},
                    fullPins);
            },
            leftButton },
    };
    const struct {
        const char* name;
        glm::vec2 anchor;
    } edges[] = { { "right edge", { 1.0f, 0.5f } }, { "bottom edge", { 0.5f, 1.0f } }, { "corner", { 1.0f, 1.0f } } };

    for (const glm::ivec2 window : { glm::ivec2(1024, 600), glm::ivec2(1920, 1080) }) {
        for (const Opener& opener : openers) {
            for (const auto& edge : edges) {
                SCOPED_TRACE(testing::Message()
                    << opener.name << " at the " << edge.name << " of " << window.x << " x " << window.y);
                QuietDisplay display;
                auto* const root = new Anchored(opener.make(), edge.anchor);
                display.setWidget(root);
                RecordingGuiPainter painter(window, 4);
                display.drawPartial(painter);
                const glm::ivec2 screen = display.getScreenSize();
                ASSERT_EQ(screen, window / 4) << "the screen keeps four window pixels a GUI pixel";

                const glm::ivec2 at = opener.clickAt(root->getChild(), edge.anchor);
                SDL_Event motion = mouseMotion(at.x * 4 + 2, at.y * 4 + 2);
                display.onEvent(motion);
                platform.mouseWindowPosition = at * 4 + 2;
                SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, opener.button);
                SDL_Event up = mouseButton(SDL_MOUSEBUTTONUP, opener.button);
                display.onEvent(down);
                display.onEvent(up);
                ASSERT_NE(Widget::popup, nullptr) << "the click opened a popup";

                RecordingGuiPainter frame(window, 4);
                display.drawPartial(frame);
                const std::optional<Draw> border = popupBorder(frame.getDraws());
                ASSERT_TRUE(border) << "the popup's box is drawn";
                const glm::ivec2 from = border->pos;
                const glm::ivec2 to = border->pos + border->size;
                EXPECT_TRUE(
                    glm::all(glm::greaterThanEqual(from, glm::ivec2(0))) && glm::all(glm::lessThanEqual(to, screen)))
                    << "the box " << boxText(from, border->size) << " leaves the screen " << boxText({ 0, 0 }, screen);
                EXPECT_EQ(border->size, Widget::popup->getMinSize()) << "the whole box, uncut";
                // Moved no further than it takes: along each axis it ends at the screen's edge or
                // starts where it was asked for, by the pointer or by the opener.
                const glm::ivec2 asked = glm::min(at, root->getChild().getAbsPos()) - 8;
                EXPECT_TRUE(to.x == screen.x || from.x >= asked.x) << boxText(from, border->size);
                EXPECT_TRUE(to.y == screen.y || from.y >= asked.y) << boxText(from, border->size);

                SDL_Event escape = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
                display.onEvent(escape);
                EXPECT_EQ(Widget::popup, nullptr) << "Escape closes the popup";
                EXPECT_EQ(display.quits, 0) << "and only the popup";
                Widget::doPostUpdateCleanup();
            }
        }
    }
}

// A popup larger than the screen at four window pixels a GUI pixel lowers the scale until it
// fits, as a screen's tree does, and the scale comes back once it is closed.
TEST_F(PopupPlacement, APopupLargerThanTheScreenLowersTheScaleUntilItFits)
{
    QuietDisplay display;
    auto* const opener = new ProbeWidget({ 10, 10 });
    display.setWidget(new Anchored(opener, { 1.0f, 1.0f }));
    const glm::ivec2 window { 1024, 600 };
    RecordingGuiPainter painter(window, 4);
    display.drawPartial(painter);
    ASSERT_EQ(display.getScale(), 4);
    opener->openPopup({ 0, 0 }, new ProbeWidget({ 300, 100 }));
    RecordingGuiPainter frame(window, 4);
    display.drawPartial(frame);
    EXPECT_EQ(display.getScale(), 3) << "a box 302 wide fits 341 GUI pixels, not 256";
    const std::optional<Draw> border = popupBorder(frame.getDraws());
    ASSERT_TRUE(border);
    EXPECT_LE(border->pos.x + border->size.x, display.getScreenSize().x);
    EXPECT_LE(border->pos.y + border->size.y, display.getScreenSize().y);
    RecordingGuiPainter next(window, 3);
    display.drawPartial(next);
    EXPECT_EQ(display.getScale(), 3) << "while it is open";
    Widget::closePopup();
    Widget::doPostUpdateCleanup();
    RecordingGuiPainter after(window, 3);
    display.drawPartial(after);
    EXPECT_EQ(display.getScale(), 4);
}

} // namespace quarrytide
