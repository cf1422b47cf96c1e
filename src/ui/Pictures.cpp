/*
 * Paints at the widget's own origin and reports the picture's size to the layout; the animated
 * widget asks for the current frame on each call and keeps none itself.
 */
#include "ui/Pictures.h"

#include "foundation/Material.h"
#include "render/CubemapAnimation.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

glm::ivec2 IconLabel::getMinSize() { return { icon.width(), icon.height() }; }

void IconLabel::draw(IGuiPainter& painter) { painter.drawMaterial(icon, 0, 0); }

glm::ivec2 AnimationView::getMinSize()
{
    const Material& frame = animation.getCurrentFrame();
    return { frame.width(), frame.height() };
}

void AnimationView::draw(IGuiPainter& painter) { painter.drawMaterial(animation.getCurrentFrame(), 0, 0); }

} // namespace quarrytide
