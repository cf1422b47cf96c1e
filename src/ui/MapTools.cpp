/*
 * These tools turn the view's mouse events into a moved origin or a new pin, and the tool box
 * picks which of them is current. The pan tool saves its start on a press and works out each move
 * from there, while the pin tool acts on the release alone and passes the finished name to
 * MapView::placePin. The toggles share one currentTool pointer with the view, so a choice takes
 * effect at the next event.
 */
#include "ui/MapTools.h"

#include <vector>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Pictures.h"
#include "ui/TextField.h"

namespace quarrytide {

MapPanTool MapPanTool::instance;
MapPinTool MapPinTool::instance;

const Material& MapPanTool::getIcon() { return Material::mapPanTool; }

void MapPanTool::onMouseDown(MapView& view, uint8_t button, glm::ivec2 pos)
{
    if (button != leftButton)
        return;
    dragStart = pos;
    originAtStart = { view.origin.x, view.origin.y };
    dragging = true;
}

void MapPanTool::onMouseUp(MapView&, uint8_t button, glm::ivec2)
{
    if (button == leftButton)
        dragging = false;
}

void MapPanTool::onMouseMoved(MapView& view, glm::ivec2 pos)
{
    if (!dragging)
        return;
    // The origin is worked out from the saved start, not from the previous move, so missed or
    // repeated events add no drift. From a press at (100, 50) with the origin at (0, 0), a move to
    // (110, 60) gives (-10, 10).
    view.origin.x = originAtStart.x + dragStart.x - pos.x;
    view.origin.y = originAtStart.y + pos.y - dragStart.y;
}

const Material& MapPinTool::getIcon() { return Material::mapPin; }

std::string& MapPinTool::pinName()
{
    // A function-local static outlives every popup, so the text field and the create callback can
    // both hold a reference to it.
    static std::string label;
    return label;
}

void MapPinTool::onMouseUp(MapView& view, uint8_t button, glm::ivec2)
{
    if (button != leftButton)
        return;
    // The column is kept by value at the release, since the mouse moves on into the popup before
    // the name is confirmed.
    const glm::ivec2 column = view.getHoveredMapPos();
    std::string& label = pinName();
    label.clear();
    auto* const cancel = (new Button("", [] { Widget::closePopup(); }))
                             ->withFaceColor(Color::danger)
                             ->withToolTip("Cancel")
                             ->withIcon(Material::trash);
    auto* const icon = new Margin<0, 2, 0, 2>(new Center(new IconLabel(Material::mapPin)));
    // A player with every pin the map holds would have the next one refused: the popup says so
    // in place of the name field.
    if (view.getPinCount() >= Player::maxMapPins) {
        view.openPopupAtCursor({ -7, -8 },
            new Row(icon, new Center(new Label(fullMapText(), IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces, 140)),
                cancel));
        return;
    }
    // The popup goes with the view's popup machinery; the view outlives it.
    const auto create = [&view, &label, column] {
        Widget::closePopup();
        view.placePin(label, column);
    };
    auto* const field = (new TextField(label, create))->withLimit(Player::MapPin::maxNameBytes);
    auto* const row = new Row(icon, field,
        (new Button("", create))->withFaceColor(Color::success)->withToolTip("Create pin")->withIcon(Material::accept),
        cancel);
    field->focus();
    view.openPopupAtCursor({ -7, -8 }, row);
}

std::string MapPinTool::fullMapText()
{
    return formatString("The map holds $+ pins, its most: delete one to place another.", Player::maxMapPins);
}

MapToolBox::MapToolBox(MapTool*& currentTool, IEquipment::MapLevel level)
    : CompoundWidget([&currentTool, level] {
        std::vector<Widget*> toggles;
        // The casts give the braced list a single element type, which the loop needs to compile.
        // Levels compare by enum value: a carved map gets the pan toggle alone, a paper map both.
        for (MapTool* tool :
            { static_cast<MapTool*>(&MapPanTool::instance), static_cast<MapTool*>(&MapPinTool::instance) })
            if (static_cast<uint8_t>(tool->getRequiredMapLevel()) <= static_cast<uint8_t>(level))
                toggles.push_back(makeToolToggle(currentTool, *tool));
        return new Column(toggles);
    }())
{
}

MapToolBox::~MapToolBox() = default;

IconToggle<MapTool*>* MapToolBox::makeToolToggle(MapTool*& currentTool, MapTool& tool)
{
    auto* const toggle = new IconToggle<MapTool*>(currentTool, &tool, tool.getIcon());
    toggle->toolTip = tool.getName();
    return toggle;
}

} // namespace quarrytide
