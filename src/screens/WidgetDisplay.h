#pragma once
// The screen kind that shows one tree of widgets. It owns the root, lays the whole tree out to
// the screen every frame and draws it, then the open popup, the cursor image and the frame's tool
// tip, in that order; the tree's tool tip is left out where it would cover an open popup. It turns SDL events into
// widget calls: Escape to closing the open popup when one is open, other keys and text to the focused widget, Tab
// and Shift+Tab to its own focus cycling, mouse motion to the
// root and the popup, presses and the wheel to the popup when one is open and else to the root, and a release to the
// widget that holds the drag capture. Menu screens and the in-game view derive from it and install their tree with
// setWidget. Main thread only.
//
// A GUI pixel is 4 x 4 window pixels wherever the root (and an open popup) fits the window at that
// size; where it does not, the largest of 3, 2 and 1 at which their minimum sizes fit, so every
// part of a screen can be reached in a small window. The scale is chosen when a root is installed, the
// window changes size, the screen is shown again or the tree needs less room than at the layout
// before (at one scale), and kept otherwise while the screen is shown: a tree grown past the
// window lowers it. Drawing, clipping, the mouse and the cursor all follow that scale. After every layout the tree is
// told where the mouse is, once that is known.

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
    // The picture is the tree, its popup, the cursor and the tool tip, drawn over a fixed colour.
    Redraw redraw() const override { return Redraw::OnChange; }
    // A digest of what drawPartial records at the window size and scale of the last draw.
    uint64_t pictureKey() override;
    void update() override { }
    // Deletes the popups closed during this frame's events.
    void fastUpdate() override;
    void onEvent(SDL_Event& event) override;
    // Sends the mouse's current position to the tree again.
    void onExposed() override;

    // Draws the tree inside a GUI pass already begun; nothing at all without a root. With no
    // painter state saved, it first sets the painter's scale to the one the root needs.
    void drawPartial(IGuiPainter& painter);
    // Sets the painter's scale: the largest at which getNeededGuiSize() fits its window, but no
    // larger than the scale kept since the screen was shown in a window of this size, unless the
    // tree now needs less room than at the last layout at that scale.
    void fitScale(IGuiPainter& painter);
    // Window pixels per GUI pixel, as chosen at the last layout.
    int getScale() const { return guiScale; }
    // Moves the keyboard focus along the root's tab order, backwards with Shift.
    void handleTab(SDL_Event& event);
    // Keeps a key event's modifier state as the widgets' (Widget::modifiers); focus lost clears
    // it, since the key releases go elsewhere.
    static void recordModifiers(const SDL_Event& event);

    glm::ivec2 getScreenSize() const { return screenSize; }
    // The window's size in window pixels at the last draw.
    glm::ivec2 getWindowSize() const { return windowSize; }
    glm::ivec2 getMousePos() const { return mousePos; }
    // Whether SDL's text input was last started by a widget display.
    static bool isTextInputActive() { return m_isTextInputActive; }

protected:
    // The GUI size the screen needs: the root's minimum size, an open popup's, and what else a
    // screen draws.
    virtual glm::ivec2 getNeededGuiSize();

    glm::ivec2 screenSize { 0, 0 };
    glm::ivec2 windowSize { 0, 0 };
    std::unique_ptr<Widget> root;
    glm::ivec2 mousePos { 0, 0 };
    // The last mouse position SDL reported, in window pixels.
    glm::ivec2 mouseWindowPos { 0, 0 };
    // Whether a motion or an exposure told where the pointer is; until then the tree hears of it
    // only when a widget asks (Widget::isRequestingMousePosUpdate).
    bool isMouseKnown = false;
    int guiScale = 4;
    // The window size guiScale was chosen for; zero once a new choice is due.
    glm::ivec2 scaleWindowSize { 0, 0 };
    // What the tree needed at the last choice of scale, measured after a layout at
    // lastNeededScale (0 before any).
    glm::ivec2 lastNeeded { 0, 0 };
    int lastNeededScale = 0;
    bool showCursor = true;

private:
    static bool m_isTextInputActive;
};

// A window position in GUI pixels: each coordinate divided by the scale, truncating toward zero.
glm::ivec2 toGuiPixels(glm::ivec2 windowPosition, int scale = 4);

} // namespace quarrytide
