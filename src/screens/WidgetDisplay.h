#pragma once
// The screen kind that shows one tree of widgets. It owns the root, lays the whole tree out to
// the screen every frame and draws it, then the open popup, the cursor image and the frame's tool
// tip, in that order. It turns SDL events into widget calls: keys and text to the focused widget,
// Tab and Shift+Tab to its own focus cycling, mouse motion to the root and the popup, presses and
// the wheel to the popup when one is open and else to the root, and a release to the widget that
// holds the drag capture. Menu screens and the in-game view derive from it and install their
// tree with setWidget. Main thread only.

#include <memory>

#include <glm/vec2.hpp>

#include "screens/Display.h"

namespace quarrytide {

class IGuiPainter;
class Widget;

class WidgetDisplay : public Display {
public:
    WidgetDisplay();
    ~WidgetDisplay() override;

    // Deletes the current root, installs widget (which may be null) and closes the open popup.
    void setWidget(Widget* widget);
    bool isWidgetSet() const { return root != nullptr; }
    Widget* getWidget() const { return root.get(); }

    void draw(FrameLoop& frame) override;
    void update() override { }
    // Deletes the popups closed during this frame's events.
    void fastUpdate() override;
    void onEvent(SDL_Event& event) override;
    // Sends the mouse's current position to the tree again.
    void onExposed() override;

    // Draws the tree inside a GUI pass already begun; nothing at all without a root.
    void drawPartial(IGuiPainter& painter);
    // Moves the keyboard focus along the root's tab order, backwards with Shift.
    void handleTab(SDL_Event& event);

    glm::ivec2 getScreenSize() const { return screenSize; }
    glm::ivec2 getMousePos() const { return mousePos; }
    // Whether SDL's text input was last started by a widget display.
    static bool isTextInputActive() { return m_isTextInputActive; }

protected:
    glm::ivec2 screenSize { 0, 0 };
    std::unique_ptr<Widget> root;
    glm::ivec2 mousePos { 0, 0 };
    bool showCursor = true;

private:
    static bool m_isTextInputActive;
};

// A window position in GUI pixels: each coordinate divided by 4, truncating toward zero.
glm::ivec2 toGuiPixels(glm::ivec2 windowPosition);

} // namespace quarrytide
