// What a player types past a field's limit, in the client's own session and main loop over the
// generated assets with the validation layer on, one started client for every field: each field
// whose value has a limit stops there (its border in the error colour) or keeps its form open and
// says why, read from the drawn widget tree and the recorded draws. On the same road: the world
// and server lists keep their width and their buttons' places when their first row comes, the forms of the
// multi-player road keep their fields and buttons where they were while their message comes and
// open with the first empty field focused, no tool tip lies over an open row menu, a pin's row
// shows a name a pin keeps whole, and a window closed while "Closing world..." saves ends the
// program once the world is closed.
#include <SDL2/SDL.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "app/ScreenUser.h"
#include "app/ScreenWalkChecks.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Running.h"
#include "foundation/Utilities.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "net/ServerSession.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "screens/LocalWorlds.h"
#include "screens/LoginDisplay.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ServerSelection.h"
#include "screens/ShutdownDisplay.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldListScanner.h"
#include "screens/WorldSelection.h"
#include "support/HangGuard.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "ui/Label.h"
#include "ui/MapTools.h"
#include "ui/MapView.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"
#include "view/ChatOverlay.h"
#include "view/WorldDisplay.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

// The widgets of class T the tree showed at its last layout, in tree order.
template <typename T> std::vector<T*> shownWidgets(Widget& widget)
{
    std::vector<T*> found;
    if (auto* const match = dynamic_cast<T*>(&widget))
        found.push_back(match);
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    for (Widget* const child : children)
        for (T* const below : shownWidgets<T>(*child))
            found.push_back(below);
    return found;
}

// Where the screen's buttons and text fields lie, in window pixels: what must not move.
std::vector<std::string> controlPlaces(WidgetDisplay& screen)
{
    std::vector<std::string> places;
    const auto add = [&](const char* kind, Widget& widget) {
        const glm::ivec2 pos = widget.getAbsPos() * screen.getScale();
        const glm::ivec2 size = widget.getCurrentSize() * screen.getScale();
        std::ostringstream place;
        place << kind << " at (" << pos.x << ", " << pos.y << ") " << size.x << " x " << size.y;
        places.push_back(place.str());
    };
    for (Button* const button : shownWidgets<Button>(*screen.getWidget()))
        add("button", *button);
    for (TextField* const field : shownWidgets<TextField>(*screen.getWidget()))
        add("field", *field);
    return places;
}

// The recorded draws hold a text drawn whole or wrapped into lines.
bool drawsText(const std::vector<RecordingGuiPainter::Draw>& draws, const std::string& text)
{
    for (const RecordingGuiPainter::Draw& draw : draws) {
        std::string unwrapped = draw.text;
        std::replace(unwrapped.begin(), unwrapped.end(), '\n', ' ');
        if (draw.kind == RecordingGuiPainter::Kind::Text && unwrapped == text)
            return true;
    }
    return false;
}

// The field's frame is drawn in the error colour: the player sees that what came last was not
// taken.
bool bordersInError(const std::vector<RecordingGuiPainter::Draw>& draws, const TextField& field)
{
    for (const RecordingGuiPainter::Draw& draw : draws)
        if (draw.kind == RecordingGuiPainter::Kind::Rect && draw.pos == field.getAbsPos()
            && draw.size == field.getCurrentSize() && draw.colour == Color::error)
            return true;
    return false;
}

// Types the text as SDL hands it over, a few characters an event.
void typeInParts(ScreenUser& user, const std::string& text)
{
    for (size_t at = 0; at < text.size(); at += 16)
        user.type(text.substr(at, 16));
}

// A flat world file in the worlds folder; the list's reader is kept off the folder meanwhile.
void storeFlatWorld(const std::string& name)
{
    WorldListScanner::stopAllReading();
    std::filesystem::create_directories(worldsFolder);
    makeTypedWorld(
        getLocalWorldPath(name), "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
}

std::string tooLongNameText()
{
    return formatString("The name is too long: at most $+ bytes.", getMaxWorldNameBytes());
}
} // namespace

TEST(FieldLimits, EveryLimitedFieldStopsAtItsLimitOrSaysWhyAndTheFormsHoldStill)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeSmallClientSettings(work.path());

    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        Display::navPush<PreloaderDisplay>([] { Display::navPush<MainMenuDisplay>(); }, std::move(tasks));
        ClientMainLoop loop(*frames);
        installClientScreenHooks();
        ScreenUser user(loop);
        ASSERT_TRUE(user.runUntil<MainMenuDisplay>(std::chrono::minutes(4))) << "loading ends on the main menu";
        showAtWindowSize(*context, user, { 1280, 720 });

        // The world list is as wide with no world as with one: its buttons stay where they were.
        Display::navPush<WorldSelection>();
        const auto selection = [&] { return user.top<WorldSelection>(); };
        const auto listed = [&](size_t count) {
            return user.passUntil(
                [&] { return selection()->getEntries().size() == count && !selection()->isScanning(); }, hangGuard);
        };
        ASSERT_TRUE(listed(0));
        user.passes(2);
        const std::vector<std::string> emptyPlaces = controlPlaces(*selection());
        ASSERT_EQ(emptyPlaces.size(), 4u) << "new, clone, delete and back";
        storeFlatWorld("flat");
        ASSERT_TRUE(listed(1));
        user.passes(2);
        EXPECT_EQ(controlPlaces(*selection()), emptyPlaces) << "the first world moved the buttons";
        const std::string longName = "A world whose name runs on well past the width of its row in the list";
        storeFlatWorld(longName);
        ASSERT_TRUE(listed(2));
        user.passes(2);
        EXPECT_EQ(controlPlaces(*selection()), emptyPlaces);

        // The long name's tool tip shows while the pointer is over it, and not over the menu a
        // right click opens there.
        const auto longRow = [&] {
            for (const RecordingGuiPainter::Draw& draw : user.record())
                if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text.starts_with(longName.substr(0, 12)))
                    return std::optional<glm::ivec2>(draw.pos + draw.size / 2);
            return std::optional<glm::ivec2>();
        };
        const std::optional<glm::ivec2> row = longRow();
        ASSERT_TRUE(row);
        const auto toolTipLines = [&] {
            RecordingGuiPainter painter(selection()->getWindowSize(), selection()->getScale());
            selection()->drawPartial(painter);
            return painter.getToolTip() ? painter.getToolTip()->getLines().size() : size_t { 0 };
        };
        // The pointer itself too: the tool tip goes where the window system has it.
        const int scale = selection()->getScale();
        SDL_WarpMouseInWindow(context->getWindow(), row->x * scale + scale / 2, row->y * scale + scale / 2);
        user.moveTo(*row);
        user.passes(2);
        EXPECT_GT(toolTipLines(), 0u) << "the whole name over its row";
        user.deliver({ ScreenUser::mouse(SDL_MOUSEBUTTONDOWN, *row, SDL_BUTTON_RIGHT),
            ScreenUser::mouse(SDL_MOUSEBUTTONUP, *row, SDL_BUTTON_RIGHT) });
        user.passes(2);
        ASSERT_NE(Widget::popup, nullptr) << "the row menu is open";
        EXPECT_TRUE(user.findText("Rename..."));
        EXPECT_EQ(toolTipLines(), 0u) << "no tool tip over the open menu";

        // Rename past the longest name a world file takes: the field stays with the reason under it.
        const std::string pastWorldNames(getMaxWorldNameBytes() + 1, 'r');
        user.click("Rename...");
        ASSERT_NE(selection()->getRenameField(), nullptr);
        typeInParts(user, pastWorldNames);
        user.press(SDLK_RETURN);
        ASSERT_NE(selection()->getRenameField(), nullptr) << "the rename field stays open";
        EXPECT_EQ(selection()->getRenameField()->getText(), pastWorldNames) << "with what was typed";
        EXPECT_TRUE(user.findText(tooLongNameText())) << "and says why";
        EXPECT_TRUE(std::filesystem::exists(getLocalWorldPath(longName)));
        user.click("flat");
        ASSERT_TRUE(user.passUntil([&] { return selection()->getRenameField() == nullptr; }, hangGuard))
            << "a click elsewhere ends the rename";

        // Clone under a name past that limit: the form says why, and neither its button nor
        // Return clones.
        ASSERT_EQ(selection()->getSelected().name, "flat");
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>());
        typeInParts(user, pastWorldNames);
        user.passes(2);
        EXPECT_TRUE(user.findText(tooLongNameText()));
        user.press(SDLK_RETURN);
        user.click("Clone");
        EXPECT_TRUE(user.top<WorldCloning>()) << "nothing was cloned";
        user.click("Cancel");

        // A new world's name and seed past their limits: each says why, and nothing of the form
        // moves as the seed's message comes.
        user.clickIcon(Material::create);
        ASSERT_TRUE(user.top<WorldCreation>());
        typeInParts(user, pastWorldNames);
        user.passes(2);
        EXPECT_TRUE(user.findText(tooLongNameText()));
        user.clickIcon(Material::worldAdvanced);
        const std::vector<std::string> seedPlaces = controlPlaces(*user.top<WorldCreation>());
        user.retypeNumber("18446744073709551616");
        EXPECT_TRUE(user.findText("The seed may be at most 18446744073709551615."));
        EXPECT_EQ(controlPlaces(*user.top<WorldCreation>()), seedPlaces);
        user.click("Cancel");
        ASSERT_TRUE(selection());
        Display::navPop();

        // The login form from the server list: the address is focused first; each field stops at
        // the longest text a request carries, and a name and a password too long together keep
        // the form, fields and buttons where they were, with the reason.
        initServerSessionTable();
        Display::navPush<ServerSelection>();
        user.click("Log in");
        auto* const login = user.top<LoginDisplay>();
        ASSERT_TRUE(login);
        user.passes(2);
        const std::vector<std::string> loginPlaces = controlPlaces(*login);
        std::vector<TextField*> fields = shownWidgets<TextField>(*login->getWidget());
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(Widget::focused, fields[0]);
        const struct {
            size_t field;
            size_t longest;
        } loginLimits[] = { { 0, 259 }, { 1, 223 }, { 2, 253 } };
        for (const auto& limit : loginLimits) {
            SCOPED_TRACE("field " + std::to_string(limit.field));
            user.clickAt(fields[limit.field]->getAbsPos() + fields[limit.field]->getCurrentSize() / 2);
            typeInParts(user, std::string(300, 'x'));
            EXPECT_EQ(fields[limit.field]->getText(), std::string(limit.longest, 'x'));
            EXPECT_TRUE(bordersInError(user.record(), *fields[limit.field]));
        }
        user.click("Log in");
        ASSERT_EQ(user.top<LoginDisplay>(), login);
        EXPECT_TRUE(user.findText("The user name and the password may be at most 254 bytes long together."));
        EXPECT_EQ(controlPlaces(*login), loginPlaces);
        user.click("Cancel");

        // The server list keeps its width and its buttons' places when its first server comes; a
        // saved login without a session opens the password form with the password focused.
        ASSERT_TRUE(user.top<ServerSelection>());
        user.passes(2);
        const std::vector<std::string> serverListPlaces = controlPlaces(*user.top<ServerSelection>());
        setServerSession("127.0.0.1:1", "alice", {});
        ASSERT_TRUE(user.passUntil([&] { return user.findText("alice@127.0.0.1:1").has_value(); }, hangGuard));
        EXPECT_EQ(controlPlaces(*user.top<ServerSelection>()), serverListPlaces)
            << "the first server moved the buttons";
        user.click("alice@127.0.0.1:1", 2);
        auto* const again = user.top<LoginDisplay>();
        ASSERT_TRUE(again);
        user.passes(2);
        fields = shownWidgets<TextField>(*again->getWidget());
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(Widget::focused, fields[2]);
        user.type("pw");
        EXPECT_FALSE(again->isPasswordEmpty()) << "typed without a click";
        user.click("Cancel");

        // The registration form keeps its fields and buttons where they were whatever its message.
        user.click("Register");
        auto* const registration = user.top<RegisterDisplay>();
        ASSERT_TRUE(registration);
        user.passes(2);
        const std::vector<std::string> registerPlaces = controlPlaces(*registration);
        fields = shownWidgets<TextField>(*registration->getWidget());
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(Widget::focused, fields[0]);
        const auto fill = [&](size_t field, const std::string& text) {
            user.clickAt(fields[field]->getAbsPos() + fields[field]->getCurrentSize() / 2);
            user.press(SDLK_BACKSPACE, static_cast<int>(fields[field]->getText().size()));
            typeInParts(user, text);
            EXPECT_EQ(fields[field]->getText(), text);
        };
        // The form's title reads "Register" too: the click goes to the button.
        const auto clickRegister = [&] {
            for (Button* const button : shownWidgets<Button>(*registration->getWidget()))
                if (button->getLabel() == "Register")
                    return user.clickAt(button->getAbsPos() + button->getCurrentSize() / 2);
            ADD_FAILURE() << "no Register button";
        };
        fill(0, "127.0.0.1:1");
        fill(1, std::string(200, 'n'));
        fill(2, "a");
        fill(3, "b");
        clickRegister();
        EXPECT_TRUE(user.findText("Passwords did not match!"));
        EXPECT_EQ(controlPlaces(*registration), registerPlaces);
        fill(2, std::string(55, 'p'));
        fill(3, std::string(55, 'p'));
        clickRegister();
        ASSERT_EQ(user.top<RegisterDisplay>(), registration);
        EXPECT_TRUE(user.findText("The user name and the password may be at most 254 bytes long together."));
        EXPECT_EQ(controlPlaces(*registration), registerPlaces);
        user.click("Cancel");
        Display::navPop();

        // In the world: the chat line stops at the longest a server takes.
        Display::navPush<WorldSelection>();
        ASSERT_TRUE(listed(2));
        user.click("flat", 2);
        auto* const shown = user.runUntil<WorldDisplay>(std::chrono::minutes(4));
        ASSERT_TRUE(shown) << "the world opens";
        const std::shared_ptr<Player> player = shown->getPlayer();
        ASSERT_TRUE(user.passUntil([&] { return player->areChunksLoaded(); }, 4min));
        const auto overlays = [&] {
            RecordingGuiPainter painter(shown->getWindowSize(), shown->getScale());
            shown->drawOverlays(painter);
            return painter.getDraws();
        };
        user.press(SDLK_t);
        ASSERT_TRUE(user.passUntil([&] { return shown->isChatOpen(); }, hangGuard));
        std::string chatLine;
        for (int word = 0; chatLine.size() < 300; ++word)
            chatLine += "word" + std::to_string(word) + " ";
        typeInParts(user, chatLine);
        auto* const chat = dynamic_cast<ChatOverlay*>(shown->getWidget());
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->getField().getText(), chatLine.substr(0, 256));
        user.passes(2);
        EXPECT_TRUE(bordersInError(overlays(), chat->getField()));
        {
            const std::optional<Bitmap> shot = drawAndShoot(*frames);
            ASSERT_TRUE(shot);
            expectTypingInView(*shot, chat->getField(), shown->getScale(), 8);
        }
        user.press(SDLK_ESCAPE);
        ASSERT_TRUE(user.passUntil([&] { return !shown->isWidgetSet(); }, hangGuard));

        // A pin's name stops at the longest a pin keeps, the pin is placed with it, and its row
        // shows it whole.
        Item* const paperMap = itemRegistry.getItemByName("main:paperMap");
        ASSERT_TRUE(paperMap);
        player->setStackInSlot(Player::firstEquipmentSlot + 1, ItemStack(*paperMap, 1));
        player->onOpenMap();
        ASSERT_TRUE(user.passUntil(
            [&] { return shown->isWidgetSet() && !shownWidgets<MapView>(*shown->getWidget()).empty(); }, hangGuard));
        user.passes(2);
        const auto mapView = [&] { return shownWidgets<MapView>(*shown->getWidget()).at(0); };
        const auto pinToolToggle = shownWidgets<IconToggle<MapTool*>>(*shown->getWidget());
        ASSERT_EQ(pinToolToggle.size(), 2u) << "pan and pin";
        user.clickAt(pinToolToggle[1]->getAbsPos() + pinToolToggle[1]->getCurrentSize() / 2);
        const auto openPinPopup = [&] {
            user.clickAt(mapView()->getAbsPos() + mapView()->getCurrentSize() / 2);
            return user.passUntil([&] { return Widget::popup != nullptr; }, hangGuard);
        };
        ASSERT_TRUE(openPinPopup());
        const std::string pinName = "A pin named for the long road home";
        ASSERT_GT(pinName.size(), Player::MapPin::maxNameBytes);
        const std::string kept = pinName.substr(0, Player::MapPin::maxNameBytes);
        user.type(pinName.substr(0, 20));
        user.type(pinName.substr(20));
        auto* const pinField = dynamic_cast<TextField*>(Widget::focused);
        ASSERT_TRUE(pinField);
        EXPECT_EQ(pinField->getText(), kept);
        user.passes(2);
        EXPECT_TRUE(drawsText(overlays(), kept)) << "the field shows what it took";
        EXPECT_TRUE(bordersInError(overlays(), *pinField));
        user.press(SDLK_RETURN);
        ASSERT_TRUE(user.passUntil([&] { return mapView()->getPinCount() == 1; }, hangGuard));
        ASSERT_EQ(player->mapPins.size(), 1u);
        EXPECT_EQ(player->mapPins[0].name, kept);
        TabList& tabs = *shownWidgets<TabList>(*shown->getWidget()).at(0);
        user.clickAt(tabs.getAbsPos() + glm::ivec2(TabList::tabPitch + 8, 8));
        user.passes(2);
        bool rowShown = false;
        for (Label* const label : shownWidgets<Label>(*shown->getWidget()))
            if (label->getText() == kept) {
                rowShown = true;
                EXPECT_EQ(label->getShownText(), kept) << "a name a pin keeps is not cut with room to spare";
            }
        EXPECT_TRUE(rowShown);
        EXPECT_TRUE(drawsText(overlays(), kept));

        // With every pin the map holds, the pin tool says so instead of asking for a name.
        while (player->mapPins.size() < Player::maxMapPins)
            player->mapPins.push_back({ "camp", { 0, 0 }, true, {} });
        player->onMapPinsUpdated();
        user.clickAt(tabs.getAbsPos() + glm::ivec2(8, 8));
        ASSERT_TRUE(user.passUntil([&] { return mapView()->getPinCount() == Player::maxMapPins; }, hangGuard));
        ASSERT_TRUE(openPinPopup());
        user.passes(2);
        EXPECT_TRUE(drawsText(overlays(), MapPinTool::fullMapText()));
        EXPECT_FALSE(dynamic_cast<TextField*>(Widget::focused)) << "no name field";
        const std::vector<Button*> cancel = shownWidgets<Button>(*Widget::popup);
        ASSERT_EQ(cancel.size(), 1u) << "only the cancel button";
        user.clickAt(cancel[0]->getAbsPos() + cancel[0]->getCurrentSize() / 2);
        ASSERT_TRUE(user.passUntil([&] { return Widget::popup == nullptr; }, hangGuard));
        EXPECT_EQ(player->mapPins.size(), Player::maxMapPins);
        user.press(SDLK_ESCAPE);
        ASSERT_TRUE(user.passUntil([&] { return !shown->isWidgetSet(); }, hangGuard));

        // The window closed, and closed again while "Closing world..." saves: the program ends
        // once the world is closed, without a third close and with no menu shown first.
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        user.deliver({ quit, quit });
        ASSERT_TRUE(user.passUntil([&] { return user.top<ShutdownDisplay>() != nullptr; }, hangGuard))
            << "the world closes";
        bool menuShown = false;
        EXPECT_TRUE(user.passUntil(
            [&] {
                menuShown = menuShown || !user.top<ShutdownDisplay>();
                return !running.load();
            },
            hangGuard))
            << "the program ends";
        EXPECT_FALSE(menuShown) << "nothing below the closing world is shown";
        EXPECT_TRUE(user.top<ShutdownDisplay>()->isQuitRequested());
        running = true;
        while (!Display::navStack.empty())
            Display::navStack.pop();
    });
}

} // namespace quarrytide
