/*
 * Implements the jetpack item, whose fuel lives in a JetpackState hung on each stack. Petrol
 * enters through pushFluid or the refuelling in onPlayerUpdating and leaves through pullFluid or
 * generateThrust. The fluid name outlives the petrol: emptying the tank leaves it set, and it is
 * what lets refuelling start. Drawing and the on-screen gauge read through peekState, which makes
 * no state, while the other methods use getState.
 */
#include "items/Jetpack.h"

#include <algorithm>

#include "blocks/FluidRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "items/IItemPainter.h"
#include "items/ItemBars.h"

namespace quarrytide {

Jetpack::Jetpack(std::string id)
    : StatefulItem<JetpackState>(std::move(id))
{
}

bool Jetpack::canStoreFluid(const std::string& fluid) const { return fluid == fuel; }

// The base class decodes first and the limits are applied to whatever it left in the state, even
// when it reports 0 bytes used.
size_t Jetpack::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    const size_t used = StatefulItem<JetpackState>::deserializeState(data, length, stack);
    JetpackState& state = getState(stack);
    // An empty name fails this test too, so an amount without a fluid is dropped. With petrol, a
    // stored 12000 becomes 10000 below.
    if (!canStoreFluid(state.fluid)) {
        state.fluid.clear();
        state.amount = 0;
    }
    state.amount = std::clamp(state.amount, 0, capacity);
    return used;
}

std::string Jetpack::getFluidName(ItemStack& stack) { return getState(stack).fluid; }

int Jetpack::getFluidAmount(ItemStack& stack) { return getState(stack).amount; }

int Jetpack::pullFluid(ItemStack& stack, const std::string& fluid, int amount)
{
    JetpackState& state = getState(stack);
    if (amount <= 0 || fluid != state.fluid)
        return 0;
    // The early return keeps amount above 0, as clamp needs its upper bound not below its lower.
    // Asked for 500 with 300 held, this takes 300.
    const int taken = std::clamp(state.amount, 0, amount);
    state.amount -= taken;
    return taken;
}

int Jetpack::pushFluid(ItemStack& stack, const std::string& fluid, int amount)
{
    // A jetpack holds petrol or nothing, so the only fluid it may take is petrol, which then names
    // the state; an empty name never fills it.
    if (amount <= 0 || !canStoreFluid(fluid))
        return 0;
    JetpackState& state = getState(stack);
    if (state.fluid != fluid && !state.fluid.empty() && state.amount != 0)
        return 0;
    state.fluid = fluid;
    // Only the free room is accepted: with 9900 held and 500 offered, 100 goes in and the caller
    // keeps 400. A full tank accepts 0.
    const int accepted = std::clamp(capacity - state.amount, 0, amount);
    state.amount += accepted;
    return accepted;
}

// Repeats the refusals of pushFluid without changing the amount or the name, so the two must be
// changed together.
bool Jetpack::canTakeFluid(ItemStack& stack, const std::string& fluid)
{
    const JetpackState& state = getState(stack);
    if (!canStoreFluid(fluid) || (state.fluid != fluid && !state.fluid.empty() && state.amount != 0))
        return false;
    return state.amount < capacity;
}

float Jetpack::generateThrust(ItemStack& stack)
{
    int& amount = getState(stack).amount;
    if (amount <= 0)
        return 0.0f;
    // The amount is a reference into the stack's state, so this burns the unit in place. The last
    // unit still gives full thrust, and the next call gives 0.
    --amount;
    return thrust;
}

void Jetpack::onPlayerUpdating(Player& player, ItemStack& stack)
{
    // A stack without a state gets one here and waits for a later update, since a new state names
    // no fluid to ask for.
    if (!stack.state) {
        getState(stack);
        return;
    }
    JetpackState& state = getState(stack);
    // A jetpack that has never held petrol does not start drawing it from capsules.
    if (state.fluid.empty() || state.amount >= capacity)
        return;
    // A copy of the name: the capsules asked never touch this stack, but the request should not
    // hang on its state either. A fluid id fits the string's own buffer, so nothing is allocated.
    const std::string fluid = state.fluid;
    // The request is never more than the free room, which the check above has shown to be at least
    // 1.
    const int received = player.pullFluidFromEquipment(fluid, capacity - state.amount);
    state.amount = std::clamp(state.amount + std::max(received, 0), 0, capacity);
}

std::string Jetpack::getDisplayName(ItemStack&) { return "Jetpack"; }

void Jetpack::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    const JetpackState& state = getState(stack);
    const Fluid* const fluid = fluidRegistry.getFluidByName(state.fluid);
    toolTip.addLine(formatString("$+/$+ ml $+", state.amount, capacity, fluid ? fluid->displayName : ""));
}

bool Jetpack::canMerge(ItemStack& a, ItemStack& b)
{
    // The kinds are compared first, so getState reads both stacks only when they share a kind. The
    // fluid names are not compared: a drained jetpack merges with one never filled.
    return a.item == b.item && getState(a).amount == 0 && getState(b).amount == 0;
}

void Jetpack::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(Material::jetpack, x, y);
    drawSideGauge(painter, x, y, getGaugeHeight(peekState(stack).amount));
}

void Jetpack::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(Material::jetpack, position);
}

void Jetpack::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(Material::jetpack, model);
}

// The division rounds down, so the lowest pixel appears only at 1250 units: 1249 gives 0, 9999
// gives 7 and 10000 gives 8.
int Jetpack::getGaugeHeight(int amount) { return std::clamp(amount, 0, capacity) / unitsPerGaugePixel; }

// Compares addresses, not contents, so the caller must pass the worn stack itself; an equal copy
// is found in no slot.
std::optional<int> Jetpack::findWornSlot(Player& player, const ItemStack& stack)
{
    for (int slot = 0; slot < IControlledBody::numWornSlots; ++slot) {
        if (&player.getWornStack(slot) == &stack)
            return slot;
    }
    return std::nullopt;
}

std::optional<Jetpack::FuelReading> Jetpack::readWornFuel(Player& player, int wornSlot)
{
    if (wornSlot < 0 || wornSlot >= IControlledBody::numWornSlots)
        return std::nullopt;
    const ItemStack& stack = player.getWornStack(wornSlot);
    // An empty slot has a null item, for which dynamic_cast gives null, so it ends in the same way
    // as a slot with another kind.
    auto* const jetpack = dynamic_cast<Jetpack*>(stack.item);
    if (!jetpack)
        return std::nullopt;
    const JetpackState& state = jetpack->peekState(stack);
    // The reading holds its own copy of the name and amount, so it stays valid after the slot
    // changes.
    return FuelReading { state.fluid, state.amount, capacity };
}

const JetpackState& Jetpack::peekState(const ItemStack& stack) const
{
    return stack.state ? *static_cast<const JetpackState*>(stack.state) : defaultState;
}

} // namespace quarrytide
