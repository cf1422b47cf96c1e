#pragma once
// The boxes each line of a drawn text covers, for tests that check what the text lies over, and
// the pixels its glyphs light, for tests that read the text in a picture.

#include <sstream>
#include <string>
#include <vector>

#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "view/OverlayLayout.h"

namespace quarrytide {

// One box per line of the text drawn with its top-left at pos in the generic font: the line's
// measured width, one line pitch (the glyph height and a pixel) high.
inline std::vector<GuiBox> textLineBoxes(const std::string& text, glm::ivec2 pos)
{
    std::vector<GuiBox> boxes;
    const int pitch = Font::generic.glyphHeight + 1;
    std::istringstream lines(text);
    int y = pos.y;
    for (std::string line; std::getline(lines, line); y += pitch)
        boxes.push_back({ { pos.x, y }, { IGuiPainter::measureText(Font::generic, line, false).x, pitch } });
    return boxes;
}

// The GUI pixels a text drawn with its top-left at pos covers with its glyphs' opaque texels.
inline std::vector<glm::ivec2> glyphPixels(const std::string& text, glm::ivec2 pos)
{
    const Font& font = Font::generic;
    std::vector<glm::ivec2> pixels;
    layoutText(font, text, false,
        [&](const Font::Glyph& glyph, int pen, int line) {
            for (int y = 0; y < font.glyphHeight; ++y)
                for (int x = 0; x < glyph.width; ++x)
                    if (font.sheetBitmap.getColor(glm::uvec2(glyph.x + x, glyph.y + y)).a > 127)
                        pixels.push_back(pos + glm::ivec2(pen + x, line + y));
        },
        {});
    return pixels;
}

} // namespace quarrytide
