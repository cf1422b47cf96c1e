#pragma once
// Item icons and bars drawn on the GUI: the item painter over the frame's GUI painter, with the
// client's generic font for counts and labels. The tint that setColor sets is this object's own
// and starts opaque white, so nothing an item sets outlives the item painter. The GUI has no world
// to mesh into: the meshed icons and block models are drawn by the in-game view's painter, and
// draw nothing here.

#include "items/IItemPainter.h"

namespace quarrytide {

class Font;
class IGuiPainter;

class GuiItemPainter : public IItemPainter {
public:
    GuiItemPainter(IGuiPainter& painter, const Font& font);

    void setColor(glm::vec4 color) override { m_colour = color; }
    void drawMaterial(Material& material, int x, int y) override;
    void drawMaterial(Material& material, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x, int y,
        int width, int height) override;
    void drawRect(int x, int y, int width, int height) override;
    int measureText(const std::string& text) override;
    void drawText(const std::string& text, int x, int y) override;
    void drawMeshedIcon(Material&, glm::vec3) override { }
    void drawMeshedIconFlat(Material&, const glm::mat4&) override { }
    void drawBlockModel(Block&, const glm::mat4&) override { }
    uint32_t getMilliseconds() override;

private:
    IGuiPainter& m_painter;
    const Font& m_font;
    glm::vec4 m_colour { 1.0f, 1.0f, 1.0f, 1.0f };
};

} // namespace quarrytide
