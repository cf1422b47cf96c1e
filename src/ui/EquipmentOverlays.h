#pragma once
// The widgets that worn equipment shows over the world, found by the worn item's kind. Item kinds
// sit below the toolkit and cannot build widgets, so the in-game view asks this table for the
// overlay of each equipment slot and builds a new one when the kind in the slot changes. The
// jetpack's fuel gauge is in it from the start; the in-game view adds the maps' corner map when
// it is made, before it first asks the table.

#include <functional>
#include <string>

#include "ui/Containers.h"

namespace quarrytide {

class Player;

// Builds the overlay of the kind worn in the slot (0 to 3); the caller owns it.
using EquipmentOverlayFactory = std::function<Widget*(Player& player, int wornSlot)>;

// A later factory for one item id replaces the earlier.
void registerEquipmentOverlay(const std::string& itemId, EquipmentOverlayFactory factory);
// The overlay of the kind worn in the slot; null for an empty slot or a kind without one.
Widget* createEquipmentOverlay(Player& player, int wornSlot);

// The jetpack worn in a slot as a tank gauge. It reads the fuel through the player's worn slot at
// every draw, never through the stack, whose state any write to the slot frees; once the slot
// holds no jetpack it shows an empty tank.
class WornFuelGauge : public Widget {
public:
    WornFuelGauge(Player& player, int wornSlot);
    ~WornFuelGauge() override;

    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override;
    void onResize(glm::ivec2 newSize) override;
    void onMouseMoved(glm::ivec2 position) override;

private:
    Player& player;
    int wornSlot;
    std::string fluid;
    int amount = 0;
    Widget* tank;
};

// The jetpack's overlay: the icon and its fuel gauge in a frame at the bottom left of the screen.
Widget* createJetpackOverlay(Player& player, int wornSlot);

} // namespace quarrytide
