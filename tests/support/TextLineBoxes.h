#pragma once
// The boxes each line of a drawn text covers, for tests that check what the text lies over.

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

} // namespace quarrytide
