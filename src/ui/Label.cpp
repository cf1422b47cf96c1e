#include "ui/Label.h"

#include "render/Font.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

glm::ivec2 Label::getMinSize() { return IGuiPainter::measureText(Font::generic, text, false) + glm::ivec2(2, 2); }

void Label::draw(IGuiPainter& painter) { painter.drawText(Font::generic, 1, 1, text, false, color); }

} // namespace quarrytide
