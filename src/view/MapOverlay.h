#pragma once
// The corner map of a worn map item: a small map that follows the player in the top-right corner
// of the screen, at the item's map level. It draws the world of the in-game view, so it is made
// only while that view is the current screen; elsewhere it is an empty panel. The toolkit's
// equipment overlay table cannot name the view, so the in-game view adds the map kinds to it.

namespace quarrytide {

class Player;
class Widget;

// The overlay of the map worn in the slot (0 to 3); the caller owns it.
Widget* createMapOverlay(Player& player, int wornSlot);

// Puts createMapOverlay in the equipment overlay table for the carved, paper and cheat map; the
// first call only, so a factory registered later for one of them stays.
void registerMapOverlays();

} // namespace quarrytide
