#pragma once
// An item kind that a player wears in an equipment slot. Equipment is polled: the player asks its
// slots in order for thrust and acceleration and updates every worn item each tick. Every
// operation has a default, so a kind overrides only what it gives.

#include <cstdint>
#include <string>

namespace quarrytide {

class ItemStack;
class Player;
class Widget;

class IEquipment {
public:
    // 0 gives no map; the map items give 1 to 3, each showing more of the world map.
    enum class MapLevel : uint8_t { None = 0, Carved = 1, Paper = 2, Cheat = 3 };

    virtual MapLevel getMapLevel() { return MapLevel::None; }
    virtual float generateThrust(ItemStack&) { return 0.0f; }
    virtual float generateAcceleration(ItemStack&) { return 0.0f; }
    // Fluid that other equipment draws from this one.
    virtual int pullFluidForEquipment(ItemStack&, const std::string&, int) { return 0; }
    // Runs while the player wearing it is updated.
    virtual void onPlayerUpdating(Player&, ItemStack&) { }
    // A new widget that the in-game view shows while the equipment is worn; the caller owns it.
    // Null stands for the empty transparent panel, which the in-game view makes itself, since
    // widgets belong to the client.
    virtual Widget* createOverlayWidget(Player&, ItemStack&) { return nullptr; }

protected:
    ~IEquipment() = default;
};

} // namespace quarrytide
