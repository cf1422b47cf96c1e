#pragma once
// Drives the multi-player screens without a window, as a player would: the current screen laid out
// by the recording painter, clicks at its drawn texts and fields, typing, fixed updates until a
// waited-for screen comes; run in a temporary working directory with a fresh saved-login table,
// over a plain screen standing for the main menu.
#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/ServerSession.h"
#include "render/RecordingGuiPainter.h"
#include "screens/MessageDisplay.h"
#include "screens/ScreenDriver.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "support/UiFixtures.h"
#include "support/WidgetsUnder.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace quarrytide {

// The screen the multi-player screens are opened over, as the main menu is.
class Beneath : public WidgetDisplay { };

class MultiplayerScreenTest : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        {
            CaptureStdout quiet;
            initServerSessionTable();
        }
        Display::navPush<Beneath>();
    }
    void TearDown() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        std::filesystem::current_path(saved);
        WidgetTestBase::TearDown();
    }

    static WidgetDisplay& current() { return dynamic_cast<WidgetDisplay&>(*Display::getCurrent()); }
    template <typename T> static T* currentAs() { return dynamic_cast<T*>(Display::getCurrent().get()); }

    // One frame of the current screen: its draws, and the tree laid out for the events that follow.
    std::vector<RecordingGuiPainter::Draw> frame()
    {
        RecordingGuiPainter painter({ 320, 240 });
        current().drawPartial(painter);
        return painter.getDraws();
    }
    // The text draws of the current screen, in drawing order.
    std::vector<RecordingGuiPainter::Draw> texts()
    {
        std::vector<RecordingGuiPainter::Draw> found;
        for (const auto& draw : frame())
            if (draw.kind == RecordingGuiPainter::Kind::Text)
                found.push_back(draw);
        return found;
    }
    std::vector<std::string> textsOnly()
    {
        std::vector<std::string> found;
        for (const auto& draw : texts())
            found.push_back(draw.text);
        return found;
    }
    // The last draw of the text: a button comes after a title of the same words.
    std::optional<RecordingGuiPainter::Draw> textDraw(const std::string& text)
    {
        std::optional<RecordingGuiPainter::Draw> found;
        for (const auto& draw : texts())
            if (draw.text == text)
                found = draw;
        return found;
    }
    // The texts of the current screen's labels outside lists (a message line's too), in tree
    // order: an empty one too.
    static std::vector<std::string> labels()
    {
        const std::vector<Label*> found = widgetsUnder<Label, std::string>(current().getWidget());
        std::vector<std::string> result;
        for (Label* label : found)
            result.push_back(label->getText());
        return result;
    }

    // As the main loop hands events to the current screen, on a copy of its pointer.
    static void send(SDL_Event event)
    {
        const std::shared_ptr<Display> display = Display::getCurrent();
        display->onEvent(event);
    }
    static void clickAt(glm::ivec2 pixel)
    {
        send(mouseMotion(pixel.x * 4 + 2, pixel.y * 4 + 2));
        send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
        send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    }
    // A click on the drawn text (a button's label, a list row's label).
    void clickText(const std::string& text)
    {
        const auto draw = textDraw(text);
        ASSERT_TRUE(draw) << "no '" << text << "' on the screen";
        clickAt(draw->pos + draw->size / 2);
    }
    // The current screen's text fields, in order.
    std::vector<TextField*> fields()
    {
        frame();
        std::vector<TextField*> found;
        collectWidgets(*current().getWidget(), found);
        return found;
    }
    // Clicks into the field and types the text.
    void type(TextField* field, const std::string& text)
    {
        clickAt(field->getAbsPos() + field->getCurrentSize() / 2);
        ASSERT_TRUE(field->isFocused());
        // An event carries at most 31 bytes, as SDL splits longer input.
        for (size_t at = 0; at < text.size(); at += 31) {
            SDL_Event event {};
            event.type = SDL_TEXTINPUT;
            const std::string part = text.substr(at, 31);
            std::strncpy(event.text.text, part.c_str(), sizeof(event.text.text) - 1);
            send(event);
        }
    }
    static void pressReturn() { send(keyEvent(SDL_KEYDOWN, SDLK_RETURN)); }

    // Fixed updates of the current screen every 2 ms until the condition holds; false only once the
    // hang guard ran out.
    static bool updateUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            const std::shared_ptr<Display> display = Display::getCurrent();
            display->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The text of the message screen that replaced the waiting screen.
    static std::string messageShown()
    {
        EXPECT_TRUE(updateUntil([] { return currentAs<MessageDisplay>() != nullptr; }));
        std::vector<Label*> labels;
        if (auto* const message = currentAs<MessageDisplay>())
            collectWidgets(*message->getWidget(), labels);
        std::string text;
        for (Label* label : labels)
            text += (text.empty() ? "" : "\n") + label->getText();
        return text;
    }

    TempDir dir;
    std::filesystem::path saved;
};

} // namespace quarrytide
