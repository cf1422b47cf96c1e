// Playing in a shown world: keys and the mouse reach the player through the key bindings and the
// world display, overlays (pause menu, chat) free the mouse and hold the player still, and the 2D
// pass draws the crosshair, the hotbar, the chat lines and the debug text where they belong.

#include "view/WorldDisplay.h"

#include <SDL2/SDL_events.h>

#include <cstring>

#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "entities/ItemEntity.h"
#include "foundation/Running.h"
#include "render/RecordingGuiPainter.h"
#include "screens/MessageDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "support/ChildCrash.h"
#include "support/HangGuard.h"
#include "support/TextLineBoxes.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/ItemSlots.h"
#include "ui/TextField.h"
#include "view/ChunkWindow.h"
#include "view/InputManager.h"
#include "view/OverlayLayout.h"
#include "world/LocalWorldFixture.h"

#include <thread>

namespace quarrytide {

namespace localWorldTest {
namespace {

class ClockedPlatform : public TestWidgetPlatform {
public:
    uint32_t ticks = 100000;
    uint32_t getTicks() override { return ticks; }
};

SDL_Event key(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, bool repeat = false)
{
    SDL_Event event {};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

SDL_Event relativeMotion(int xrel, int yrel)
{
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
}

class WorldPlayTest : public LocalWorldFixture {
protected:
    WorldPlayTest()
    {
        installTestFont();
        IWidgetPlatform::install(&platform);
        savedSettings = settings.keyBindings;
        savedDistances = { settings.horizontalViewDistance, settings.verticalViewDistance };
        // Few chunks, so closing the world does not wait for a queue of chunk loads.
        settings.horizontalViewDistance = 1;
        settings.verticalViewDistance = 1;
        // The crosshair's size, as loading would set it, so the recording painter keeps its draws.
        Material::crosshair.setSize(5, 5);
        createWorld();
        handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        EXPECT_TRUE(display);
        player = display->getPlayer();
        player->onGround = true;
        // No frame is presented here: the world counts as shown, as in play, and some time passes,
        // so the lines a test writes fade from when they were written.
        display->markWorldShown();
        platform.ticks += 10000;
    }
    ~WorldPlayTest() override
    {
        display.reset();
        player.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        Widget::focused = nullptr;
        Widget::dragged = nullptr;
        IWidgetPlatform::install(nullptr);
        settings.keyBindings = savedSettings;
        settings.horizontalViewDistance = savedDistances.x;
        settings.verticalViewDistance = savedDistances.y;
        Material::crosshair.clear();
        Material::crosshair.setSize(0, 0);
        settings.devMode = false;
        settings.cameraSensitivity = 10;
        running = true;
    }

    void send(SDL_Event event) { display->onEvent(event); }
    void press(SDL_Scancode scancode, SDL_Keycode sym)
    {
        send(key(SDL_KEYDOWN, scancode, sym));
        send(key(SDL_KEYUP, scancode, sym));
    }
    using Draws = std::vector<RecordingGuiPainter::Draw>;
    // Draws the 2D pass into a 1000 x 720 window; gui is the GUI size the screen chose for it.
    Draws drawOverlays()
    {
        RecordingGuiPainter painter({ 250, 180 });
        display->drawOverlays(painter);
        gui = painter.getVirtualSize();
        return painter.getDraws();
    }
    // The pointer at a GUI pixel, in window pixels of the scale the screen last drew at.
    void pointAt(glm::ivec2 at)
    {
        const glm::ivec2 window = at * display->getScale();
        platform.mouseWindowPosition = window;
        send(mouseMotion(window.x, window.y));
    }

    ClockedPlatform platform;
    KeyActionMap savedSettings;
    glm::ivec2 savedDistances { 16, 16 };
    std::shared_ptr<WorldDisplay> display;
    std::shared_ptr<Player> player;
    glm::ivec2 gui { 0, 0 };
};

TEST_F(WorldPlayTest, AHeldKeyStartsAndEndsItsActionOnceAndARebindingActsOnTheNextPress)
{
    send(key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w));
    EXPECT_EQ(player->controlFlags, uint32_t(Player::forward));
    display->getInputManager().onTickDone();
    player->controlFlags = 0;
    for (int i = 0; i < 5; ++i)
        send(key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w, true));
    EXPECT_EQ(player->controlFlags, 0u) << "a repeated key-down starts nothing";
    player->controlFlags = Player::forward | Player::left;
    send(key(SDL_KEYUP, SDL_SCANCODE_W, SDLK_w));
    EXPECT_EQ(player->controlFlags, uint32_t(Player::left));

    settings.keyBindings.setActionScancode("forward", SDL_SCANCODE_I);
    send(key(SDL_KEYDOWN, SDL_SCANCODE_I, SDLK_i));
    EXPECT_EQ(player->controlFlags, uint32_t(Player::forward | Player::left));
    display->getInputManager().onTickDone();
    send(key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w));
    send(key(SDL_KEYUP, SDL_SCANCODE_I, SDLK_i));
    EXPECT_EQ(player->controlFlags, uint32_t(Player::left)) << "W is no longer bound";
}

TEST_F(WorldPlayTest, JumpMarksThrustInTheAirAndDebugKeysActOnlyInDevMode)
{
    send(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));
    EXPECT_EQ(player->controlFlags, 0x10u);
    player->onGround = false;
    send(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));
    EXPECT_EQ(player->controlFlags, 0x210u);
    // Released before any tick saw it, the press holds until the next tick has.
    send(key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE));
    EXPECT_EQ(player->controlFlags, 0x210u);
    display->getInputManager().onTickDone();
    EXPECT_EQ(player->controlFlags, 0u);
    // Pressed again before that tick, it stays held.
    send(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));
    send(key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE));
    send(key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));
    display->getInputManager().onTickDone();
    EXPECT_EQ(player->controlFlags & 0x10u, 0x10u);
    send(key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE));
    EXPECT_EQ(player->controlFlags, 0u);

    press(SDL_SCANCODE_F3, SDLK_F3);
    press(SDL_SCANCODE_F9, SDLK_F9);
    EXPECT_FALSE(display->debugOverlayShown);
    EXPECT_EQ(display->gpuDebugMode, 0u);
    settings.devMode = true;
    press(SDL_SCANCODE_F3, SDLK_F3);
    EXPECT_TRUE(display->debugOverlayShown);
    press(SDL_SCANCODE_F3, SDLK_F3);
    EXPECT_FALSE(display->debugOverlayShown);
    for (uint32_t i = 1; i <= 5; ++i) {
        press(SDL_SCANCODE_F9, SDLK_F9);
        EXPECT_EQ(display->gpuDebugMode, i % 5);
    }

    send(key(SDL_KEYDOWN, SDL_SCANCODE_F5, SDLK_F5));
    send(key(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB));
    EXPECT_TRUE(display->inThirdPersonView());
    EXPECT_TRUE(display->playerListShown);
    send(key(SDL_KEYUP, SDL_SCANCODE_F5, SDLK_F5));
    send(key(SDL_KEYUP, SDL_SCANCODE_TAB, SDLK_TAB));
    EXPECT_FALSE(display->inThirdPersonView());
    EXPECT_FALSE(display->playerListShown);
}

TEST_F(WorldPlayTest, ADuplicateActionStopsTheProgramWithItsName)
{
    const ChildCrash child = runInChildExpectingCrash([this] {
        display->getInputManager().registerActionHandler(
            "forward", [] {}, [] {});
    });
    EXPECT_TRUE(child.aborted);
    EXPECT_NE(child.log.find("Duplicate callback registered for action 'forward'"), std::string::npos) << child.log;
}

TEST_F(WorldPlayTest, TheMouseLooksSelectsSlotsAndDigsOnlyWithoutAnOverlay)
{
    settings.cameraSensitivity = 20;
    player->yaw = 1.0f;
    player->pitch = 0.0f;
    send(relativeMotion(100, 50));
    EXPECT_FLOAT_EQ(player->yaw, 1.2f);
    EXPECT_FLOAT_EQ(player->pitch, 0.1f);
    send(relativeMotion(0, 100000));
    EXPECT_FLOAT_EQ(player->pitch, 1.57075f);
    send(relativeMotion(0, -300000));
    EXPECT_FLOAT_EQ(player->pitch, -1.57075f);

    // Wheel up selects the previous slot, without wrapping round.
    SDL_Event up = wheel(1);
    send(up);
    EXPECT_EQ(player->getSelectedSlot(), 0);
    press(SDL_SCANCODE_0, SDLK_0);
    EXPECT_EQ(player->getSelectedSlot(), 9);
    SDL_Event down = wheel(-3);
    send(down);
    EXPECT_EQ(player->getSelectedSlot(), 9);
    send(up);
    EXPECT_EQ(player->getSelectedSlot(), 8);
    press(SDL_SCANCODE_1, SDLK_1);
    EXPECT_EQ(player->getSelectedSlot(), 0);

    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    EXPECT_EQ(player->controlFlags, 0x20u);
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    EXPECT_EQ(player->controlFlags, 0x20u) << "a click no tick has seen digs for one";
    display->getInputManager().onTickDone();
    EXPECT_EQ(player->controlFlags, 0u);

    // The pause menu is up: the mouse no longer turns the camera nor picks slots, and a button
    // held from before is released every frame.
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(display->isWidgetSet());
    display->fastUpdate();
    EXPECT_FALSE(display->isRelativeMouseWanted());
    EXPECT_EQ(player->controlFlags, 0u);
    const float yaw = player->yaw;
    send(relativeMotion(100, 0));
    press(SDL_SCANCODE_5, SDLK_5);
    EXPECT_EQ(player->yaw, yaw);
    EXPECT_EQ(player->getSelectedSlot(), 0);
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(display->isWidgetSet()) << "Escape closes the menu at once";
    display->fastUpdate();
    EXPECT_TRUE(display->isRelativeMouseWanted());
}

TEST_F(WorldPlayTest, ContinueClosesThePauseMenuAtTheNextFastUpdate)
{
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    auto* const menu = display->getWidget();
    ASSERT_TRUE(menu);
    Draws painter = drawOverlays();
    std::vector<std::string> texts;
    for (const RecordingGuiPainter::Draw& draw : painter)
        if (draw.kind == RecordingGuiPainter::Kind::Text)
            texts.push_back(draw.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Continue"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Save and quit"), texts.end());

    // Click the middle of "Continue".
    const auto found = std::find_if(
        painter.begin(), painter.end(), [](const RecordingGuiPainter::Draw& draw) { return draw.text == "Continue"; });
    const glm::ivec2 at = found->pos + glm::ivec2(2, 2);
    pointAt(at);
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    EXPECT_TRUE(display->closeOverlayRequested);
    EXPECT_EQ(display->getWidget(), menu) << "the menu stays for the rest of the frame";
    display->fastUpdate();
    EXPECT_FALSE(display->isWidgetSet());
}

TEST_F(WorldPlayTest, PanelKeysToggleAndTypingIntoTheChatActsOnNothing)
{
    // T opens an empty chat on its press; "/" opens one holding "/".
    send(key(SDL_KEYDOWN, SDL_SCANCODE_T, SDLK_t));
    ASSERT_TRUE(display->isWidgetSet());
    EXPECT_EQ(display->chatText, "");
    ASSERT_TRUE(Widget::focused && Widget::focused->isTextInput());
    send(key(SDL_KEYUP, SDL_SCANCODE_T, SDLK_t));

    // E, M and Q are letters here.
    press(SDL_SCANCODE_E, SDLK_e);
    press(SDL_SCANCODE_M, SDLK_m);
    EXPECT_TRUE(display->isWidgetSet());
    EXPECT_EQ(player->getController(), nullptr);
    // T again with an overlay up changes nothing.
    display->chatText = "typed";
    press(SDL_SCANCODE_T, SDLK_t);
    EXPECT_EQ(display->chatText, "typed");

    // E closes whatever overlay is up first, and opens the inventory only on the next press.
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(display->isWidgetSet());
    press(SDL_SCANCODE_E, SDLK_e);
    EXPECT_FALSE(display->isWidgetSet());
    send(key(SDL_KEYDOWN, SDL_SCANCODE_SLASH, SDLK_SLASH));
    ASSERT_TRUE(display->isWidgetSet());
    EXPECT_EQ(display->chatText, "/");
}

TEST_F(WorldPlayTest, KeysTypedRightAfterTheChatKeyGoToTheFieldWithoutTheKeysOwnText)
{
    // Each case is what one pass may hand over at a low frame rate: the chat key's press, its own
    // text (when text input was on), the next keys while it is still held, and its release.
    const auto down = [](SDL_Scancode scancode, SDL_Keycode sym) { return key(SDL_KEYDOWN, scancode, sym); };
    const auto up = [](SDL_Scancode scancode, SDL_Keycode sym) { return key(SDL_KEYUP, scancode, sym); };
    const auto text = [](const char* typed) {
        SDL_Event event {};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, typed, sizeof(event.text.text) - 1);
        return event;
    };
    const SDL_Event tDown = down(SDL_SCANCODE_T, SDLK_t);
    const SDL_Event tUp = up(SDL_SCANCODE_T, SDLK_t);
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        const char* typed;
    };
    const Case cases[] = {
        { "held T, then e (the inventory's key) and i",
            { tDown, text("t"), down(SDL_SCANCODE_E, SDLK_e), text("e"), tUp, text("i") }, "ei" },
        { "T made no text", { tDown, down(SDL_SCANCODE_H, SDLK_h), text("h"), up(SDL_SCANCODE_H, SDLK_h), tUp }, "h" },
        { "shifted T", { tDown, text("T"), down(SDL_SCANCODE_O, SDLK_o), text("O") }, "O" },
        { "a text after T's release", { tDown, tUp, text("t") }, "t" },
        { "slash, then tp",
            { down(SDL_SCANCODE_SLASH, SDLK_SLASH), text("/"), down(SDL_SCANCODE_T, SDLK_t), text("t"), text("p"),
                up(SDL_SCANCODE_SLASH, SDLK_SLASH) },
            "/tp" },
    };
    for (const Case& typing : cases) {
        SCOPED_TRACE(typing.name);
        for (SDL_Event event : typing.events)
            send(event);
        ASSERT_TRUE(display->isChatOpen());
        EXPECT_EQ(display->chatText, typing.typed);
        EXPECT_EQ(player->getController(), nullptr);
        press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        ASSERT_FALSE(display->isWidgetSet());
    }
}

TEST_F(WorldPlayTest, ChatLinesAreSentCleanAndRecordedOnceInAHistoryOfFifteen)
{
    display->chatText = "";
    display->openChatOverlay();
    display->submitChat();
    EXPECT_FALSE(display->closeOverlayRequested) << "an empty line keeps the chat open";
    EXPECT_TRUE(player->chatHistory.empty());

    // A pasted colour escape is not sent: the single-player world reads the line as a command.
    display->chatText = std::string("/fo\x07"
                                    "ff0000o\x7f\n");
    display->submitChat();
    EXPECT_TRUE(display->closeOverlayRequested);
    ASSERT_FALSE(player->getChatLines().empty());
    EXPECT_EQ(player->getChatLines().back().text, "Unknown command 'foff0000o'");

    player->chatHistory.clear();
    for (const char* line : { "a", "a", "b" }) {
        display->chatText = line;
        display->submitChat();
    }
    EXPECT_EQ(player->chatHistory, (std::vector<std::string> { "a", "b" }));
    for (int i = 0; i < 15; ++i) {
        display->chatText = "line " + std::to_string(i);
        display->submitChat();
    }
    ASSERT_EQ(player->chatHistory.size(), 15u);
    EXPECT_EQ(player->chatHistory.front(), "line 0");
}

TEST_F(WorldPlayTest, TheOverlayPassPlacesCrosshairHotbarAndFadingChat)
{
    player->chatLines.clear();
    player->chatLines.push_back({ glm::vec3(1.0f, 0.0f, 0.0f), "old", platform.ticks - 4500 });
    player->chatLines.push_back({ glm::vec3(0.0f, 1.0f, 0.0f), "new", platform.ticks });
    player->chatLines.push_back({ glm::vec3(1.0f), "gone", platform.ticks - 6500 });
    player->chatLines.splice(player->chatLines.begin(), player->chatLines, std::prev(player->chatLines.end()));
    Draws painter = drawOverlays();
    const int lineHeight = Font::generic.glyphHeight + 1;
    // The hotbar column, 210 GUI pixels tall, does not fit 720 window pixels at 4: the GUI is at 3.
    ASSERT_EQ(display->getScale(), 3);
    ASSERT_EQ(gui, glm::ivec2(333, 240));

    // Ten hotbar cells down the left edge, centred vertically, and four equipment layers.
    ASSERT_EQ(display->getHudWidgets().size(), 5u);
    auto* const row = dynamic_cast<Layout*>(display->getHudWidgets()[0].get());
    ASSERT_TRUE(row);
    const Layout::Child& centre = row->getChildren().at(0);
    EXPECT_EQ(centre.offset.x, 0);
    auto* const column = dynamic_cast<Layout*>(dynamic_cast<Layout*>(centre.widget)->getChildren().at(0).widget);
    ASSERT_EQ(column->getChildren().size(), 10u);
    for (const Layout::Child& cell : column->getChildren())
        EXPECT_TRUE(dynamic_cast<ItemView*>(cell.widget));
    EXPECT_EQ(column->getAbsPos(), glm::ivec2(0, (gui.y - 10 * 21) / 2));
    const int hotbarRight = column->getAbsPos().x + column->getCurrentSize().x;

    // The lines still in view stand right of the hotbar, the newest ending 50 pixels above the
    // bottom edge, each on a backing as wide as its text and as faded as the line.
    std::vector<RecordingGuiPainter::Draw> crosshairs;
    std::map<std::string, RecordingGuiPainter::Draw> texts;
    std::vector<RecordingGuiPainter::Draw> rects;
    for (const RecordingGuiPainter::Draw& draw : painter) {
        if (draw.material == &Material::crosshair)
            crosshairs.push_back(draw);
        if (draw.kind == RecordingGuiPainter::Kind::Text)
            texts[draw.text] = draw;
        if (draw.kind == RecordingGuiPainter::Kind::Rect)
            rects.push_back(draw);
    }
    ASSERT_EQ(crosshairs.size(), 1u);
    EXPECT_EQ(crosshairs[0].pos, gui / 2 - 2);
    EXPECT_FALSE(texts.count("gone")) << "a line older than 6 s";
    ASSERT_TRUE(texts.count("old") && texts.count("new"));
    EXPECT_GT(texts["old"].pos.x, hotbarRight);
    EXPECT_EQ(texts["new"].pos, glm::ivec2(texts["old"].pos.x, gui.y - 50 - lineHeight));
    EXPECT_EQ(texts["old"].pos.y, gui.y - 50 - 2 * lineHeight);
    EXPECT_FLOAT_EQ(texts["old"].colour.a, 0.5f);
    EXPECT_FLOAT_EQ(texts["new"].colour.a, 1.0f);
    for (const char* line : { "old", "new" }) {
        SCOPED_TRACE(line);
        const RecordingGuiPainter::Draw& text = texts[line];
        const auto backing = std::find_if(rects.begin(), rects.end(), [&](const RecordingGuiPainter::Draw& rect) {
            return rect.pos.x < text.pos.x && rect.pos.x + rect.size.x > text.pos.x && rect.pos.y <= text.pos.y
                && rect.pos.y + rect.size.y > text.pos.y;
        });
        ASSERT_NE(backing, rects.end());
        EXPECT_GT(backing->pos.x, hotbarRight);
        EXPECT_EQ(backing->pos.x + backing->size.x - text.pos.x,
            IGuiPainter::measureText(Font::generic, line, false).x + text.pos.x - backing->pos.x);
        EXPECT_FLOAT_EQ(backing->colour.a, 0.6f * text.colour.a);
    }

    display->thirdPersonView = true;
    painter = drawOverlays();
    for (const RecordingGuiPainter::Draw& draw : painter)
        EXPECT_NE(draw.material, &Material::crosshair);

    // With the chat open the view darkens and every kept line shows at full opacity above the
    // field.
    display->thirdPersonView = false;
    display->openChatOverlay();
    painter = drawOverlays();
    bool darkened = false;
    std::vector<std::string> shown;
    for (const RecordingGuiPainter::Draw& draw : painter) {
        if (draw.kind == RecordingGuiPainter::Kind::Rect && draw.pos == glm::ivec2(0) && draw.size == gui)
            darkened = draw.colour == glm::vec4(0.0f, 0.0f, 0.0f, 0.5f);
        if (draw.kind == RecordingGuiPainter::Kind::Text && (draw.text == "old" || draw.text == "gone")) {
            shown.push_back(draw.text);
            EXPECT_FLOAT_EQ(draw.colour.a, 1.0f);
            EXPECT_LE(draw.pos.y + lineHeight, gui.y - 35 - 13) << "above the field";
        }
    }
    EXPECT_TRUE(darkened);
    EXPECT_EQ(shown, (std::vector<std::string> { "gone", "old" }));
}

TEST_F(WorldPlayTest, ALineThatArrivesUnderAPanelIsShownWhenThePanelCloses)
{
    player->chatLines.clear();
    player->chatLines.push_back({ glm::vec3(1.0f), "seen before", platform.ticks });
    drawOverlays();
    // A panel over the whole screen leaves the chat no room.
    display->setOverlayWidget(new ProbeWidget({ 10, 10 }));
    drawOverlays();
    platform.ticks += 1000;
    player->chatLines.push_back({ glm::vec3(1.0f), "while covered", platform.ticks });
    platform.ticks += 10000;
    const auto alphaOf = [&](const std::string& line) -> std::optional<float> {
        for (const RecordingGuiPainter::Draw& draw : drawOverlays())
            if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text == line)
                return draw.colour.a;
        return std::nullopt;
    };
    EXPECT_EQ(alphaOf("while covered"), std::nullopt);

    display->setOverlayWidget(nullptr);
    platform.ticks += 100;
    EXPECT_EQ(alphaOf("while covered"), 1.0f);
    EXPECT_EQ(alphaOf("seen before"), std::nullopt) << "its 6 s ran while it could be seen";
    platform.ticks += 4500;
    EXPECT_EQ(alphaOf("while covered"), 0.5f);
    platform.ticks += 2000;
    EXPECT_EQ(alphaOf("while covered"), std::nullopt);
}

TEST_F(WorldPlayTest, TheOpenChatScrollsBackThroughItsHistoryByWheelAndPage)
{
    player->chatLines.clear();
    for (int line = 0; line < 100; ++line)
        player->chatLines.push_back({ glm::vec3(1.0f), "line " + std::to_string(line), platform.ticks });
    display->openChatOverlay();
    // The line numbers drawn, top to bottom.
    const auto shownLines = [&] {
        std::vector<int> numbers;
        for (const RecordingGuiPainter::Draw& draw : drawOverlays())
            if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text.rfind("line ", 0) == 0)
                numbers.push_back(std::stoi(draw.text.substr(5)));
        return numbers;
    };
    const std::vector<int> newest = shownLines();
    ASSERT_GT(newest.size(), 5u);
    ASSERT_LT(newest.size(), 100u);
    EXPECT_EQ(newest.back(), 99);
    const int rows = static_cast<int>(newest.size());

    SDL_Event up = wheel(1);
    send(up);
    EXPECT_EQ(shownLines().back(), 99 - WorldDisplay::chatRowsPerWheelStep);
    press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
    EXPECT_EQ(shownLines().back(), 99 - WorldDisplay::chatRowsPerWheelStep - (rows - 1));
    for (int page = 0; page < 20; ++page)
        press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
    std::vector<int> oldest = shownLines();
    EXPECT_EQ(oldest.front(), 0) << "scrolled back to the oldest line kept, and no further";
    EXPECT_EQ(oldest.size(), newest.size());
    press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
    EXPECT_EQ(shownLines().front(), rows - 1);
    for (int page = 0; page < 20; ++page)
        press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
    EXPECT_EQ(shownLines(), newest);

    // The field keeps its text through it all, and a new opening starts at the newest line.
    EXPECT_EQ(display->chatText, "");
    send(up);
    display->setOverlayWidget(nullptr);
    display->openChatOverlay();
    EXPECT_EQ(shownLines(), newest);
}

TEST_F(WorldPlayTest, TheDebugTextReadsTheClockTheLookAndRatesWithoutDividingByZero)
{
    EXPECT_EQ(formatTimeOfDay(0), "06:00:00");
    EXPECT_EQ(formatTimeOfDay(86399), "05:59:59");
    EXPECT_EQ(formatTimeOfDay(3600 * 18 + 61), "00:01:01");

    // High above the loaded chunks the look ray meets nothing.
    player->position = { 0.5, 0.5, 5000.0 };
    player->pitch = 0.0f;
    const std::string text = display->makeDebugText();
    EXPECT_NE(text.find("Player position: (0.500, 0.500, 5000.000)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Selected block: NONE\n"), std::string::npos) << text;
    // No frame has been timed on the GPU here: the average is 0 and so is its rate.
    EXPECT_NE(text.find("Average draw time: 0.000 (0 FPS)\n"), std::string::npos) << text;
    EXPECT_EQ(display->makeBlockDebugText(), "");

    // Nothing of it is built while the debug overlay is off.
    Draws painter = drawOverlays();
    for (const RecordingGuiPainter::Draw& draw : painter)
        EXPECT_EQ(draw.text.find("Player position"), std::string::npos);

    // Looking down at the ground: the block's name and meta at the right edge.
    player->position = { 0.5, 0.5, 0.0 };
    auto& world = dynamic_cast<LocalWorld&>(*display->getWorld());
    ASSERT_TRUE(waitUntil([&] {
        display->update();
        // The ray walks from the eye's chunk down into the ground's.
        return world.findBlockAt({ 0, 0, -1 }) != nullptr && world.findBlockAt({ 0, 0, 2 }) != nullptr;
    }));
    // The ticks may have moved the player; the look is set again after them.
    player->position = { 0.5, 0.5, 0.0 };
    player->velocity = glm::vec3(0.0f);
    player->yaw = 0.0f;
    player->pitch = 1.5f;
    if (player->getForwardVector().z > 0.0f)
        player->pitch = -1.5f;
    world.setBlockAt({ 0, 0, -1 }, world.findBlockAt({ 0, 0, -1 })->getId(), 10, false);
    const std::string right = display->makeBlockDebugText();
    EXPECT_NE(right.find("Meta: 0x0a\n\n"), std::string::npos) << right;
    EXPECT_NE(display->makeDebugText().find("Selected block: (0, 0, -1) "), std::string::npos);
    // Both texts show at 30 % opacity, the right one right-aligned a pixel from the edge, neither
    // over the other nor over the chat.
    display->debugOverlayShown = true;
    player->chatLines.clear();
    player->chatLines.push_back({ glm::vec3(1.0f), "a fresh line", platform.ticks });
    painter = drawOverlays();
    const int width = IGuiPainter::measureText(Font::generic, right, false).x;
    std::vector<RecordingGuiPainter::Draw> texts;
    for (const RecordingGuiPainter::Draw& draw : painter)
        if (draw.kind == RecordingGuiPainter::Kind::Text)
            texts.push_back(draw);
    const auto find = [&](const auto& predicate) { return std::find_if(texts.begin(), texts.end(), predicate); };
    const auto rightText = find([&](const auto& draw) { return draw.text == right; });
    const auto leftText = find([&](const auto& draw) { return draw.text.rfind("Player position", 0) == 0; });
    const auto chatText = find([&](const auto& draw) { return draw.text == "a fresh line"; });
    ASSERT_NE(rightText, texts.end());
    ASSERT_NE(leftText, texts.end());
    ASSERT_NE(chatText, texts.end());
    EXPECT_EQ(rightText->pos.x, gui.x - width - 1);
    EXPECT_FLOAT_EQ(rightText->colour.a, 0.3f);
    EXPECT_FLOAT_EQ(leftText->colour.a, 0.3f);
    const std::vector<GuiBox> chatLines = textLineBoxes(chatText->text, chatText->pos);
    for (const GuiBox& line : textLineBoxes(leftText->text, leftText->pos)) {
        for (const GuiBox& other : textLineBoxes(rightText->text, rightText->pos))
            EXPECT_FALSE(line.overlaps(other)) << "the two debug texts overlap";
        EXPECT_FALSE(line.overlaps(chatLines.front())) << "the left debug text over the chat";
    }
    for (const GuiBox& line : textLineBoxes(rightText->text, rightText->pos))
        EXPECT_FALSE(line.overlaps(chatLines.front())) << "the right debug text over the chat";
}

// A world whose tick stops with an error the test chooses.
class FailingWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;
    void fail(const std::string& text) { fatalError = text; }
};

// Items dropped by the player, collected again and dug out of a block, then the world left: the
// shutdown screen must see every chunk of the player's view released before it checks that none is
// left loaded (a player kept past its removal kept its view's chunks, and the check crashed).
class LeavingAPlayedWorld : public WorldPlayTest {
protected:
    int pebblesHeld()
    {
        int count = 0;
        for (int slot = 0; slot < 50; ++slot) {
            const ItemStack stack = player->getStackInSlot(slot);
            if (stack.item == &pebble())
                count += stack.count;
        }
        return count;
    }
    int itemsLying()
    {
        int count = 0;
        display->getWorld()->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (dynamic_cast<ItemEntity*>(entity.get()))
                ++count;
        });
        return count;
    }
    std::string describeItems()
    {
        std::string text
            = formatString("; the player at $+ $+ $+", player->position.x, player->position.y, player->position.z);
        display->getWorld()->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (auto* item = dynamic_cast<ItemEntity*>(entity.get()))
                text += formatString("; an item of $+ at $+ $+ $+", item->stack.count, item->position.x,
                    item->position.y, item->position.z);
        });
        return text;
    }
    // Ticks the world as the frame loop does until the condition holds; false only once the hang
    // guard ran out.
    template <typename Condition> bool tickUntil(const Condition& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            display->update();
            display->fastUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return true;
    }
    void dropCollectAndDig()
    {
        // The screen the world was opened over, where leaving it returns.
        ASSERT_EQ(Display::getCurrent(), display);
        Display::navStack.pop();
        Display::navStack.push(below);
        Display::navStack.push(display);
        auto& world = static_cast<LocalWorld&>(*display->getWorld());
        ASSERT_TRUE(tickUntil([&] { return player->areChunksLoaded(); }));
        player->setStackInSlot(player->getSelectedSlot(), ItemStack(pebble(), 3));
        // Looking straight down, so the pebble lands at the player's feet rather than out of reach.
        player->pitch = Player::quarterTurn;
        press(SDL_SCANCODE_Q, SDLK_q);
        ASSERT_TRUE(tickUntil([&] { return itemsLying() == 1; })) << "Q drops one pebble";
        EXPECT_EQ(pebblesHeld(), 2);
        const glm::ivec3 beside = glm::ivec3(glm::floor(player->position)) + glm::ivec3(1, 0, 0);
        world.setBlockAt(beside, "main:testTwoStacks", 0, true);
        world.breakBlock(beside, true);
        ASSERT_TRUE(tickUntil([&] { return itemsLying() == 0 && pebblesHeld() == 7; }))
            << itemsLying() << " items lie, " << pebblesHeld() << " pebbles held" << describeItems();
    }
    // Steps the shutdown screen until it asks for the workers' barrier, then looks at the world
    // before the screen's own check would stop the program.
    // The player may stay held past the close (by whoever opened the world, or a panel): the
    // close lets go of its view box all the same.
    void expectTheShutdownScreenToReleaseEveryChunk(bool keepThePlayer = false)
    {
        const std::shared_ptr<World> world = display->getWorld();
        auto screen = std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent());
        ASSERT_TRUE(screen);
        // The test lets go of the world display as the screen stack did, and of the player unless
        // it is kept.
        display.reset();
        const std::shared_ptr<Player> kept = keepThePlayer ? player : nullptr;
        player.reset();
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!screen->isBarrierRequested() && std::chrono::steady_clock::now() < deadline) {
            screen->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(screen->isBarrierRequested()) << world->getPurgeQueueSize() << " chunks wait to be purged";
        ASSERT_TRUE(waitForTestPool());
        ASSERT_EQ(world->getNumLoadedChunks(), 0u);
        screen->update();
        EXPECT_EQ(Display::getCurrent(), below) << "the screen popped itself";
    }

    const std::shared_ptr<Display> below = std::make_shared<WidgetDisplay>();
};

TEST_F(LeavingAPlayedWorld, ThroughSaveAndQuit)
{
    dropCollectAndDig();
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    const Draws draws = drawOverlays();
    const auto found = std::find_if(
        draws.begin(), draws.end(), [](const RecordingGuiPainter::Draw& draw) { return draw.text == "Save and quit"; });
    ASSERT_NE(found, draws.end());
    const glm::ivec2 at = found->pos + glm::ivec2(2, 2);
    pointAt(at);
    send(mouseButton(SDL_MOUSEBUTTONDOWN, leftButton));
    send(mouseButton(SDL_MOUSEBUTTONUP, leftButton));
    expectTheShutdownScreenToReleaseEveryChunk();
}

// SIGTERM reaches a client as the window's close request.
TEST_F(LeavingAPlayedWorld, ThroughTheWindowsCloseRequest)
{
    dropCollectAndDig();
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    send(quit);
    expectTheShutdownScreenToReleaseEveryChunk();
}

// The view distance is changed in the settings while playing, so that it becomes the player's,
// and the player is held past the close, as the one who opened the world may hold it.
TEST_F(LeavingAPlayedWorld, WhileThePlayerIsStillHeldAfterAViewDistanceChange)
{
    dropCollectAndDig();
    settings.horizontalViewDistance = 2;
    settings.verticalViewDistance = 2;
    ASSERT_TRUE(tickUntil([&] {
        return player->getHorizontalViewDistance() == 2 && player->getVerticalViewDistance() == 2
            && player->areChunksLoaded();
    }));
    const std::shared_ptr<World> world = display->getWorld();
    ASSERT_GE(world->getNumLoadedChunks(), 125u) << "the 5 x 5 x 5 view box is loaded";
    SDL_Event quit {};
    quit.type = SDL_QUIT;
    send(quit);
    expectTheShutdownScreenToReleaseEveryChunk(true);
}

class WorldFailureTest : public LocalWorldFixture {
protected:
    WorldFailureTest()
    {
        installTestFont();
        IWidgetPlatform::install(&platform);
    }
    ~WorldFailureTest() override
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        IWidgetPlatform::install(nullptr);
    }

    ClockedPlatform platform;
};

TEST_F(WorldFailureTest, AFatalErrorShowsItsTextUnderTheShutdownScreen)
{
    createWorld();
    auto failing = std::make_shared<FailingWorld>(worldPath().string(), clock());
    std::shared_ptr<Player> player = failing->addPlayer();
    Display::navPush<WorldDisplay>(failing, player);
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    display->fastUpdate();
    ASSERT_EQ(Display::getCurrent(), display);

    failing->fail("The disk is full.");
    display->fastUpdate();
    EXPECT_TRUE(failing->isClosing());
    EXPECT_TRUE(std::dynamic_pointer_cast<ShutdownDisplay>(Display::getCurrent()));
    ASSERT_EQ(Display::navStack.size(), 2u);
    Display::navStack.pop();
    auto message = std::dynamic_pointer_cast<MessageDisplay>(Display::getCurrent());
    ASSERT_TRUE(message);
    RecordingGuiPainter painter({ 200, 100 });
    message->drawPartial(painter);
    EXPECT_TRUE(std::any_of(painter.getDraws().begin(), painter.getDraws().end(),
        [](const RecordingGuiPainter::Draw& draw) { return draw.text == "The disk is full."; }));
    // The display is not asked again; a stray call changes nothing.
    display->fastUpdate();
    display->onQuit();
    EXPECT_EQ(Display::getCurrent(), message);
}

} // namespace
} // namespace localWorldTest

} // namespace quarrytide
