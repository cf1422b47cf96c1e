/*
 * Moves fluid between a stack's state, which is a fluid name with an amount, and either machines
 * or the world's fluid cells. A cell stores its units as meta plus 1, so 1 to 256 units fit a
 * byte. The name outlives the amount: an emptied capsule keeps it until another fluid goes in,
 * which is why the code tests the amount as well as the name. A new name has to pass
 * canStoreFluid, whether it comes from a push, a scoop or a decoded record.
 */
#include "items/Capsule.h"

#include <algorithm>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "entities/IWorldActor.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/IItemPainter.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Capsule::Capsule(std::string id, CapsuleSize size, CapsuleTier tier, Material& material)
    : StatefulItem<CapsuleState>(std::move(id))
    , size(size)
    , tier(tier)
    , material(material)
{
}

bool Capsule::canStoreFluid(const std::string& fluid) const
{
    const Fluid* const kind = fluidRegistry.getFluidByName(fluid);
    // Tin is 0 and Lead is 1, so a tin capsule refuses a fluid of tier Lead while a lead one takes
    // both.
    return kind && static_cast<uint32_t>(tier) >= static_cast<uint32_t>(kind->capsuleTier);
}

size_t Capsule::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    const size_t used = StatefulItem<CapsuleState>::deserializeState(data, length, stack);
    CapsuleState& state = getState(stack);
    // Resetting the whole state drops the amount together with the name, so no units are left
    // without a storable fluid.
    if (!canStoreFluid(state.fluid))
        state = CapsuleState {};
    // A small capsule decoded with 7000 units is cut to 5000, which keeps the room computed as
    // capacity minus amount from going negative.
    state.amount = std::clamp(state.amount, 0, getCapacity());
    return used;
}

std::string Capsule::getFluidName(ItemStack& stack) { return getState(stack).fluid; }

int Capsule::getFluidAmount(ItemStack& stack) { return getState(stack).amount; }

int Capsule::pullFluid(ItemStack& stack, const std::string& fluid, int amount)
{
    CapsuleState& state = getState(stack);
    if (amount <= 0 || fluid != state.fluid)
        return 0;
    const int taken = std::min(state.amount, amount);
    state.amount -= taken;
    return taken;
}

int Capsule::pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount)
{
    return pullFluid(stack, fluid, amount);
}

int Capsule::pushFluid(ItemStack& stack, const std::string& fluid, int amount)
{
    // An empty name would let an amount in without any fluid to name it.
    if (amount <= 0 || fluid.empty())
        return 0;
    CapsuleState& state = getState(stack);
    if (fluid != state.fluid) {
        // The name may change only while no units are held; otherwise they would turn into the new
        // fluid.
        if (!state.fluid.empty() && state.amount != 0)
            return 0;
        if (!canStoreFluid(fluid))
            return 0;
        state.fluid = fluid;
    }
    // A small capsule at 4900 offered 300 takes 100 and reports that, leaving the other 200 to the
    // caller.
    const int accepted = std::min(getCapacity() - state.amount, amount);
    state.amount += accepted;
    return accepted;
}

bool Capsule::canTakeFluid(ItemStack& stack, const std::string& fluid)
{
    if (fluid.empty())
        return false;
    const CapsuleState& state = getState(stack);
    // Mirrors the refusals of pushFluid, so a change to one belongs in the other. The tier is
    // checked just for a new name, as the held one passed that check on its way in.
    if (fluid != state.fluid && ((!state.fluid.empty() && state.amount != 0) || !canStoreFluid(fluid)))
        return false;
    return state.amount < getCapacity();
}

void Capsule::onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side)
{
    glm::ivec3 target = position;
    target[side.axis()] += side.isPositive() ? 1 : -1;
    if (actor.isUsingItemDirectly())
        spillOntoBlock(world, stack, target);
    else
        consumeFromBlock(world, stack, target);
}

void Capsule::consumeFromBlock(LocalWorld& world, ItemStack& stack, glm::ivec3 pos)
{
    const auto* const cell = dynamic_cast<const FluidBlock*>(world.getBlockAt(pos));
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (!cell || !meta)
        return;
    CapsuleState& state = getState(stack);
    const std::string& cellFluid = cell->getFluidName();
    // An empty capsule adopts the cell's fluid; if it may not store it, the old name stays and the
    // comparison below ends the scoop.
    if ((state.fluid.empty() || state.amount == 0) && canStoreFluid(cellFluid))
        state.fluid = cellFluid;
    if (cellFluid != state.fluid)
        return;
    const int available = *meta + 1;
    const int space = getCapacity() - state.amount;
    if (space <= 0)
        return;
    // With meta 99 the cell holds 100 units; room for 40 leaves meta 59, which is 60 units. Room
    // for all 100 skips this branch, so the subtraction cannot go below 0.
    if (space < available) {
        state.amount += space;
        world.setBlockMeta(pos, static_cast<uint8_t>(*meta - space), true);
        return;
    }
    state.amount += available;
    world.setBlockAt(pos, 0, 0, true);
}

void Capsule::spillOntoBlock(LocalWorld& world, ItemStack& stack, glm::ivec3 pos)
{
    Block* const present = world.getBlockAt(pos);
    if (!present || !present->canReplaceWithPlacedBlock())
        return;
    CapsuleState& state = getState(stack);
    if (state.amount <= 0)
        return;
    const std::string blockName = state.fluid + "Block";
    if (!blockRegistry.isValidBlock(blockName))
        return;
    // Only the same fluid counts: a cell of another fluid is replaced and its fluid lost.
    const int presentUnits = present->getId() == blockName ? world.getBlockMeta(pos).value_or(0) + 1 : 0;
    // A cell already holding 100 units of this fluid has room for 156, so a capsule with 500 pours
    // 156 and keeps 344. A full cell gives 0 and is left alone.
    const int poured = std::min(fullCellUnits - presentUnits, state.amount);
    if (poured <= 0)
        return;
    state.amount -= poured;
    // The cell's new total is 1 to 256 units here, so one less fits the byte.
    world.setBlockAt(pos, blockName, static_cast<uint8_t>(presentUnits + poured - 1), true);
    world.sendSignal(pos, FluidBlock::flowSignal, 1);
}

std::string Capsule::getDisplayName(ItemStack&)
{
    return formatString(
        "$+$+Capsule", size == CapsuleSize::Small ? "Small " : "Large ", tier == CapsuleTier::Tin ? "Tin " : "Lead ");
}

void Capsule::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    const CapsuleState& state = getState(stack);
    const Fluid* const fluid = fluidRegistry.getFluidByName(state.fluid);
    toolTip.addLine(formatString("$+/$+ ml $+", state.amount, getCapacity(), fluid ? fluid->displayName : ""));
}

bool Capsule::canMerge(ItemStack& a, ItemStack& b)
{
    // With both amounts at 0, merging loses at most a remembered name and no fluid.
    return a.item == b.item && getState(a).amount == 0 && getState(b).amount == 0;
}

void Capsule::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(material, x, y);
    const std::optional<FluidBar> bar = getFluidBar(x, y, stack);
    if (bar && bar->height > 0)
        painter.drawMaterial(*bar->material, bar->sourceX, bar->sourceY, bar->width, bar->height, bar->x, bar->y,
            bar->width, bar->height);
}

void Capsule::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(material, position);
}

void Capsule::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(material, model);
}

std::optional<Capsule::FluidBar> Capsule::getFluidBar(int x, int y, ItemStack& stack)
{
    const CapsuleState& state = getState(stack);
    Fluid* const fluid = fluidRegistry.getFluidByName(state.fluid);
    if (!fluid)
        return std::nullopt;
    const bool small = size == CapsuleSize::Small;
    const int width = small ? 2 : 4;
    // Integer division rounds down: in a small capsule 999 units give 0 pixels, 1000 give 1 and
    // only the full 5000 give 5.
    const int height = std::clamp(state.amount, 0, getCapacity()) * fluidBarPixels / getCapacity();
    // A texture not loaded yet (height 0) has no rows to pick from.
    const int textureHeight = fluid->material.height();
    // Picks the lowest rows of the texture: with 16 rows, a bar of 3 starts at row 13.
    const int sourceY = textureHeight > 0 ? textureHeight - height % textureHeight : 0;
    return FluidBar { &fluid->material, 0, sourceY, width, height, x + 2 + (small ? 1 : 0), y + 7 - height };
}

} // namespace quarrytide
