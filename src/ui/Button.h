#pragma once
// Clickable widgets. A Button is the labelled push button of every screen and panel: a left press
// inside holds it (its face moves down 2 pixels), and the next left release inside runs its
// action with the click sound, unless its enabled test says no; a release outside runs nothing.
// It is no tab stop and ignores keys. A MenuButton is the flat entry of popup menus and lists,
// holding any widget: a left release inside plays the select sound, runs its action and then
// closes the open popup; it never takes focus or the drag capture, and its child sees no press
// or release.

#include <functional>
#include <optional>
#include <string>

#include <glm/vec4.hpp>

#include "ui/Layout.h"

namespace quarrytide {

class Button : public Widget {
public:
    using Action = std::function<void()>;

    Button(std::string label, Action action);

    Button* withToolTip(std::string text);
    Button* withFaceColor(glm::vec4 color);
    // Asked at every draw, so the face can follow state.
    Button* withFaceColor(std::function<glm::vec4()> color);
    // Asked at every draw and at the release, never cached.
    Button* enabledIf(std::function<bool()> enabled);
    // Drawn left of the label; not owned.
    Button* withIcon(const Material& image);

    void draw(IGuiPainter& painter) override;
    // The label's width (+ 10 with an icon) + 6 wide and 14 high.
    glm::ivec2 getMinSize() override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;

    bool isPressed() const { return pressed; }
    const std::string& getLabel() const { return label; }

private:
    std::string label;
    Action action;
    bool pressed = false;
    std::optional<std::string> toolTip;
    std::function<glm::vec4()> faceColor;
    std::function<bool()> isEnabled;
    const Material* icon = nullptr;
};

class MenuButton : public Layout {
public:
    MenuButton(Widget* content, std::function<void()> action);
    // A white label of the text as content.
    MenuButton(const std::string& label, std::function<void()> action);

    void layout() override;
    glm::ivec2 getMinSize() override;
    void draw(IGuiPainter& painter) override;
    void onMouseDown(uint8_t) override { }
    void onMouseUp(uint8_t button) override;

private:
    std::function<void()> action;
};

} // namespace quarrytide
