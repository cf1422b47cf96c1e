/*
 * Keeps a charge in joules in each battery stack and lets a chemical reactor refill it. Decoding a
 * state, pulling, pushing and the reactor's update all work on the int that getState returns,
 * while drawing, the tooltip and merging read it through getEnergy. The icon shows the charge as
 * whole rows laid over the plain battery picture.
 */
#include "items/Battery.h"

#include <algorithm>
#include <memory>

#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/EnergyStore.h"
#include "items/IItemPainter.h"
#include "machines/MChemicalReactor.h"
#include "machines/components/MultiBlockComponent.h"
#include "world/ElectricLink.h"

namespace quarrytide {

Battery::Battery(std::string id)
    : StatefulItem<int>(std::move(id))
{
}

int Battery::getEnergy(ItemStack& stack) { return getState(stack); }

// The division rounds down, so 624 J show no row and 625 J show the first.
int Battery::getChargeRows(int energy) { return std::clamp(energy, 0, capacity) / joulesPerChargeRow; }

size_t Battery::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    const size_t used = StatefulItem<int>::deserializeState(data, length, stack);
    int& energy = getState(stack);
    // Decoded data may hold any int, so it is clamped in place before anything else reads the
    // charge.
    energy = std::clamp(energy, 0, capacity);
    return used;
}

void Battery::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(Material::battery, x, y);
    // The charge rises from the icon's bottom, one row per 625 J.
    const int rows = getChargeRows(getEnergy(stack));
    const int size = IItemPainter::iconSize;
    // Source and target start at the same offset, so the charged picture lines up with the one
    // beneath: 3 rows cover the lowest 3, from size - 3 down.
    if (rows > 0)
        painter.drawMaterial(Material::chargedBattery, 0, size - rows, size, rows, x, y + size - rows, size, rows);
}

void Battery::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(Material::battery, position);
}

void Battery::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(Material::battery, model);
}

std::string Battery::getDisplayName(ItemStack&) { return "Battery"; }

void Battery::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    toolTip.addLine(formatString("$+/$+ J", getEnergy(stack), capacity));
}

// The item is compared first, so the charges are read only for two stacks of the same item. A
// stack has one charge for all it holds, so unequal ones stay apart.
bool Battery::canMerge(ItemStack& a, ItemStack& b) { return a.item == b.item && getEnergy(a) == getEnergy(b); }

int Battery::pullEnergy(ItemStack& stack, int amount) { return energyStore::pull(getState(stack), capacity, amount); }

int Battery::pushEnergy(ItemStack& stack, int amount) { return energyStore::push(getState(stack), capacity, amount); }

void Battery::describeInChemicalReactor(ItemStack&, std::ostream& out)
{
    out << "Powers electric components in reactor.\n";
    out << "Automatically recharges from energy input.\n";
}

void Battery::updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor)
{
    // Only the gap is asked for: a battery 1000 J short that is given 400 J is left 600 J short.
    const int missing = capacity - getEnergy(stack);
    if (missing <= 0)
        return;
    const std::shared_ptr<ElectricLink> input = reactor.getComponent<MultiBlockComponent>().getEnergyInput();
    if (!input)
        return;
    // The link never gives more than asked, so the charge stays within the capacity.
    getState(stack) += std::clamp(input->drainEnergy(missing), 0, missing);
}

} // namespace quarrytide
