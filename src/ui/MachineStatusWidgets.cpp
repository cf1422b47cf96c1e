#include "ui/MachineStatusWidgets.h"

#include <algorithm>
#include <utility>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "controllers/Controller.h"
#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "items/ToolTip.h"
#include "render/CubemapAnimation.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

namespace {
constexpr int millilitresPerPixel = 1000;
constexpr int millilitresPerMark = 5000;
} // namespace

FluidLevelIndicator::FluidLevelIndicator(std::string& fluidName, int& amount, int capacity)
    : fluidName(fluidName)
    , amount(amount)
    , capacity(capacity)
{
}

void FluidLevelIndicator::draw(IGuiPainter& painter)
{
    const int c = capacity / millilitresPerPixel;
    painter.drawRect(0, 0, 10, c + 1, IGuiPainter::opaqueBlack);
    painter.drawRect(1, 1, 8, c - 1, Color::faded);
    const Fluid* const fluid = fluidRegistry.getFluidByName(fluidName);
    const std::string amounts = formatString("$+/$+ ml", amount, capacity);
    if (fluid) {
        const int level = amount / millilitresPerPixel;
        const int textureHeight = std::max(fluid->material.height(), 1);
        // The source ends on a multiple of the texture's height, so its rows stay anchored to the
        // tank's bottom at every level.
        if (level > 0)
            painter.drawMaterial(fluid->material, 0, textureHeight - level % textureHeight, 8, level, 1, c - level, 8,
                level, IGuiPainter::opaqueWhite);
    }
    for (int mark = millilitresPerMark; mark <= capacity; mark += millilitresPerMark) {
        const int width = mark == capacity ? 9 : mark % 10000 == 0 ? 4 : 2;
        painter.drawRect(1, (capacity - mark) / millilitresPerPixel, width, 1, IGuiPainter::opaqueBlack);
    }
    if (!isMouseInside())
        return;
    ToolTip& toolTip = painter.createToolTip();
    if (fluid)
        toolTip.addLine(IGuiPainter::opaqueWhite, fluid->displayName);
    toolTip.addLine(amounts);
}

BatteryView::BatteryView(const int& energy, int capacity, int unitsPerPixel, int width)
    : energy(energy)
    , capacity(capacity)
    , unitsPerPixel(unitsPerPixel)
    , width(width)
{
}

void BatteryView::draw(IGuiPainter& painter)
{
    const int full = capacity / unitsPerPixel;
    const int level = energy / unitsPerPixel;
    const int w = width;
    if (isMouseInside())
        painter.createToolTip().addLine(formatString("$+/$+ J", energy, capacity));
    painter.drawRect(w / 3, 0, 2 * w / 3 - w / 3, 1, energy == capacity ? Color::batteryTipCharged : Color::batteryTip);
    painter.drawRect(0, 1, w, full - 1, IGuiPainter::opaqueWhite);
    painter.drawRect(1, 2, w - 2, full - 3, IGuiPainter::opaqueBlack);
    const int charge = level == full ? level - 1 : level;
    painter.drawRect(0, full - charge, w, charge, Color::batteryCharge);
    const int glow = std::min(charge - 1, full - 3);
    if (glow > 0)
        painter.drawRect(1, full - glow - 1, w - 2, glow, Color::batterySubglow);
}

Thermometer::Thermometer(int& temperature, int maxTemperature)
    : temperature(temperature)
    , maxTemperature(maxTemperature)
{
}

void Thermometer::draw(IGuiPainter& painter)
{
    const int h = size.y;
    painter.drawRect(0, 0, 7, h, IGuiPainter::opaqueBlack);
    painter.drawRect(1, 1, 5, h - 2, Color::faded);
    const int bar
        = maxTemperature == 0 ? 0 : static_cast<int>(static_cast<int64_t>(h - 2) * temperature / maxTemperature);
    painter.drawRect(1, h - bar - 1, 5, bar, Color::temperature);
    if (isMouseInside())
        painter.createToolTip().addLine(
            formatString("$+/$+", formatTemperature(temperature), formatTemperature(maxTemperature)));
}

template <typename T>
FlameStatusIndicator<T>::FlameStatusIndicator(T& remaining, T& total)
    : remaining(remaining)
    , total(total)
{
}

template <typename T> int FlameStatusIndicator<T>::litRows(T r, T n)
{
    if (n == 0 && r != n)
        return 0;
    const float ratio = r == n ? static_cast<float>(r) : static_cast<float>(r) / static_cast<float>(n);
    return std::clamp(static_cast<int>(ratio * 12.0f), 0, 12);
}

template <typename T> void FlameStatusIndicator<T>::draw(IGuiPainter& painter)
{
    painter.drawMaterial(Material::flameStatus, 0, 12, 8, 12, 0, 0, 8, 12, IGuiPainter::opaqueWhite);
    const int lit = litRows(remaining, total);
    if (lit > 0)
        painter.drawMaterial(Material::flameStatus, 0, 12 - lit, 8, lit, 0, 12 - lit, 8, lit, IGuiPainter::opaqueWhite);
    if (isMouseInside())
        painter.createToolTip().addLine(formatString("$+/$+", remaining, total));
}

template class FlameStatusIndicator<unsigned int>;

PotView::PotView(unsigned int& temperature, Widget* content)
    : Layout(content)
    , temperature(temperature)
{
}

glm::ivec2 PotView::getMinSize()
{
    const glm::ivec2 content = onlyChild().widget->getMinSize();
    return { symbolColumnWidth + content.x, std::max(content.y, symbolSize + 1) };
}

void PotView::layout()
{
    Child& child = onlyChild();
    child.offset = { symbolColumnWidth, 0 };
    child.widget->onResize(child.widget->getMinSize());
}

int PotView::symbolFrame(unsigned int kelvin) { return static_cast<int>(std::min(kelvin / 1000u, 3u)); }

void PotView::draw(IGuiPainter& painter)
{
    Layout::draw(painter);
    painter.drawMaterial(Material::potTemperature, symbolSize * symbolFrame(temperature), 0, symbolSize, symbolSize, 2,
        size.y - symbolSize - 1, symbolSize, symbolSize, IGuiPainter::opaqueWhite);
}

ControllerView::ControllerView(std::shared_ptr<Player> shownPlayer)
    : player(std::move(shownPlayer))
{
    auto* const controller = dynamic_cast<Controller*>(player->getController());
    if (controller)
        addChildren(WithProportion<1> {}, controller->getWidget());
}

ControllerView::~ControllerView()
{
    // The controller goes first; the panel's widgets, which point into it, are deleted with the
    // row right after and are no longer drawn or sent input.
    player->disconnectController();
    player.reset();
}

InfoIcon::InfoIcon(std::string text)
    : text(std::move(text))
{
}

void InfoIcon::draw(IGuiPainter& painter)
{
    painter.drawMaterial(Material::infoIcon, 0, 0);
    if (isMouseInside())
        painter.createToolTip().addLine(text);
}

void DownArrow::draw(IGuiPainter& painter) { painter.drawMaterial(Material::downArrow, 2, 2); }

} // namespace quarrytide
