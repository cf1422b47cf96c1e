#include "ui/MapMenu.h"

#include <array>
#include <memory>
#include <utility>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Deck.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "ui/Pictures.h"
#include "ui/Toggles.h"

namespace quarrytide {

namespace {
// The switch of pin i. A switch binds a bool by reference, but the pin list may be replaced
// whole with the same number of pins (a pushed update), which moves the pins; so the switch
// flips its own copy, taken from the pin before every draw and input, and writes the pin's
// flag itself.
class MapPinSwitch : public Switch {
public:
    MapPinSwitch(std::vector<Player::MapPin>& pins, uint32_t index, MapMenu::OnSetPinSwitch onSetPinSwitch)
        : MapPinSwitch(std::make_unique<bool>(true), pins, index, std::move(onSetPinSwitch))
    {
    }

    void draw(IGuiPainter& painter) override
    {
        readPin();
        Switch::draw(painter);
    }
    void onMouseUp(uint8_t button) override
    {
        readPin();
        Switch::onMouseUp(button);
    }
    void onKeyDown(int key) override
    {
        readPin();
        Switch::onKeyDown(key);
    }

private:
    // The copy is made before the switch that binds it, and the switch owns it from then on.
    MapPinSwitch(std::unique_ptr<bool> flag, std::vector<Player::MapPin>& pins, uint32_t index,
        MapMenu::OnSetPinSwitch onSetPinSwitch)
        : Switch(*flag,
            [&pins, index, onSetPinSwitch = std::move(onSetPinSwitch)](bool value) {
                if (index < pins.size())
                    pins[index].visible = value;
                onSetPinSwitch(index, value);
            })
        , shown(std::move(flag))
        , pins(pins)
        , index(index)
    {
        readPin();
    }

    void readPin()
    {
        if (index < pins.size())
            *shown = pins[index].visible;
    }

    std::unique_ptr<bool> shown;
    std::vector<Player::MapPin>& pins;
    uint32_t index;
};
} // namespace

MapMenu::MapMenu(OnBack onBack, World& world, Player& player, IEquipment::MapLevel level,
    std::vector<Player::MapPin>& pins, OnPlacePin onPlacePin, OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin)
    : currentTool(&MapPanTool::instance)
{
    // The tool box and the view keep references to currentTool, so the children are built here,
    // once it holds the pan tool.
    auto* const titleBar = new Deck<Row, Center>(
        (new Button("<<", std::move(onBack)))->withFaceColor(Color::back), new Label("Map", IGuiPainter::opaqueWhite));
    auto* const mapPage = new TabList::Page(getLevelIcon(level), "Map",
        new Row(new Margin<0, 2, 0, 2>(new Deck<Column, Margin<0, 0, 2, 0>>(new MapToolBox(currentTool, level))),
            Layout::WithProportion<1> {}, new MapView(world, player, level, currentTool, std::move(onPlacePin), pins)));
    auto* const tabs
        = new TabList(mapPage, makePinsPage(std::move(onSetPinSwitch), std::move(onDeletePin), level, pins));
    auto* const frame = new Frame(new Column(titleBar, Layout::WithProportion<1> {}, tabs));
    auto* const across = new Row(Layout::WithProportion<1> {}, makeSpacer(), Layout::WithProportion<5> {}, frame,
        Layout::WithProportion<1> {}, makeSpacer());
    addChildren(new Column(Layout::WithProportion<1> {}, makeSpacer(), Layout::WithProportion<8> {}, across,
        Layout::WithProportion<1> {}, makeSpacer()));
}

MapMenu::~MapMenu() = default;

const Material& MapMenu::getLevelIcon(IEquipment::MapLevel level)
{
    static const std::array<const Material*, 4> icons { &Material::alert, &Material::carvedMap, &Material::paperMap,
        &Material::cheatMap };
    const auto index = static_cast<size_t>(level);
    return index < icons.size() ? *icons[index] : Material::alert;
}

namespace {
constexpr int pinListMinHeight = 100;
// The least width of a pin's name, and the most it ever takes: wider than any name a pin keeps.
constexpr int pinNameWidth = 120;
constexpr int pinNameWidest = 1 << 16;
} // namespace

TabList::Page* MapMenu::makePinsPage(OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin, IEquipment::MapLevel level,
    std::vector<Player::MapPin>& pins)
{
    if (static_cast<uint8_t>(level) < static_cast<uint8_t>(IEquipment::MapLevel::Paper))
        return nullptr;
    auto* const list = new Builder<unsigned long>([&pins] { return static_cast<unsigned long>(pins.size()); },
        [onSetPinSwitch, onDeletePin, &pins](const unsigned long& count) -> Widget* {
            std::vector<Widget*> rows;
            for (uint32_t i = 0; i < count; ++i)
                rows.push_back(makePinRow(onSetPinSwitch, onDeletePin, pins, i));
            return new ListView(rows);
        });
    // The list scrolls, so it asks for little height: the tab list is as tall as its tallest page,
    // and the map page beside it must still fit the smallest window.
    return new TabList::Page(Material::mapPin, "Pins", new ScrollPanel(pinListMinHeight, list));
}

Widget* MapMenu::makePinRow(
    OnSetPinSwitch onSetPinSwitch, OnDeletePin onDeletePin, std::vector<Player::MapPin>& pins, uint32_t i)
{
    auto* const visible = new MapPinSwitch(pins, i, std::move(onSetPinSwitch));
    // Rows are made again whenever the count changes, so i stays within the list while the row lives.
    auto* const name = new Builder<std::string>([&pins, i] { return i < pins.size() ? pins[i].name : std::string(); },
        [](const std::string& text) -> Widget* {
            // Every row asks for one width whatever its name, and the name takes the room the row
            // has: only a name wider than that is cut, whole in its tool tip.
            return (new Label(text, IGuiPainter::opaqueWhite, Label::Wrap::Cut, pinNameWidest))
                ->withWidth(pinNameWidth);
        });
    auto* const remove = (new Button("", [onDeletePin = std::move(onDeletePin), i] { onDeletePin(i); }))
                             ->withIcon(Material::trash)
                             ->withFaceColor(Color::danger)
                             ->withToolTip("Delete pin");
    // The name's column takes the free width and centres the name's line in the row's height.
    auto* const nameCell
        = new Column(Layout::WithProportion<1> {}, makeSpacer(), name, Layout::WithProportion<1> {}, makeSpacer());
    return new Row(new Center(visible), new Center(new Margin<0, 2, 0, 2>(new IconLabel(Material::mapPin))),
        Layout::WithProportion<1> {}, nameCell, new Center(remove));
}

} // namespace quarrytide
