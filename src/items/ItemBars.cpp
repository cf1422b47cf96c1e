/*
 * Shows wear and fill levels as one-pixel lines inside an item's icon: getWearColor and
 * getWearBarWidth turn a remaining amount into the colour and width that drawWearBar takes, while
 * drawSideGauge is given its height ready-made.
 */
#include "items/ItemBars.h"

#include "foundation/Color.h"
#include "items/IItemPainter.h"

namespace quarrytide {

namespace {
constexpr glm::vec4 iconBarBackground { 0.0f, 0.0f, 0.0f, 1.0f };
} // namespace

glm::vec4 getWearColor(int64_t left, int64_t total)
{
    // Both divisions round down: of a total of 128, 65 and up is High, 26 to 64 is Medium, and 25
    // or less is Low.
    if (left > total / 2)
        return Color::toolUsesLeftHigh;
    if (left > total / 5)
        return Color::toolUsesLeftMedium;
    return Color::toolUsesLeftLow;
}

int getWearBarWidth(uint32_t left, uint32_t total)
{
    if (total == 0)
        return 0;
    // Widened before multiplying, since left times iconSize can pass 32 bits. 100 of 128 gives 800
    // / 128, so 6 pixels.
    return static_cast<int>(static_cast<uint64_t>(left) * IItemPainter::iconSize / total);
}

void drawWearBar(IItemPainter& painter, int x, int y, glm::vec4 color, int width)
{
    const int bottom = y + IItemPainter::iconSize - 1;
    painter.setColor(iconBarBackground);
    painter.drawRect(x, bottom, IItemPainter::iconSize, 1);
    painter.setColor(color);
    painter.drawRect(x, bottom, width, 1);
}

void drawSideGauge(IItemPainter& painter, int x, int y, int height)
{
    const int right = x + IItemPainter::iconSize - 1;
    painter.setColor(iconBarBackground);
    painter.drawRect(right, y, 1, IItemPainter::iconSize);
    painter.setColor(Color::toolUsesLeftHigh);
    painter.drawRect(right, y + IItemPainter::iconSize - height, 1, height);
}

} // namespace quarrytide
