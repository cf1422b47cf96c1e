/*
 * Counts the uses a tool stack has spent and turns that count into its durability bar and tooltip.
 * The count lives in the stack's state, while the tool object holds what its stacks share, such as
 * the icon and the limit. Harvesting raises the count through wear; drawing and the tooltip read
 * it through usesLeft, whose result also picks the colour.
 */
#include "items/BasicTool.h"

#include "blocks/Block.h"
#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Format.h"
#include "items/IItemPainter.h"
#include "items/ItemBars.h"
#include "world/LocalWorld.h"

namespace quarrytide {

BasicTool::BasicTool(std::string id, Material& material, uint32_t maxUses)
    : StatefulItem<BasicToolState>(std::move(id))
    , material(material)
    , maxUses(maxUses)
{
}

uint32_t BasicTool::usesLeft(ItemStack& stack)
{
    // The subtraction is unsigned, so a count above the limit would wrap to a huge number: with
    // maxUses 100, 30 spent give 70 left and 120 spent give 0.
    const uint32_t spent = uses(stack);
    return spent >= maxUses ? 0 : maxUses - spent;
}

glm::vec4 BasicTool::getUsesColor(uint32_t usesLeft) const { return getWearColor(usesLeft, maxUses); }

int BasicTool::getUsesBarWidth(uint32_t usesLeft) const { return getWearBarWidth(usesLeft, maxUses); }

void BasicTool::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(material, x, y);
    if (uses(stack) == 0)
        return;
    const uint32_t left = usesLeft(stack);
    drawWearBar(painter, x, y, getUsesColor(left), getUsesBarWidth(left));
}

void BasicTool::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(material, position);
}

void BasicTool::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(material, model);
}

void BasicTool::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    const uint32_t left = usesLeft(stack);
    toolTip.addLine(formatString("Uses left: $+$+/$+", colorstr(getUsesColor(left)), left, maxUses));
}

void BasicTool::harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position)
{
    Block* const block = world.getBlockAt(position);
    // The block is tested before breakBlock takes it away. Where there is none, no use is spent,
    // though breakBlock is still called.
    if (block && !block->canManuallyDig())
        wear(stack);
    world.breakBlock(position, true);
}

void BasicTool::wear(ItemStack& stack)
{
    // A reference, so that the increment lands in the stack's own state.
    uint32_t& spent = uses(stack);
    if (spent < maxUses)
        ++spent;
}

PoweredTool::PoweredTool(std::string id, Material& material, int uses, float power, std::string displayName)
    : BasicTool(std::move(id), material, static_cast<uint32_t>(uses))
    , power(power)
    , displayName(std::move(displayName))
{
}

std::string PoweredTool::getDisplayName(ItemStack&) { return displayName; }

void PoweredTool::getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip)
{
    BasicTool::getExtraToolTipLines(stack, toolTip);
    toolTip.addLine(formatString("Power: $+$+", colorstr(Color::toolPower), power));
}

} // namespace quarrytide
