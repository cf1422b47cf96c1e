#pragma once
// The map tools and the column of toggles that picks one. The pan tool drags the map with the
// left button; the pin tool opens, on a left release, a small popup that names a pin and places
// it at the column under the mouse. Each tool is one static object, so the pan tool's drag state
// outlives any view or menu.

#include <string>

#include <glm/vec2.hpp>

#include "items/IEquipment.h"
#include "ui/Containers.h"
#include "ui/MapView.h"
#include "ui/Toggles.h"

namespace quarrytide {

class MapPanTool : public MapTool {
public:
    static MapPanTool instance;

    const Material& getIcon() override;
    std::string getName() override { return "Pan"; }
    void onMouseDown(MapView& view, uint8_t button, glm::ivec2 pos) override;
    // The view passes on only releases inside it, so after a release outside the drag goes on
    // until the next left release inside.
    void onMouseUp(MapView& view, uint8_t button, glm::ivec2 pos) override;
    // The map follows the mouse; world y grows upwards and screen y downwards.
    void onMouseMoved(MapView& view, glm::ivec2 pos) override;
    IEquipment::MapLevel getRequiredMapLevel() override { return IEquipment::MapLevel::Carved; }

    bool dragging = false;
    glm::ivec2 dragStart { 0 };
    glm::ivec2 originAtStart { 0 };
};

class MapPinTool : public MapTool {
public:
    static MapPinTool instance;

    const Material& getIcon() override;
    std::string getName() override { return "Place pin"; }
    // A left release opens the naming popup 7 pixels left of and 8 above the mouse, its field
    // focused and emptied; Return or the accept button places the pin at the column hovered at
    // the release, the cancel button places none. The field stops at the longest name a pin
    // keeps; when the player has every pin the map holds, the popup says so instead.
    void onMouseUp(MapView& view, uint8_t button, glm::ivec2 pos) override;
    // What the popup says when the player has every pin the map holds.
    static std::string fullMapText();
    IEquipment::MapLevel getRequiredMapLevel() override { return IEquipment::MapLevel::Paper; }

    // The name being typed, one for the whole program; each new popup empties it.
    static std::string& pinName();
};

// One toggle per tool the map level offers, pan first.
class MapToolBox : public CompoundWidget {
public:
    MapToolBox(MapTool*& currentTool, IEquipment::MapLevel level);
    ~MapToolBox() override;

    static IconToggle<MapTool*>* makeToolToggle(MapTool*& currentTool, MapTool& tool);
};

} // namespace quarrytide
