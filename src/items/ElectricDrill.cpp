/*
 * Keeps a drill's charge as the int state of its stack and derives the gauge, the tool tip,
 * merging and digging from it. Each read of the charge first writes the clamped value back into
 * the stack, so even drawing the icon brings a damaged state into range. A dig passes canDig,
 * which needs charge, and ends in harvest, which spends it.
 */
#include "items/ElectricDrill.h"

#include <algorithm>

#include "blocks/Block.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "items/EnergyStore.h"
#include "items/IItemPainter.h"
#include "items/ItemBars.h"
#include "world/LocalWorld.h"

namespace quarrytide {

ElectricDrill::ElectricDrill(std::string id)
    : StatefulItem<int>(std::move(id))
{
}

int ElectricDrill::getEnergy(ItemStack& stack)
{
    int& energy = getState(stack);
    energy = std::clamp(energy, 0, capacity);
    return energy;
}

// The division rounds down: 2499 J lights no pixel, 2500 J lights one, and only the full 20000 J
// lights all 8.
int ElectricDrill::getGaugeHeight(int energy) { return std::clamp(energy, 0, capacity) / joulesPerGaugePixel; }

void ElectricDrill::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(Material::electricDrill, x, y);
    drawSideGauge(painter, x, y, getGaugeHeight(getEnergy(stack)));
}

void ElectricDrill::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(Material::electricDrill, position);
}

void ElectricDrill::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(Material::electricDrill, model);
}

std::string ElectricDrill::getDisplayName(ItemStack&) { return "Electric Drill"; }

void ElectricDrill::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    toolTip.addLine(formatString("$+/$+ J", getEnergy(stack), capacity));
}

bool ElectricDrill::canMerge(ItemStack& a, ItemStack& b)
{
    // A stack has one state for all its items, so merging charged drills could not keep both
    // charges.
    return a.item == b.item && getEnergy(a) == 0 && getEnergy(b) == 0;
}

int ElectricDrill::pullEnergy(ItemStack& stack, int amount)
{
    return energyStore::pull(getState(stack), capacity, amount);
}

int ElectricDrill::pushEnergy(ItemStack& stack, int amount)
{
    return energyStore::push(getState(stack), capacity, amount);
}

bool ElectricDrill::canDig(ItemStack& stack, Block&) { return getEnergy(stack) > 0; }

float ElectricDrill::getPowerAgainst(ItemStack&, Block& block) { return block.getHardness() * 0.5f; }

Sound& ElectricDrill::getDigSoundFor(ItemStack&, Block&) { return Sound::drill; }

void ElectricDrill::harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position)
{
    world.breakBlock(position, true);
    // The pulled amount is ignored: at 0 J the block still breaks, so canDig must be asked
    // beforehand.
    pullEnergy(stack, 1);
}

} // namespace quarrytide
