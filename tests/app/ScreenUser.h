#pragma once
// Drives the client's real main loop as a player does: runs passes, finds texts and icons where
// the top screen lays them out on screen, and pushes SDL mouse, key and text events at them, which
// the loop hands to the screen current at that moment.

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Material.h"
#include "render/RecordingGuiPainter.h"
#include "screens/Display.h"
#include "screens/WidgetDisplay.h"
#include "support/HangGuard.h"

namespace quarrytide {

class ScreenUser {
public:
    explicit ScreenUser(ClientMainLoop& loop)
        : loop(loop)
    {
    }

    template <typename T> T* top() { return dynamic_cast<T*>(Display::getCurrent().get()); }

    // Runs passes until the top screen is a T and a pass has drawn a frame of it, for at most the
    // given time: a screen is laid out only by a pass that draws, so what it shows can be read as
    // soon as this returns, however long the device held the frame slot.
    template <typename T> T* runUntil(std::chrono::seconds limit = hangGuard)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!top<T>() && std::chrono::steady_clock::now() < deadline)
            loop.runPass();
        while (top<T>() && std::chrono::steady_clock::now() < deadline && !drawingPass()) { }
        return top<T>();
    }
    // Runs passes until count of them have drawn a frame, each asked for, a still screen's too: a
    // pass whose frame slot is still busy hands events over but lays nothing out on screen.
    void passes(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        for (int drawn = 0; drawn < count && std::chrono::steady_clock::now() < deadline;)
            drawn += drawingPass() ? 1 : 0;
    }
    // Runs passes for the time, and on until one of them has drawn a frame, so that what changed
    // meanwhile is laid out on screen however few frames a busy device let through.
    void runFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            loop.runPass();
        passes(1);
    }
    // Runs passes until the condition holds; false once the limit has passed first.
    bool passUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.runPass();
        }
        return true;
    }

    // What a widget screen draws, laid out at the size it was last drawn at on screen; its texts.
    static std::vector<RecordingGuiPainter::Draw> drawsOf(WidgetDisplay& display)
    {
        RecordingGuiPainter painter(display.getWindowSize(), display.getScale());
        display.drawPartial(painter);
        return painter.getDraws();
    }
    static std::vector<RecordingGuiPainter::Draw> textsOf(WidgetDisplay& display)
    {
        std::vector<RecordingGuiPainter::Draw> texts;
        for (const RecordingGuiPainter::Draw& draw : drawsOf(display))
            if (draw.kind == RecordingGuiPainter::Kind::Text)
                texts.push_back(draw);
        return texts;
    }
    // What the top screen draws.
    std::vector<RecordingGuiPainter::Draw> record()
    {
        return drawsOf(dynamic_cast<WidgetDisplay&>(*Display::getCurrent()));
    }
    // A sentence a label wraps is found as the sentence: its line breaks read as the spaces they
    // replaced.
    std::optional<RecordingGuiPainter::Draw> findText(const std::string& text)
    {
        for (const RecordingGuiPainter::Draw& draw : record()) {
            if (draw.kind != RecordingGuiPainter::Kind::Text)
                continue;
            std::string unwrapped = draw.text;
            std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
            if (draw.text == text || unwrapped == text)
                return draw;
        }
        return std::nullopt;
    }
    // Every text the top screen draws, one a line, for a failure to say what was shown instead.
    std::string shownTexts()
    {
        std::string texts;
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Text)
                texts += "\n  " + draw.text;
        return texts.empty() ? "no text" : "the texts shown:" + texts;
    }
    std::optional<glm::ivec2> whereText(const std::string& text)
    {
        const std::optional<RecordingGuiPainter::Draw> draw = findText(text);
        if (!draw)
            return std::nullopt;
        return draw->pos + draw->size / 2;
    }
    std::optional<glm::ivec2> whereMaterial(const Material& material)
    {
        std::optional<glm::ivec2> found;
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Material && draw.material == &material)
                found = draw.pos + draw.size / 2;
        return found;
    }

    // The window pixels per GUI pixel of the top screen, as it last chose them.
    static int guiScale()
    {
        const auto* const display = dynamic_cast<const WidgetDisplay*>(Display::getCurrent().get());
        return display ? display->getScale() : 4;
    }
    // SDL events as the window system sends them: the pointer at the middle of a GUI pixel of the
    // top screen's scale, a key by its code with its scan code, typed text.
    static SDL_Event mouse(uint32_t type, glm::ivec2 gui, uint8_t button = SDL_BUTTON_LEFT)
    {
        const int scale = guiScale();
        SDL_Event event {};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = gui.x * scale + scale / 2;
            event.motion.y = gui.y * scale + scale / 2;
        } else {
            event.button.button = button;
            event.button.x = gui.x * scale + scale / 2;
            event.button.y = gui.y * scale + scale / 2;
        }
        return event;
    }
    static SDL_Event key(uint32_t type, SDL_Keycode code)
    {
        SDL_Event event {};
        event.type = type;
        event.key.keysym.sym = code;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        return event;
    }
    static SDL_Event text(const std::string& typed)
    {
        SDL_Event event {};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, typed.c_str(), sizeof(event.text.text) - 1);
        return event;
    }

    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // The events through SDL's queue, handed to the screens by one pass.
    void deliver(const std::vector<SDL_Event>& events)
    {
        for (const SDL_Event& event : events)
            push(event);
        loop.runPass();
    }
    // A left click, or a drag with the left button held, whose events one pass hands over.
    void clickInOnePass(glm::ivec2 gui)
    {
        deliver({ mouse(SDL_MOUSEMOTION, gui), mouse(SDL_MOUSEBUTTONDOWN, gui), mouse(SDL_MOUSEBUTTONUP, gui) });
    }
    void dragInOnePass(glm::ivec2 from, glm::ivec2 to)
    {
        deliver({ mouse(SDL_MOUSEMOTION, from), mouse(SDL_MOUSEBUTTONDOWN, from), mouse(SDL_MOUSEMOTION, to),
            mouse(SDL_MOUSEBUTTONUP, to) });
    }
    void moveTo(glm::ivec2 gui) { push(mouse(SDL_MOUSEMOTION, gui)); }
    void button(uint32_t type, glm::ivec2 gui) { push(mouse(type, gui)); }
    // A left click (two for a double click) at a GUI position, handed over by the main loop.
    void clickAt(glm::ivec2 gui, int clicks = 1)
    {
        moveTo(gui);
        for (int i = 0; i < clicks; ++i) {
            button(SDL_MOUSEBUTTONDOWN, gui);
            button(SDL_MOUSEBUTTONUP, gui);
        }
        passes(2);
    }
    // Presses the left button at from, moves to to with the button held and releases it there.
    void dragFromTo(glm::ivec2 from, glm::ivec2 to)
    {
        moveTo(from);
        button(SDL_MOUSEBUTTONDOWN, from);
        passes(1);
        moveTo(to);
        passes(1);
        button(SDL_MOUSEBUTTONUP, to);
        passes(2);
    }
    // A click waits for its target to be drawn: a screen that has just come up may not have been
    // laid out in the window yet.
    void click(const std::string& text, int clicks = 1)
    {
        std::optional<glm::ivec2> at;
        passUntil([&] { return (at = whereText(text)).has_value(); }, hangGuard);
        ASSERT_TRUE(at) << "'" << text << "' is on screen";
        clickAt(*at, clicks);
    }
    void clickIcon(const Material& material)
    {
        std::optional<glm::ivec2> at;
        passUntil([&] { return (at = whereMaterial(material)).has_value(); }, hangGuard);
        ASSERT_TRUE(at) << "the icon is on screen";
        clickAt(*at);
    }
    void type(const std::string& typed) { deliver({ text(typed) }); }
    void press(SDL_Keycode code, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            push(key(SDL_KEYDOWN, code));
            push(key(SDL_KEYUP, code));
        }
        passes(2);
    }
    // Clears the only all-digit text on the screen (a seed field holds at most 20 digits) and
    // types the given digits into it.
    void retypeNumber(const std::string& digits)
    {
        std::optional<glm::ivec2> at;
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Text && !draw.text.empty()
                && draw.text.find_first_not_of("0123456789") == std::string::npos)
                at = draw.pos + draw.size / 2;
        ASSERT_TRUE(at) << "a number is on screen";
        clickAt(*at);
        press(SDLK_RIGHT, 21);
        press(SDLK_BACKSPACE, 21);
        type(digits);
        ASSERT_TRUE(whereText(digits)) << "the field now reads " << digits;
    }

private:
    // A pass that asks for a frame; true when it drew one.
    bool drawingPass()
    {
        loop.requestFrame();
        return loop.runPass();
    }

    ClientMainLoop& loop;
};

} // namespace quarrytide
