#pragma once
// Widgets that show a picture and take no input: IconLabel one material, AnimationView the frame
// of an animation for the current time. Each is the size of what it shows, drawn at its top-left
// corner in white; the materials and animations are global objects that outlive every widget.

#include "ui/Widget.h"

namespace quarrytide {

class Animation;

class IconLabel : public Widget {
public:
    explicit IconLabel(Material& icon)
        : icon(icon)
    {
    }
    // The material's width and height.
    glm::ivec2 getMinSize() override;
    void draw(IGuiPainter& painter) override;
    const Material& getIcon() const { return icon; }

private:
    Material& icon;
};

class AnimationView : public Widget {
public:
    explicit AnimationView(Animation& animation)
        : animation(animation)
    {
    }
    // The size of the current frame.
    glm::ivec2 getMinSize() override;
    void draw(IGuiPainter& painter) override;
    const Animation& getAnimation() const { return animation; }

private:
    Animation& animation;
};

} // namespace quarrytide
