#pragma once
// The base of every piece of the client's 2D interface: a retained tree of widgets, laid out and
// drawn anew every frame in GUI pixels (4 x 4 window pixels), each widget receiving positions
// relative to its own top-left corner. Beside it, the few class-wide variables through which
// widgets share keyboard focus, the left button's drag capture, the one open popup and the
// cursor image, and the popup container that holds that popup.
//
// Ownership: a parent owns its children and deletes them with itself; a popup container owns its
// content. A widget's destructor clears every class-wide pointer that refers to it, so none is
// left pointing at a deleted widget. All of it belongs to the client's main thread.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace quarrytide {

class IGuiPainter;
class Material;
class PopupContainer;

// SDL's mouse button numbers.
inline constexpr uint8_t leftButton = 1;
inline constexpr uint8_t middleButton = 2;
inline constexpr uint8_t rightButton = 3;

class Widget {
public:
    Widget() = default;
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Stores the size the parent gives.
    virtual void onResize(glm::ivec2 newSize) { size = newSize; }
    // Draws the widget with its top-left corner at the painter's current origin.
    virtual void draw(IGuiPainter& painter) = 0;
    // The smallest size at which the widget can be shown.
    virtual glm::ivec2 getMinSize() = 0;
    // Stores the position, relative to this widget; it may lie outside it.
    virtual void onMouseMoved(glm::ivec2 position) { mousePos = position; }
    // Ends this widget's drag capture.
    virtual void onMouseUp(uint8_t button);
    // Inside: focuses this widget, and the left button makes it the dragged one.
    virtual void onMouseDown(uint8_t button);
    // SDL key codes.
    virtual void onKeyDown(int) { }
    virtual void onKeyUp(int) { }
    // SDL's vertical wheel amount, positive when the wheel turns away from the user.
    virtual void onScroll(int) { }
    virtual bool isTextInput() { return false; }
    // One UTF-8 piece of SDL's text input.
    virtual void onTextInput(const std::string&) { }
    // Called on the widget that opened a popup when that popup closes.
    virtual void onPopupClosed() { }
    // Appends the widgets that take keyboard focus by Tab; containers append their children's.
    virtual void getInternalTabOrder(std::vector<Widget*>&) { }
    // Appends the children this widget lays out and draws now (a tab list's shown page, a
    // builder's current child), for walks over what a screen shows; a leaf has none.
    virtual void appendShownChildren(std::vector<Widget*>&) { }
    // Whether the widget only takes room and draws nothing (an invisible spacer).
    virtual bool drawsNothing() const { return false; }

    // 0 <= mousePos < size on both axes: a widget without area never holds the mouse.
    bool isMouseInside() const;
    void focus() { focused = this; }
    bool isFocused() const { return focused == this; }
    bool isHostingPopup() const { return popupHost == this; }
    glm::ivec2 getCurrentSize() const { return size; }
    glm::ivec2 getMousePos() const { return mousePos; }
    glm::ivec2 getAbsPos() const { return absPos; }
    // The parent sets it just before each draw: this widget's top-left corner on the screen.
    void setAbsPos(glm::ivec2 position) { absPos = position; }

    // Opens content (taking it) as the one popup, at this widget's screen position + offset,
    // after closing the popup that was open, and asks for the mouse position for it at once.
    void openPopup(glm::ivec2 offset, Widget* content);
    // Queues the open popup for deletion, and tells a recorded host that its popup closed.
    static void closePopup();
    // Deletes the closed popups, also those that deleting them closes.
    static void doPostUpdateCleanup();
    // The cursor image of this frame and the point of it that sits at the mouse; the last call
    // of a frame wins.
    static void setCursor(const Material& image, glm::ivec2 hotPoint);

    static Widget* focused;
    static Widget* dragged;
    static PopupContainer* popup;
    static Widget* popupHost;
    static std::vector<PopupContainer*> cleanupQueue;
    static bool isRequestingMousePosUpdate;
    // SDL's modifier bits (KMOD_...) as the last key event handled carried them: the state of
    // Ctrl and Shift at the moment the event being handled was queued, whatever the keyboard
    // holds by the time it is handled. A chord or a shift click reads these.
    static uint16_t modifiers;
    static const Material* currentCursor;
    static glm::ivec2 currentHotPoint;

protected:
    glm::ivec2 size { 0, 0 };
    glm::ivec2 mousePos { -1, -1 };
    glm::ivec2 absPos { 0, 0 };
};

// A widget's place on the screen at its last draw, in GUI pixels.
struct ShownRectangle {
    glm::ivec2 pos { 0, 0 };
    glm::ivec2 size { 0, 0 };

    bool overlaps(const ShownRectangle& other) const;
};

// Appends the places of the widgets without children that the tree showed at its last draw (a
// tab list's page and a builder's child included): what the tree puts on screen. Widgets of no
// area and those that draw nothing are left out.
void appendShownLeaves(Widget& widget, std::vector<ShownRectangle>& leaves);

} // namespace quarrytide
