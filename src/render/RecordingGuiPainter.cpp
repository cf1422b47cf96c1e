/*
 * Turns GUI draw calls into a list of records. Each draw method fills in what is particular to it
 * and passes the record to keep, which adds the window-wide position, the size and the current
 * viewport's clip, then appends it or drops it.
 */
#include "render/RecordingGuiPainter.h"

#include "render/Font.h"

namespace quarrytide {

bool RecordingGuiPainter::keep(Draw draw, int x, int y, int width, int height)
{
    const VirtualViewport& viewport = currentViewport();
    if (viewport.isEmpty() || width <= 0 || height <= 0)
        return false;
    // The clip is stored beside the rectangle, not applied to it, so a rectangle wholly outside a
    // non-empty clip is still kept.
    draw.pos = getAbsPos({ x, y });
    draw.size = { width, height };
    draw.clipPos = viewport.clipPos;
    draw.clipSize = viewport.clipSize;
    m_draws.push_back(std::move(draw));
    return true;
}

void RecordingGuiPainter::drawMaterial(const Material& material, int sourceX, int sourceY, int sourceWidth,
    int sourceHeight, int x, int y, int width, int height, glm::vec4 colour)
{
    Draw draw;
    draw.kind = Kind::Material;
    draw.colour = colour;
    // Only the address is kept, so the material must outlive the record; drawText does the same
    // with its font's sheet.
    draw.material = &material;
    draw.sourcePos = { sourceX, sourceY };
    draw.sourceSize = { sourceWidth, sourceHeight };
    keep(std::move(draw), x, y, width, height);
}

void RecordingGuiPainter::drawRect(int x, int y, int width, int height, glm::vec4 colour)
{
    Draw draw;
    draw.kind = Kind::Rect;
    draw.colour = colour;
    keep(std::move(draw), x, y, width, height);
}

glm::vec4 RecordingGuiPainter::drawText(
    const Font& font, int x, int y, const std::string& text, bool masked, glm::vec4 colour)
{
    // Each colour escape replaces the rgb and leaves the caller's alpha.
    glm::vec4 ended = colour;
    const glm::ivec2 size
        = layoutText(font, text, masked, nullptr, [&](glm::vec3 rgb) { ended = glm::vec4(rgb, ended.a); });
    Draw draw;
    draw.kind = Kind::Text;
    draw.colour = colour;
    draw.material = &font.sheet;
    draw.text = text;
    draw.masked = masked;
    // The empty text still counts: it is asked for and takes one line.
    keep(std::move(draw), x, y, std::max(size.x, 1), size.y);
    return ended;
}

} // namespace quarrytide
