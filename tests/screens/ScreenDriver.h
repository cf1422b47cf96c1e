#pragma once
// Drives the screen on top of the display stack as a player would, without a window: draws it
// through the recording painter at the GUI size of a 1280 x 720 window, finds texts and icons by
// what was drawn, and clicks, types and presses keys at them through SDL events. Also keeps the
// stack and the widget statics clean between tests.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/RecordingGuiPainter.h"
#include "screens/Display.h"
#include "screens/WidgetDisplay.h"
#include "support/UiFixtures.h"
#include "ui/Layout.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

// A platform whose clock a test sets.
class SteppedTicksPlatform : public TestWidgetPlatform {
public:
    uint32_t ticks = 100000;
    uint32_t getTicks() override { return ticks; }
};

class ScreenTestBase : public WidgetTestBase {
protected:
    static constexpr glm::ivec2 guiSize { 320, 180 };

    void SetUp() override
    {
        WidgetTestBase::SetUp();
        IWidgetPlatform::install(&platform);
    }
    void TearDown() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        WidgetTestBase::TearDown();
    }

    WidgetDisplay& top()
    {
        auto* const display = dynamic_cast<WidgetDisplay*>(Display::getCurrent().get());
        EXPECT_NE(display, nullptr) << "the top screen is a widget screen";
        return *display;
    }

    // Lays out and draws the top screen, keeping what it drew.
    const RecordingGuiPainter& draw()
    {
        painter.clearDraws();
        top().drawPartial(painter);
        return painter;
    }

    // The drawn text records, in drawing order.
    std::vector<RecordingGuiPainter::Draw> texts()
    {
        std::vector<RecordingGuiPainter::Draw> found;
        for (const RecordingGuiPainter::Draw& record : draw().getDraws())
            if (record.kind == RecordingGuiPainter::Kind::Text)
                found.push_back(record);
        return found;
    }
    std::vector<std::string> textStrings()
    {
        std::vector<std::string> found;
        for (const RecordingGuiPainter::Draw& record : texts())
            found.push_back(record.text);
        return found;
    }
    // A sentence a label wraps is found as the sentence: its line breaks read as the spaces they
    // replaced.
    static std::string unwrapped(std::string text)
    {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    std::optional<RecordingGuiPainter::Draw> findText(const std::string& text)
    {
        for (const RecordingGuiPainter::Draw& record : texts())
            if (record.text == text || unwrapped(record.text) == text)
                return record;
        return std::nullopt;
    }
    bool shows(const std::string& text) { return findText(text).has_value(); }

    // The last drawn material record of that material (icons and button faces).
    std::optional<RecordingGuiPainter::Draw> findMaterial(const Material& material)
    {
        std::optional<RecordingGuiPainter::Draw> found;
        for (const RecordingGuiPainter::Draw& record : draw().getDraws())
            if (record.kind == RecordingGuiPainter::Kind::Material && record.material == &material)
                found = record;
        return found;
    }

    void send(SDL_Event event) { Display::getCurrent()->onEvent(event); }
    // The pointer at the middle of a GUI pixel of the scale the top screen chose at its last layout.
    void moveTo(glm::ivec2 guiPixel)
    {
        const int scale = top().getScale();
        const glm::ivec2 window = guiPixel * scale + scale / 2;
        platform.mouseWindowPosition = window;
        send(mouseMotion(window.x, window.y));
    }
    void clickAt(glm::ivec2 guiPixel, uint8_t button = SDL_BUTTON_LEFT)
    {
        draw();
        moveTo(guiPixel);
        send(mouseButton(SDL_MOUSEBUTTONDOWN, button));
        send(mouseButton(SDL_MOUSEBUTTONUP, button));
        Display::getCurrent()->fastUpdate();
    }
    // Clicks the middle of the drawn text; fails the test when it is not drawn.
    void click(const std::string& text, uint8_t button = SDL_BUTTON_LEFT)
    {
        const std::optional<RecordingGuiPainter::Draw> record = findText(text);
        ASSERT_TRUE(record) << "'" << text << "' is drawn";
        clickAt(record->pos + record->size / 2, button);
    }
    void clickMaterial(const Material& material)
    {
        const std::optional<RecordingGuiPainter::Draw> record = findMaterial(material);
        ASSERT_TRUE(record) << "the icon is drawn";
        clickAt(record->pos + record->size / 2);
    }
    // In events of at most 31 bytes, as SDL splits longer input.
    void type(const std::string& text)
    {
        for (size_t at = 0; at < text.size(); at += 31) {
            SDL_Event event;
            std::memset(&event, 0, sizeof(event));
            event.type = SDL_TEXTINPUT;
            const std::string part = text.substr(at, 31);
            std::strncpy(event.text.text, part.c_str(), sizeof(event.text.text) - 1);
            send(event);
        }
    }
    void press(SDL_Keycode key)
    {
        send(keyEvent(SDL_KEYDOWN, key));
        send(keyEvent(SDL_KEYUP, key));
    }
    // Selects the focused field's text and replaces it.
    void retype(const std::string& text)
    {
        send(keyEvent(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL));
        send(keyEvent(SDL_KEYUP, SDLK_a));
        press(SDLK_BACKSPACE);
        type(text);
    }

    // In place of the base's platform, with a clock the test steps.
    SteppedTicksPlatform platform;
    RecordingGuiPainter painter { guiSize };
};

// The widgets of a type in the tree under widget, through layouts (not through builders).
template <typename T> void collectWidgets(Widget& widget, std::vector<T*>& out)
{
    if (auto* const found = dynamic_cast<T*>(&widget))
        out.push_back(found);
    if (auto* const layout = dynamic_cast<Layout*>(&widget))
        for (const Layout::Child& child : layout->getChildren())
            collectWidgets(*child.widget, out);
}

} // namespace quarrytide
