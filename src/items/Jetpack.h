#pragma once
// The jetpack: a worn petrol tank of 10000 units that gives upward thrust, one unit a tick, and
// tops itself up from the petrol capsules worn beside it. Its stacks hold a JetpackState.

#include <optional>
#include <string>

#include "items/IEquipment.h"
#include "items/IFluidContainingItem.h"
#include "items/ItemStates.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Player;

class Jetpack : public StatefulItem<JetpackState>, public IFluidContainingItem, public IEquipment {
public:
    static constexpr int capacity = 10000;
    // The upward speed, in blocks per tick, that one unit of petrol gives.
    static constexpr float thrust = 0.013f;
    // The units that one pixel of the 8-pixel fuel gauge stands for.
    static constexpr int unitsPerGaugePixel = 1250;
    // The only fluid a jetpack burns.
    static constexpr const char* fuel = "main:petrol";

    // What the on-screen fuel gauge shows.
    struct FuelReading {
        std::string fluid;
        int amount = 0;
        int capacity = Jetpack::capacity;
    };

    explicit Jetpack(std::string id);

    bool canStoreFluid(const std::string& fluid) const;
    // A decoded state is brought within the jetpack's limits: a fluid other than petrol (an
    // unregistered name among them) reads as no fluid and nothing held, and the amount stays
    // within 0 and the capacity.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    std::string getFluidName(ItemStack& stack) override;
    int getFluidAmount(ItemStack& stack) override;
    // Takes out up to amount of the fluid held (nothing of another fluid); the name stays.
    int pullFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    // Takes petrol only, up to the capacity, and names it from the first push on.
    int pushFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    // Exactly when pushFluid would take some: petrol, while there is room.
    bool canTakeFluid(ItemStack& stack, const std::string& fluid) override;

    // One unit burnt for 0.013 upwards while any is left; the fluid name is not looked at.
    float generateThrust(ItemStack& stack) override;
    // Refuels from the other worn equipment once the jetpack has held petrol, up to the capacity.
    void onPlayerUpdating(Player& player, ItemStack& stack) override;

    std::string getDisplayName(ItemStack& stack) override;
    // "A/10000 ml F", F the display name of the fluid held, empty when none is registered.
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    // Only empty jetpacks stack together.
    bool canMerge(ItemStack& a, ItemStack& b) override;

    // The icon with the fuel gauge along its right edge.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    // The pixels of the inventory gauge, 0 to 8, filled from the bottom.
    static int getGaugeHeight(int amount);

    // The on-screen gauge finds its jetpack again at every draw through the wearer and the worn
    // slot (0 to 3), never through a reference into the stack's state, which any write to the
    // slot frees. The slot that holds the stack, none when the player does not wear it.
    static std::optional<int> findWornSlot(Player& player, const ItemStack& stack);
    // The fuel of the jetpack worn in the slot; none once the slot holds something else.
    static std::optional<FuelReading> readWornFuel(Player& player, int wornSlot);

private:
    // The stack's state without creating one: the zero state for a stack that has none.
    const JetpackState& peekState(const ItemStack& stack) const;
};

} // namespace quarrytide
