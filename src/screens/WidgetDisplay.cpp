#include "screens/WidgetDisplay.h"

#include <SDL2/SDL_events.h>

#include <algorithm>
#include <utility>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/FrameLoop.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "ui/PopupContainer.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

bool WidgetDisplay::m_isTextInputActive = false;

glm::ivec2 toGuiPixels(glm::ivec2 windowPosition, int scale) { return windowPosition / scale; }

WidgetDisplay::WidgetDisplay() = default;

WidgetDisplay::~WidgetDisplay() = default;

void WidgetDisplay::setWidget(Widget* widget)
{
    root.reset(widget);
    screenSize = { 0, 0 };
    scaleWindowSize = { 0, 0 };
    lastNeededScale = 0;
    Widget::closePopup();
}

void WidgetDisplay::fastUpdate() { Widget::doPostUpdateCleanup(); }

void WidgetDisplay::draw(FrameLoop& frame)
{
    frame.clearGui(Color::menuBackground);
    IGuiPainter& painter = frame.beginGui();
    drawPartial(painter);
    frame.endGui();
}

namespace {
// FNV-1a over the bytes of each part of each draw, in their order.
class DrawDigest {
public:
    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
    template <typename T> void add(const T& part) { add(&part, sizeof part); }
    void add(const RecordingGuiPainter::Draw& draw)
    {
        add(draw.kind);
        add(draw.pos);
        add(draw.size);
        add(draw.clipPos);
        add(draw.clipSize);
        add(draw.colour);
        add(draw.material);
        add(draw.sourcePos);
        add(draw.sourceSize);
        add(draw.text.size());
        add(draw.text.data(), draw.text.size());
        add(draw.masked);
    }
    uint64_t get() const { return value; }

private:
    uint64_t value = 14695981039346656037ull;
};
} // namespace

uint64_t WidgetDisplay::pictureKey()
{
    // The screen is laid out and recorded at the window size and scale it was last drawn at: a
    // window that changed since sends an event, and the loop draws a frame for that anyway. A
    // screen never drawn has no picture yet.
    if (windowSize.x <= 0 || windowSize.y <= 0)
        return 0;
    RecordingGuiPainter painter(windowSize, guiScale);
    drawPartial(painter);
    DrawDigest digest;
    digest.add(windowSize);
    digest.add(guiScale);
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        digest.add(draw);
    return digest.get();
}

void WidgetDisplay::drawPartial(IGuiPainter& painter)
{
    if (!root)
        return;
    Widget::setCursor(Material::cursor, { 0, 0 });
    if (painter.getSaveDepth() == 0)
        fitScale(painter);
    screenSize = painter.getVirtualSize();
    windowSize = painter.getWindowSize();
    root->onResize(screenSize);
    // Once the pointer's place is known it is applied again after every layout, so hover and tool
    // tips belong to the widget under it now, not to one that a tab click, a rebuilt list or a new
    // scale moved away.
    const bool sendMouse = std::exchange(Widget::isRequestingMousePosUpdate, false) || isMouseKnown;
    if (sendMouse)
        root->onMouseMoved(mousePos);
    root->setAbsPos(painter.getAbsPos({ 0, 0 }));
    root->draw(painter);
    IWidgetPlatform& platform = IWidgetPlatform::current();
    const bool textInput = root->isTextInput();
    if (textInput != m_isTextInputActive) {
        m_isTextInputActive = textInput;
        platform.setTextInput(textInput);
    }
    const glm::ivec2 mouse = toGuiPixels(platform.getMouseWindowPosition(), guiScale);
    const glm::ivec2 toolTipAt = mouse + glm::ivec2(8, 10);
    if (PopupContainer* const popup = Widget::popup) {
        popup->onResize(screenSize);
        if (sendMouse)
            popup->onMouseMoved(mousePos);
        // The tree's tool tip never covers an open popup (a menu): it shows only beside it.
        const glm::ivec2 tipFrom = painter.toolTipPosition(toolTipAt.x, toolTipAt.y);
        const glm::ivec2 tipTo = tipFrom + painter.toolTipSize();
        const glm::ivec2 popupFrom = popup->getPosition();
        const glm::ivec2 popupTo = popupFrom + popup->getMinSize();
        if (glm::all(glm::lessThan(tipFrom, popupTo)) && glm::all(glm::lessThan(popupFrom, tipTo)))
            painter.dropToolTip();
        popup->setAbsPos(painter.getAbsPos({ 0, 0 }));
        popup->draw(painter);
    }
    if (showCursor && Widget::currentCursor)
        painter.drawMaterial(*Widget::currentCursor, mouse.x - Widget::currentHotPoint.x,
            mouse.y - Widget::currentHotPoint.y, IGuiPainter::opaqueWhite);
    painter.drawToolTip(toolTipAt.x, toolTipAt.y);
}

glm::ivec2 WidgetDisplay::getNeededGuiSize()
{
    if (!root)
        return { 0, 0 };
    // An open popup lies wholly on the screen only where the screen can hold it.
    if (PopupContainer* const popup = Widget::popup)
        return glm::max(root->getMinSize(), popup->getMinSize());
    return root->getMinSize();
}

void WidgetDisplay::fitScale(IGuiPainter& painter)
{
    const glm::ivec2 window = painter.getWindowSize();
    // What the tree needs as laid out at the last draw, at guiScale. A wrapping label needs more
    // height at a larger scale, where it is given fewer pixels across, so needs are compared only
    // between two layouts at one scale: otherwise two scales could take turns.
    const glm::ivec2 needed = getNeededGuiSize();
    const bool shrunk
        = lastNeededScale == guiScale && glm::all(glm::lessThanEqual(needed, lastNeeded)) && needed != lastNeeded;
    lastNeeded = needed;
    lastNeededScale = guiScale;
    int scale = IGuiPainter::scaleToFit(window, needed);
    // One scale for as long as the screen is shown in this window and what it holds keeps its
    // size, so nothing moves under the pointer: a tree grown past the window at the kept scale
    // makes it smaller, and one that shrank (a long row gone) has it chosen afresh.
    if (window == scaleWindowSize && !shrunk)
        scale = std::min(scale, guiScale);
    scaleWindowSize = window;
    painter.setScale(scale);
    if (painter.getScale() == guiScale)
        return;
    guiScale = painter.getScale();
    mousePos = toGuiPixels(mouseWindowPos, guiScale);
    Widget::isRequestingMousePosUpdate = true;
}

void WidgetDisplay::recordModifiers(const SDL_Event& event)
{
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        Widget::modifiers = event.key.keysym.mod;
    else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        Widget::modifiers = 0;
}

void WidgetDisplay::onEvent(SDL_Event& event)
{
    recordModifiers(event);
    if (!root) {
        Display::onEvent(event);
        return;
    }
    Widget* const target = Widget::popup ? static_cast<Widget*>(Widget::popup) : root.get();
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Widget::focused = nullptr;
        else
            Display::onEvent(event);
        return;
    case SDL_KEYDOWN:
        // Escape closes the open popup first; the screen hears of it once none is open.
        if (event.key.keysym.sym == SDLK_ESCAPE && Widget::popup)
            Widget::closePopup();
        else if (event.key.keysym.sym == SDLK_TAB)
            handleTab(event);
        else if (event.key.keysym.sym == SDLK_F11)
            Display::onEvent(event);
        else if (Widget::focused)
            Widget::focused->onKeyDown(event.key.keysym.sym);
        return;
    case SDL_KEYUP:
        if (Widget::focused)
            Widget::focused->onKeyUp(event.key.keysym.sym);
        return;
    case SDL_TEXTINPUT:
        if (Widget::focused)
            Widget::focused->onTextInput(event.text.text);
        return;
    case SDL_MOUSEMOTION:
        isMouseKnown = true;
        mouseWindowPos = { event.motion.x, event.motion.y };
        mousePos = toGuiPixels(mouseWindowPos, guiScale);
        root->onMouseMoved(mousePos);
        if (Widget::popup)
            Widget::popup->onMouseMoved(mousePos);
        return;
    case SDL_MOUSEBUTTONDOWN:
        target->onMouseDown(event.button.button);
        return;
    case SDL_MOUSEBUTTONUP:
        if (Widget::dragged)
            Widget::dragged->onMouseUp(event.button.button);
        else
            target->onMouseUp(event.button.button);
        return;
    case SDL_MOUSEWHEEL:
        target->onScroll(event.wheel.y);
        return;
    default:
        Display::onEvent(event);
        return;
    }
}

void WidgetDisplay::handleTab(SDL_Event& event)
{
    if (!root)
        return;
    std::vector<Widget*> order;
    root->getInternalTabOrder(order);
    if (order.empty())
        return;
    const bool backwards = (event.key.keysym.mod & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0;
    const auto found = std::find(order.begin(), order.end(), Widget::focused);
    if (!Widget::focused || found == order.end()) {
        (backwards ? order.back() : order.front())->focus();
        return;
    }
    const size_t count = order.size();
    const size_t index = static_cast<size_t>(found - order.begin());
    order[backwards ? (index + count - 1) % count : (index + 1) % count]->focus();
}

void WidgetDisplay::onExposed()
{
    // Shown again: the scale is chosen afresh for what the screen holds now.
    scaleWindowSize = { 0, 0 };
    isMouseKnown = true;
    mouseWindowPos = IWidgetPlatform::current().getMouseWindowPosition();
    mousePos = toGuiPixels(mouseWindowPos, guiScale);
    if (root)
        root->onMouseMoved(mousePos);
    if (Widget::popup)
        Widget::popup->onMouseMoved(mousePos);
}

} // namespace quarrytide
