/*
 * Keeps the stack of viewports that GUI drawing is clipped by, along with the scale and the tool
 * tip. A clip narrows the top entry in place; a Saved pushes a copy of it and cuts the stack back
 * when its scope ends. Changes to the current viewport call onViewportChanged, so that a derived
 * painter can apply it. The bottom entry covers the window until it is clipped, and it is not
 * popped, since a restore to a depth below one crashes.
 */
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
    // The copy equals the entry below it, so nothing needs applying yet. m_depth was read before
    // this push: with one entry it is 1, and restoring to 1 drops the copy.
    painter.m_viewports.push_back(painter.m_viewports.back());
}

IGuiPainter::Saved::~Saved() { m_painter.restoreDepth(m_depth); }

IGuiPainter::IGuiPainter(glm::ivec2 virtualSize)
    : IGuiPainter(virtualSize * defaultScale, defaultScale)
{
}

// Members initialise in their declaration order and build on each other: the scale gives the
// virtual size, which gives the first viewport. No onViewportChanged call here would reach a
// derived class, whose part does not exist yet.
IGuiPainter::IGuiPainter(glm::ivec2 windowPixels, int scale)
    : m_windowSize(windowPixels)
    , m_scale(std::clamp(scale, 1, defaultScale))
    , m_virtualSize(virtualSizeOf(windowPixels, m_scale))
    , m_viewports { VirtualViewport { { 0, 0 }, m_virtualSize, { 0, 0 }, m_virtualSize } }
{
}

int IGuiPainter::scaleToFit(glm::ivec2 windowPixels, glm::ivec2 minimumGuiSize)
{
    // For a 1000 x 700 window and a 320 x 240 minimum, scale 4 gives 250 x 175 and 3 gives 333 x
    // 233, both too small; 2 gives 500 x 350 and is returned.
    for (int scale = defaultScale; scale > 1; --scale) {
        const glm::ivec2 available = virtualSizeOf(windowPixels, scale);
        if (available.x >= minimumGuiSize.x && available.y >= minimumGuiSize.y)
            return scale;
    }
    return 1;
}

void IGuiPainter::setScale(int scale)
{
    // Saved entries are measured in virtual pixels of the old scale and would be wrong at the new
    // one.
    if (getSaveDepth() != 0)
        crash("Sanity check failed: the GUI scale changed while a painter state is saved");
    scale = std::clamp(scale, 1, defaultScale);
    if (scale == m_scale)
        return;
    m_scale = scale;
    m_virtualSize = virtualSizeOf(m_windowSize, scale);
    m_viewports.front() = VirtualViewport { { 0, 0 }, m_virtualSize, { 0, 0 }, m_virtualSize };
    onViewportChanged();
}

IGuiPainter::~IGuiPainter() = default;

std::shared_ptr<Material> IGuiPainter::createMaterialFromPixels(glm::ivec2 size, const uint8_t* rgbaPixels)
{
    auto material = std::make_shared<Material>();
    // The sides are widened before multiplying, so the byte count is not computed in int; neither
    // side may be negative.
    material->setImage(size.x, size.y,
        std::span<const uint8_t>(rgbaPixels, static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4));
    return material;
}

void IGuiPainter::VirtualViewport::clip(glm::ivec2 position, glm::ivec2 newSize)
{
    // With pos 10 and size 100 on an axis, clipping to position 80 and size 50 gives pos 90 and
    // size 20. A position beyond the area makes size negative, which isEmpty and applied treat as
    // empty; clipSize stops at 0.
    pos += position;
    size = glm::min(size - position, newSize);
    const glm::ivec2 topLeft = glm::max(clipPos, pos);
    const glm::ivec2 bottomRight = glm::min(clipPos + clipSize, pos + size);
    clipPos = topLeft;
    clipSize = glm::max(bottomRight - topLeft, glm::ivec2(0));
}

AppliedViewport IGuiPainter::VirtualViewport::applied(int scale) const
{
    // The default result is a 1 x 1 viewport at 0 with a 1 x 1 scissor at 3, so nothing shows
    // while the viewport's width stays above zero, as Vulkan requires.
    if (size.x <= 0 || size.y <= 0 || pos.x + size.x <= 0 || pos.y + size.y <= 0)
        return {};
    AppliedViewport result;
    result.x = static_cast<float>(pos.x * scale);
    result.y = static_cast<float>(pos.y * scale);
    result.width = static_cast<float>(size.x * scale);
    result.height = static_cast<float>(size.y * scale);
    glm::ivec2 offset = clipPos * scale;
    glm::ivec2 extent = clipSize * scale;
    // Moving the start to 0 must also shorten the extent, or the far edge would shift: offset -20
    // with extent 80 becomes offset 0 with extent 60.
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
    // If an outer save with depth 1 ends before an inner one with depth 2, the inner finds only
    // one entry left and crashes here.
    if (depth < 1 || depth > m_viewports.size())
        crash("Sanity check failed: a painter state restored out of order");
    m_viewports.resize(depth);
    onViewportChanged();
}

void IGuiPainter::clip(glm::ivec2 position, glm::ivec2 size)
{
    // Without an open save this narrows the bottom entry, which no later restore widens again.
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
        // text[end] is the first byte cut off. If a three-byte character starts at byte 10 and the
        // limit is 11, end steps back to 10 and the whole character goes. The view points into
        // text, which must outlive it.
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
    // This destroys the previous tool tip, so a reference from an earlier call must not be used
    // any more.
    m_toolTip = std::make_unique<ToolTip>();
    return *m_toolTip;
}

glm::ivec2 IGuiPainter::toolTipSize() const { return m_toolTip ? toolTipBoxSize(*m_toolTip) : glm::ivec2(0, 0); }

glm::ivec2 IGuiPainter::toolTipPosition(int x, int y) const
{
    return keepInside({ x, y }, toolTipSize(), m_virtualSize);
}

void IGuiPainter::drawToolTip(int x, int y)
{
    if (!m_toolTip)
        return;
    const glm::ivec2 position = toolTipPosition(x, y);
    // The qualification is needed because the member of the same name hides the free function.
    quarrytide::drawToolTip(*this, *m_toolTip, position.x, position.y);
}

namespace {
// Lines follow each other as the font's own line feeds space them, so the box holds every row of
// the last line's glyphs (descenders included) above its bottom edge.
int toolTipLinePitch() { return Font::generic.glyphHeight + 1; }
}

glm::ivec2 toolTipBoxSize(const ToolTip& toolTip)
{
    const std::vector<ToolTip::Line>& lines = toolTip.getColoredLines();
    if (lines.empty())
        return { 0, 0 };
    int width = 0;
    for (const ToolTip::Line& line : lines)
        width = std::max(width, IGuiPainter::measureText(Font::generic, line.text, false).x);
    // Two pixels on each side hold the border and a gap. At a pitch of 7, three lines with a
    // widest of 50 need 54 x 23.
    return { width + 4, toolTipLinePitch() * static_cast<int>(lines.size()) + 2 };
}

glm::ivec2 keepInside(glm::ivec2 position, glm::ivec2 boxSize, glm::ivec2 screenSize)
{
    // The maximum comes last so that the top-left corner wins: on a 320-wide screen a 100-wide box
    // wanted at 250 goes to 220, while a 400-wide box goes to 0 rather than -80.
    return glm::max(glm::min(position, screenSize - boxSize), glm::ivec2(0));
}

void drawToolTip(IGuiPainter& painter, const ToolTip& toolTip, int x, int y)
{
    const std::vector<ToolTip::Line>& lines = toolTip.getColoredLines();
    if (lines.empty())
        return;
    const glm::ivec2 box = toolTipBoxSize(toolTip);
    // Order matters: the black rectangle covers all but the outer pixel of the faded one, and the
    // text goes on top.
    painter.drawRect(x, y, box.x, box.y, Color::faded);
    painter.drawRect(x + 1, y + 1, box.x - 2, box.y - 2, IGuiPainter::opaqueBlack);
    for (size_t i = 0; i < lines.size(); ++i)
        painter.drawText(Font::generic, x + 2, y + 1 + toolTipLinePitch() * static_cast<int>(i), lines[i].text, false,
            lines[i].color);
}

} // namespace quarrytide
