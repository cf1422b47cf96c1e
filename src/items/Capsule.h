#pragma once
// A capsule carries an amount of one fluid in the units of the world's fluid cells. Players scoop
// fluid cells into it and pour it back out; machines fill and drain it through the fluid
// interface; worn in an equipment slot it is a fuel tank that other equipment draws from. Its
// size sets the capacity, its metal (tier) the fluids it may hold.

#include <optional>
#include <string>

#include "items/CapsuleSize.h"
#include "items/CapsuleTier.h"
#include "items/IEquipment.h"
#include "items/IFluidContainingItem.h"
#include "items/ItemStates.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Capsule : public StatefulItem<CapsuleState>, public IFluidContainingItem, public IEquipment {
public:
    static constexpr int smallCapacity = 5000;
    static constexpr int largeCapacity = 20000;

    // Where the fluid gauge of the icon comes from and goes: a rectangle of the fluid's texture
    // (source) drawn at the same size with its top-left corner at (x, y) on the screen.
    struct FluidBar {
        Material* material = nullptr;
        int sourceX = 0;
        int sourceY = 0;
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;

        bool operator==(const FluidBar&) const = default;
    };

    Capsule(std::string id, CapsuleSize size, CapsuleTier tier, Material& material);

    CapsuleSize getSize() const { return size; }
    CapsuleTier getTier() const { return tier; }
    int getCapacity() const { return size == CapsuleSize::Small ? smallCapacity : largeCapacity; }
    // Whether the fluid is registered and its capsule tier is at most this capsule's.
    bool canStoreFluid(const std::string& fluid) const;

    // A decoded state is brought within the kind's limits: a fluid this capsule cannot hold
    // (unknown to this build, or above its tier) reads as no fluid at all, and the amount is
    // kept within 0 to the capacity.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    // The id of the fluid held or last held; empty for a capsule that never held one.
    std::string getFluidName(ItemStack& stack) override;
    int getFluidAmount(ItemStack& stack) override;
    // Up to amount of the fluid the capsule names; the name stays when the amount reaches 0.
    int pullFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    // What the wearer's other equipment draws, exactly as pullFluid.
    int pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount) override;
    // Fills with the fluid the capsule holds, or any fluid it may hold once it is empty.
    int pushFluid(ItemStack& stack, const std::string& fluid, int amount) override;
    // Exactly when pushFluid would take some: room left, and the fluid held or one it may hold.
    bool canTakeFluid(ItemStack& stack, const std::string& fluid) override;

    // On the cell in front of the face: pours when the actor uses the item directly (a crouching
    // player, the item deployer), scoops otherwise.
    void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side) override;
    // Takes as much of the fluid cell at pos as fits; an emptied cell becomes air.
    void consumeFromBlock(LocalWorld& world, ItemStack& stack, glm::ivec3 pos);
    // Fills the air or fluid cell at pos with up to a full cell of the capsule's fluid, for the
    // fluids that have a fluid block; a cell of another fluid is replaced.
    void spillOntoBlock(LocalWorld& world, ItemStack& stack, glm::ivec3 pos);

    // "Small Tin Capsule"; the fluid does not appear.
    std::string getDisplayName(ItemStack& stack) override;
    // "amount/capacity ml Fluid", the fluid's display name empty when it is unknown.
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    // Only empty capsules of one kind stack together, whatever fluid they last held.
    bool canMerge(ItemStack& a, ItemStack& b) override;

    // The icon with the fluid gauge of getFluidBar over it.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    // The fluid gauge of the icon drawn at (x, y): 0 to 5 pixels high by the fill, standing on the
    // icon's row y + 7, 2 pixels wide at x + 3 (small) or 4 wide at x + 2 (large). None for a
    // capsule whose fluid is unknown.
    std::optional<FluidBar> getFluidBar(int x, int y, ItemStack& stack);

private:
    // A full fluid cell (meta 255).
    static constexpr int fullCellUnits = 256;
    // The gauge's full height in pixels.
    static constexpr int fluidBarPixels = 5;

    const CapsuleSize size;
    const CapsuleTier tier;
    Material& material;
};

} // namespace quarrytide
