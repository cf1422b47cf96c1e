/*
 * Forwards item drawing straight to the GUI painter with the tint held at that moment, so setColor
 * must come before the draws it should affect.
 */
#include "render/GuiItemPainter.h"

#include "foundation/SdlFunctions.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

// Keeps references only: the painter and the font must outlive this object.
GuiItemPainter::GuiItemPainter(IGuiPainter& painter, const Font& font)
    : m_painter(painter)
    , m_font(font)
{
}

void GuiItemPainter::drawMaterial(Material& material, int x, int y)
{
    m_painter.drawMaterial(material, x, y, m_colour);
}

void GuiItemPainter::drawMaterial(Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight,
    int x, int y, int width, int height)
{
    m_painter.drawMaterial(material, sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height, m_colour);
}

void GuiItemPainter::drawRect(int x, int y, int width, int height)
{
    m_painter.drawRect(x, y, width, height, m_colour);
}

int GuiItemPainter::measureText(const std::string& text) { return IGuiPainter::measureText(m_font, text, false).x; }

void GuiItemPainter::drawText(const std::string& text, int x, int y)
{
    // The painter returns the colour the text ended in; dropping it keeps a colour change inside
    // the text from tinting later draws.
    m_painter.drawText(m_font, x, y, text, false, m_colour);
}

uint32_t GuiItemPainter::getMilliseconds() { return sdl::SDL_GetTicks(); }

} // namespace quarrytide
