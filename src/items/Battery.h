#pragma once
// The chargeable battery: its stacks store 0 to 5000 J. Machines charge and drain it through the
// energy interface; inside a chemical reactor it powers the reactor's electric components and
// refills itself every tick from whatever feeds the structure's energy input.

#include <ostream>
#include <string>

#include "items/IChemicalReactorComponent.h"
#include "items/IEnergyContainingItem.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Battery : public StatefulItem<int>, public IEnergyContainingItem, public IChemicalReactorComponent {
public:
    static constexpr int capacity = 5000;
    // The joules that one row of the 8-row charge overlay stands for.
    static constexpr int joulesPerChargeRow = 625;

    explicit Battery(std::string id);

    // The stored joules, 0 to the capacity.
    int getEnergy(ItemStack& stack);
    // The bottom rows of the icon that the charge overlay covers, 0 to 8.
    static int getChargeRows(int energy);

    // A decoded charge outside 0 to the capacity (damaged bytes) is brought back into it.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    // The battery icon; the charge overlay of getChargeRows rows is the renderer's to draw.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    std::string getDisplayName(ItemStack& stack) override;
    // "E/5000 J".
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;
    // Batteries stack only with batteries of exactly the same charge.
    bool canMerge(ItemStack& a, ItemStack& b) override;

    // Both move at most amount (nothing for an amount below 1) and return what moved.
    int pullEnergy(ItemStack& stack, int amount) override;
    int pushEnergy(ItemStack& stack, int amount) override;

    void describeInChemicalReactor(ItemStack& stack, std::ostream& out) override;
    // Tops the battery up to full from the reactor's energy input, when the structure has one.
    void updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor) override;
};

} // namespace quarrytide
