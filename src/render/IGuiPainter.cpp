#include "render/IGuiPainter.h"

#include <algorithm>
#include <span>

#include <glm/common.hpp>

#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "render/Font.h"

namespace quarrytide {

IGuiPainter::Saved::Saved(IGuiPainter& painter)
    : m_painter(painter)
    , m_depth(painter.m_viewports.size())
{
    painter.m_viewports.push_back(painter.m_viewports.back());
}

IGuiPainter::Saved::~Saved() { m_painter.restoreDepth(m_depth); }

IGuiPainter::IGuiPainter(glm::ivec2 virtualSize)
    : m_virtualSize(virtualSize)
    , m_viewports { VirtualViewport { { 0, 0 }, virtualSize, { 0, 0 }, virtualSize } }
{
}

IGuiPainter::~IGuiPainter() = default;

std::shared_ptr<Material> IGuiPainter::createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels)
{
    auto material = std::make_shared<Material>();
    material->setImage(size.x, size.y,
        std::span<const uint8_t>(rgbaPixels, static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4));
    return material;
}

void IGuiPainter::VirtualViewport::clip(glm::ivec2 position, glm::ivec2 newSize)
{
    pos += position;
    size = glm::min(size - position, newSize);
    const glm::ivec2 topLeft = glm::max(clipPos, pos);
    const glm::ivec2 bottomRight = glm::min(clipPos + clipSize, pos + size);
    clipPos = topLeft;
    clipSize = glm::max(bottomRight - topLeft, glm::ivec2(0));
}

AppliedViewport IGuiPainter::VirtualViewport::applied() const
{
    if (size.x <= 0 || size.y <= 0 || pos.x + size.x <= 0 || pos.y + size.y <= 0)
        return {};
    AppliedViewport result;
    result.x = static_cast<float>(pos.x * 4);
    result.y = static_cast<float>(pos.y * 4);
    result.width = static_cast<float>(size.x * 4);
    result.height = static_cast<float>(size.y * 4);
    glm::ivec2 offset = clipPos * 4;
    glm::ivec2 extent = clipSize * 4;
    for (int axis = 0; axis < 2; ++axis) {
        if (offset[axis] < 0) {
            extent[axis] = std::max(0, extent[axis] + offset[axis]);
            offset[axis] = 0;
        }
    }
    result.scissorX = offset.x;
    result.scissorY = offset.y;
    result.scissorWidth = static_cast<uint32_t>(extent.x);
    result.scissorHeight = static_cast<uint32_t>(extent.y);
    return result;
}

void IGuiPainter::restoreDepth(size_t depth)
{
    if (depth < 1 || depth > m_viewports.size())
        crash("Sanity check failed: a painter state restored out of order");
    m_viewports.resize(depth);
    onViewportChanged();
}

void IGuiPainter::clip(glm::ivec2 position, glm::ivec2 size)
{
    m_viewports.back().clip(position, size);
    onViewportChanged();
}

void IGuiPainter::drawMaterial(const Material& material, int x, int y, glm::vec4 colour)
{
    drawMaterial(
        material, 0, 0, material.width(), material.height(), x, y, material.width(), material.height(), colour);
}

void IGuiPainter::drawMaterial(const Material& material, int x, int y, int width, int height, glm::vec4 colour)
{
    drawMaterial(material, 0, 0, width, height, x, y, width, height, colour);
}

glm::ivec2 IGuiPainter::measureText(const Font& font, const std::string& text, bool masked)
{
    return layoutText(font, text, masked, nullptr, nullptr);
}

std::string_view IGuiPainter::visiblePrefix(const std::string& text, int width)
{
    constexpr size_t mostBytesPerPixel = 11;
    const size_t limit = static_cast<size_t>(std::max(width, 0)) * mostBytesPerPixel;
    size_t end = text.size();
    if (end > limit) {
        end = limit;
        // Back to the start of the character that the cut would split.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            --end;
    }
    return std::string_view(text).substr(0, end);
}

std::string IGuiPainter::colorstr(glm::vec4 colour) { return quarrytide::colorstr(colour); }

ToolTip& IGuiPainter::createToolTip()
{
    m_toolTip = std::make_unique<ToolTip>();
    return *m_toolTip;
}

void IGuiPainter::drawToolTip(int x, int y)
{
    if (m_toolTip)
        quarrytide::drawToolTip(*this, *m_toolTip, x, y);
}

void drawToolTip(IGuiPainter& painter, const ToolTip& toolTip, int x, int y)
{
    constexpr int linePitch = 7;
    const std::vector<ToolTip::Line>& lines = toolTip.getColoredLines();
    if (lines.empty())
        return;
    int width = 0;
    for (const ToolTip::Line& line : lines)
        width = std::max(width, IGuiPainter::measureText(Font::generic, line.text, false).x);
    const int count = static_cast<int>(lines.size());
    painter.drawRect(x, y, width + 4, linePitch * count + 3, Color::faded);
    painter.drawRect(x + 1, y + 1, width + 2, linePitch * count + 1, IGuiPainter::opaqueBlack);
    for (int i = 0; i < count; ++i)
        painter.drawText(Font::generic, x + 2, y + 2 + linePitch * i, lines[i].text, false, lines[i].color);
}

} // namespace quarrytide
