#include "machines/belts/BeltView.h"

namespace quarrytide {

void BeltView::advance()
{
    ++tickCounter;
    if (tickCounter % 6 != 0)
        return;
    if (belt.hasItems() && belt.absolutePosition(belt.items.back()) >= static_cast<int64_t>(belt.length) * 8 - 1)
        return;
    ++belt.time;
}

bool BeltView::needsUpdate(const Belt& other, bool otherRunning) const
{
    if (!otherRunning && belt.time != other.time)
        return true;
    return !(belt == other) || running != otherRunning;
}

}  // namespace quarrytide
