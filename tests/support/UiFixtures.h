#pragma once
// What widget tests share: a platform that tests steer (mouse position, held keys) and that keeps
// what widgets asked of it (text input switches, sounds played); a generic font of 5-pixel glyphs
// 7 high, made without assets or a GPU; probe widgets of a fixed minimum size that keep the calls
// they received; and a fixture that installs the platform and the font and leaves the class-wide
// widget state empty after each test.

#include <SDL2/SDL_events.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Material.h"
#include "foundation/Sound.h"
#include "render/Font.h"
#include "render/RecordingGuiPainter.h"
#include "ui/Widget.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

class TestWidgetPlatform : public IWidgetPlatform {
public:
    glm::ivec2 mouseWindowPosition { 0, 0 };
    std::vector<int> heldKeys;
    std::vector<bool> textInputSwitches;
    std::vector<const Sound*> soundsPlayed;

    glm::ivec2 getMouseWindowPosition() override { return mouseWindowPosition; }
    bool isKeyDown(int scancode) override
    {
        return std::find(heldKeys.begin(), heldKeys.end(), scancode) != heldKeys.end();
    }
    void setTextInput(bool active) override { textInputSwitches.push_back(active); }
    void playSound(Sound& sound) override { soundsPlayed.push_back(&sound); }
};

// An 8 x 8 material without pixels, drawn by the recording painter at its size.
const Material& testIcon();

// Fills Font::generic with glyphs 5 wide and 7 high for printable ASCII and U+FFFD.
void installTestFont();

// A widget of a fixed minimum size that draws a rectangle over itself in its colour and keeps
// every call it received, by name ("down 1", "up 3", "key 97", "scroll -1", "popupClosed", ...).
class ProbeWidget : public Widget {
public:
    explicit ProbeWidget(glm::ivec2 minSize = { 0, 0 }, glm::vec4 colour = { 1, 1, 1, 1 })
        : minSize(minSize)
        , colour(colour)
    {
    }
    ~ProbeWidget() override
    {
        if (deleted)
            *deleted = true;
    }

    glm::ivec2 minSize;
    glm::vec4 colour;
    std::vector<std::string> calls;
    bool tabStop = false;
    bool textInput = false;
    // Set to true when the probe is deleted.
    bool* deleted = nullptr;
    int minSizeQuestions = 0;

    glm::ivec2 getMinSize() override
    {
        ++minSizeQuestions;
        return minSize;
    }
    void draw(IGuiPainter& painter) override;
    void onMouseDown(uint8_t button) override
    {
        Widget::onMouseDown(button);
        calls.push_back("down " + std::to_string(button));
    }
    void onMouseUp(uint8_t button) override
    {
        Widget::onMouseUp(button);
        calls.push_back("up " + std::to_string(button));
    }
    void onMouseMoved(glm::ivec2 position) override
    {
        Widget::onMouseMoved(position);
        calls.push_back("move " + std::to_string(position.x) + "," + std::to_string(position.y));
    }
    void onKeyDown(int key) override { calls.push_back("key " + std::to_string(key)); }
    void onKeyUp(int key) override { calls.push_back("keyup " + std::to_string(key)); }
    void onScroll(int steps) override { calls.push_back("scroll " + std::to_string(steps)); }
    void onTextInput(const std::string& text) override { calls.push_back("text " + text); }
    void onPopupClosed() override { calls.push_back("popupClosed"); }
    bool isTextInput() override { return textInput; }
    void getInternalTabOrder(std::vector<Widget*>& order) override
    {
        if (tabStop)
            order.push_back(this);
    }
    // The calls whose name starts with prefix.
    std::vector<std::string> callsOf(const std::string& prefix) const;
};

// Leaves the class-wide widget state empty (no popup, focus, drag or platform), as a widget
// test's tear-down does.
void resetWidgetState();

class WidgetTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TestWidgetPlatform platform;
};

// For widgets that use SDL's keyboard tables (key names, key codes to scan codes) or its
// clipboard: starts SDL's video on its dummy driver for the test suite.
class SdlVideoWidgetTest : public WidgetTestBase {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// SDL events as the widget display receives them.
SDL_Event mouseMotion(int windowX, int windowY);
SDL_Event mouseButton(uint32_t type, uint8_t button);
SDL_Event keyEvent(uint32_t type, SDL_Keycode key, uint16_t modifiers = 0);
SDL_Event wheel(int steps);

// The recorded draws of one kind whose rectangle covers the virtual pixel.
std::vector<RecordingGuiPainter::Draw> drawsAt(
    const RecordingGuiPainter& painter, glm::ivec2 pixel, RecordingGuiPainter::Kind kind);

} // namespace quarrytide
