/*
 * Counts wear upward in a per-stack int and derives what is shown from the ticks that remain.
 * generateAcceleration advances the count; the tooltip and the wear bar turn it into ticks left,
 * then into a colour and a text or width. Access through getState gives a stack a state if it had
 * none, while draw goes through peekTicksRun, which leaves the stack as it was.
 */
#include "items/Shoes.h"

#include <algorithm>

#include "foundation/ColorEscape.h"
#include "foundation/Format.h"
#include "foundation/Utilities.h"
#include "items/IItemPainter.h"
#include "items/ItemBars.h"

namespace quarrytide {

// A negative running time becomes 0. The clamps in deserializeState and ticksLeftAfter depend on
// this, since std::clamp needs a lower bound that is not above the upper one.
Shoes::Shoes(std::string id, std::string displayName, Material& material, int runningTime, float acceleration)
    : StatefulItem<int>(std::move(id))
    , displayName(std::move(displayName))
    , material(material)
    , runningTime(std::max(runningTime, 0))
    , acceleration(acceleration)
{
}

size_t Shoes::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    const size_t used = StatefulItem<int>::deserializeState(data, length, stack);
    int& ticksRun = getState(stack);
    // With a running time of 100, a decoded 250 becomes 100 (spent) and -5 becomes 0 (unworn).
    ticksRun = std::clamp(ticksRun, 0, runningTime);
    return used;
}

int Shoes::getTicksLeft(ItemStack& stack) { return ticksLeftAfter(getState(stack)); }

float Shoes::generateAcceleration(ItemStack& stack)
{
    int& ticksRun = getState(stack);
    // At or beyond the running time: a count that was ever pushed past it stays spent.
    if (ticksRun >= runningTime)
        return 0.0f;
    // The test comes before the increment, so a running time of 3 gives three accelerated ticks,
    // at counts 0, 1 and 2, and the count then rests at 3.
    ++ticksRun;
    return acceleration;
}

glm::vec4 Shoes::getUsesColor(int ticksLeft) const { return getWearColor(ticksLeft, runningTime); }

int Shoes::getWearBarWidth(int ticksLeft) const
{
    // The namespace qualifier is needed: inside the class the bare name finds this one-argument
    // member. Negative ticks are raised to 0 before the cast, which would turn -1 into a huge
    // unsigned value.
    return quarrytide::getWearBarWidth(
        static_cast<uint32_t>(std::max(ticksLeft, 0)), static_cast<uint32_t>(runningTime));
}

std::string Shoes::getDisplayName(ItemStack&) { return displayName; }

void Shoes::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    const int left = getTicksLeft(stack);
    toolTip.addLine(
        formatString("Running left: $+$+", colorstr(getUsesColor(left)), formatTicks(static_cast<uint64_t>(left))));
}

void Shoes::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(material, x, y);
    const int ticksRun = peekTicksRun(stack);
    // Unworn shoes show no bar.
    if (ticksRun == 0)
        return;
    const int left = ticksLeftAfter(ticksRun);
    drawWearBar(painter, x, y, getUsesColor(left), getWearBarWidth(left));
}

void Shoes::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(material, position);
}

void Shoes::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(material, model);
}

int Shoes::peekTicksRun(const ItemStack& stack) const
{
    return stack.state ? *static_cast<const int*>(stack.state) : defaultState;
}

int Shoes::ticksLeftAfter(int ticksRun) const
{
    // Subtracts in 64 bits because a negative count could push the difference past the int range.
    // With a running time of 100, 30 ticks run leave 70 and 130 leave 0.
    const int64_t left = static_cast<int64_t>(runningTime) - ticksRun;
    return static_cast<int>(std::clamp<int64_t>(left, 0, runningTime));
}

} // namespace quarrytide
