// The local world screens in the client's own session and main loop, over the generated assets
// with the validation layer on, driven by SDL mouse, key and text events at the widgets as they
// are laid out on screen: a world made from an empty folder is played, saved and quit, then
// cloned and the original trashed; a damaged world's error is shown over the list.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/QuarrytideSession.h"
#include "app/WorldDisplayBindings.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/RecordingGuiPainter.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/RunProgram.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
class LocalWorldsClient : public QuarrytideClient {
public:
    std::function<void()> body;
    int run() override
    {
        body();
        return 0;
    }
};

bool looksLikeSky(glm::vec3 colour) { return colour.b > colour.r && colour.b > 100.0f; }

// Runs the real main loop and acts on the screen on top as a player does.
class ScreenUser {
public:
    explicit ScreenUser(ClientMainLoop& loop)
        : loop(loop)
    {
    }

    template <typename T> T* top() { return dynamic_cast<T*>(Display::getCurrent().get()); }

    // Runs passes until the top screen is a T, for at most the given time.
    template <typename T> T* runUntil(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!top<T>() && std::chrono::steady_clock::now() < deadline)
            loop.runPass();
        return top<T>();
    }
    void passes(int count)
    {
        for (int i = 0; i < count; ++i)
            loop.runPass();
    }
    void runFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            loop.runPass();
    }

    // What the top screen draws, laid out at the size it was last drawn at on screen.
    std::vector<RecordingGuiPainter::Draw> record()
    {
        auto& display = dynamic_cast<WidgetDisplay&>(*Display::getCurrent());
        RecordingGuiPainter painter(display.getScreenSize());
        display.drawPartial(painter);
        return painter.getDraws();
    }
    std::optional<glm::ivec2> whereText(const std::string& text)
    {
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text == text)
                return draw.pos + draw.size / 2;
        return std::nullopt;
    }
    std::optional<glm::ivec2> whereMaterial(const Material& material)
    {
        std::optional<glm::ivec2> found;
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Material && draw.material == &material)
                found = draw.pos + draw.size / 2;
        return found;
    }

    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // A left click (two for a double click) at a GUI position, handed over by the main loop.
    void clickAt(glm::ivec2 gui, int clicks = 1)
    {
        SDL_Event motion {};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = gui.x * 4 + 2;
        motion.motion.y = gui.y * 4 + 2;
        push(motion);
        for (int i = 0; i < clicks; ++i)
            for (const uint32_t type : { SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP }) {
                SDL_Event button {};
                button.type = type;
                button.button.button = SDL_BUTTON_LEFT;
                button.button.x = motion.motion.x;
                button.button.y = motion.motion.y;
                push(button);
            }
        passes(2);
    }
    void click(const std::string& text, int clicks = 1)
    {
        const std::optional<glm::ivec2> at = whereText(text);
        ASSERT_TRUE(at) << "'" << text << "' is on screen";
        clickAt(*at, clicks);
    }
    void clickIcon(const Material& material)
    {
        const std::optional<glm::ivec2> at = whereMaterial(material);
        ASSERT_TRUE(at) << "the icon is on screen";
        clickAt(*at);
    }
    void type(const std::string& text)
    {
        SDL_Event event {};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text.c_str(), sizeof(event.text.text) - 1);
        push(event);
        passes(1);
    }
    // Clears the only all-digit text field on the screen (the seed, at most 20 digits) and types
    // the given digits into it.
    void retypeNumber(const std::string& digits)
    {
        std::optional<glm::ivec2> at;
        for (const RecordingGuiPainter::Draw& draw : record())
            if (draw.kind == RecordingGuiPainter::Kind::Text && !draw.text.empty()
                && draw.text.find_first_not_of("0123456789") == std::string::npos)
                at = draw.pos + draw.size / 2;
        ASSERT_TRUE(at) << "a number is on screen";
        clickAt(*at);
        for (int i = 0; i < 21; ++i)
            press(SDLK_RIGHT);
        for (int i = 0; i < 21; ++i)
            press(SDLK_BACKSPACE);
        type(digits);
        ASSERT_TRUE(whereText(digits)) << "the field now reads " << digits;
    }
    void press(SDL_Keycode key)
    {
        for (const uint32_t type : { SDL_KEYDOWN, SDL_KEYUP }) {
            SDL_Event event {};
            event.type = type;
            event.key.keysym.sym = key;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            push(event);
        }
        passes(2);
    }

private:
    ClientMainLoop& loop;
};

std::vector<std::string> listedNames(WorldSelection& selection)
{
    std::vector<std::string> names;
    for (const WorldSelection::WorldListEntry& entry : selection.getEntries())
        names.push_back(entry.name);
    return names;
}
} // namespace

TEST(LocalWorldsEndToEnd, AWorldIsCreatedPlayedQuitClonedAndTrashedThroughTheScreens)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n");
    const std::string savedAssetsDir = envVars.assetsDir;
    setenv("QUARRYTIDE_ASSETS_DIR", generatedAssetsDir().c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const std::filesystem::path kept = std::filesystem::temp_directory_path() / "local-worlds-end-to-end.png";

    quarrytide = std::make_unique<LocalWorldsClient>();
    auto& client = static_cast<LocalWorldsClient&>(*quarrytide);
    client.body = [&] {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        // As the client shows a local world: its settings, key bindings and view distance.
        LocalWorldView::show = [](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
            const std::shared_ptr<Player> player = world->getThePlayer();
            player->setViewDistance(2, 2);
            if (replaceCurrent)
                Display::setCurrent<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
            else
                Display::navPush<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
        };
        // The main menu's "Single-player" is a later screen; the selection is pushed in its place.
        Display::navPush<PreloaderDisplay>([] { Display::navPush<WorldSelection>(); }, std::move(tasks));
        ClientMainLoop loop(*frames);
        ScreenUser user(loop);

        WorldSelection* const selection = user.runUntil<WorldSelection>(std::chrono::minutes(4));
        ASSERT_TRUE(selection) << "loading ends on the world selection";
        EXPECT_TRUE(selection->getEntries().empty());
        user.clickIcon(Material::create);
        ASSERT_TRUE(user.top<WorldCreation>());
        user.type("demo");
        // The seed is chosen on the "Advanced" page: the random one the form starts with can put
        // a tall tree where the eye is held, and the picture would then never show the sky.
        user.clickIcon(Material::worldAdvanced);
        user.retypeNumber("42");
        user.click("Create");
        WorldDisplay* const shown = user.top<WorldDisplay>();
        ASSERT_TRUE(shown) << "the new world is shown";
        // A new player starts at the origin, which lies under the survival terrain: it is held 20
        // blocks above the ground there, looking level, so the picture holds sky and terrain (on a
        // slow machine it would otherwise fall among the trees before the chunks are drawn).
        double aboveGround = 0;
        {
            auto& world = dynamic_cast<SinglePlayerWorld&>(*shown->getWorld());
            auto* const generator = dynamic_cast<SurvivalWorldGenerator*>(world.getGenerator());
            ASSERT_NE(generator, nullptr);
            const TerrainGenerator::Cell column = generator->terrainGenerator.getCell(0, 0);
            const int surface = column.fluid != 0 ? std::max(column.height, -1) : column.height;
            aboveGround = surface + 21.0;
        }
        const auto holdAboveGround = [&] {
            shown->getPlayer()->position = { 0.5, 0.5, aboveGround };
            shown->getPlayer()->velocity = {};
            shown->getPlayer()->pitch = 0.0f;
        };

        bool seen = false;
        std::optional<Bitmap> shot;
        const auto drawingDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!seen && std::chrono::steady_clock::now() < drawingDeadline) {
            holdAboveGround();
            user.passes(10);
            holdAboveGround();
            shot = drawAndShoot(*frames);
            if (!shot)
                continue;
            const auto [topRows, bottomRows] = topAndBottom(*shot);
            seen = looksLikeSky(topRows) && !looksLikeSky(bottomRows) && countMagenta(*shot) == 0;
        }
        if (shot && !seen)
            shot->writeToPNG(kept.string());
        EXPECT_TRUE(seen) << "sky above and terrain below; the last picture is " << kept;

        // Escape opens the pause menu; "Save and quit" closes the world behind the shutdown screen.
        user.press(SDLK_ESCAPE);
        user.click("Save and quit");
        EXPECT_TRUE(user.top<ShutdownDisplay>() || user.top<WorldSelection>());
        ASSERT_EQ(user.runUntil<WorldSelection>(), selection) << "the shutdown screen pops back to the list";
        user.runFor(std::chrono::milliseconds(1100));
        ASSERT_EQ(listedNames(*selection), std::vector<std::string> { "demo" });
        EXPECT_TRUE(user.whereText("Survival"));

        user.click("demo");
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>());
        user.type("copy");
        user.click("Clone");
        ASSERT_TRUE(user.top<MessageDisplay>());
        EXPECT_TRUE(user.whereText("World successfully cloned."));
        user.click("OK");
        ASSERT_EQ(user.top<WorldSelection>(), selection);

        user.clickIcon(Material::trash);
        user.click("Move to trash");
        ASSERT_EQ(user.top<WorldSelection>(), selection);
        user.runFor(std::chrono::milliseconds(1100));
        EXPECT_EQ(listedNames(*selection), std::vector<std::string> { "copy" });
        EXPECT_FALSE(std::filesystem::exists("worlds/demo.quarrytide"));

        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(log), "") << log;

        // A world file whose store has no index cannot be opened: its error comes over the list.
        ASSERT_TRUE(AtomicDataStore::create("worlds/broken.quarrytide"));
        // The list is rescanned once a second; on a loaded machine one pass can take longer.
        const auto rescanDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (listedNames(*selection).size() < 2 && std::chrono::steady_clock::now() < rescanDeadline)
            user.passes(1);
        user.passes(2);
        user.click("broken", 2);
        ASSERT_TRUE(user.top<MessageDisplay>()) << "activating the damaged world shows why it failed";
        user.click("OK");
        EXPECT_EQ(user.top<WorldSelection>(), selection);

        LocalWorldView::show = {};
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    };
    std::vector<std::string> arguments { "quarrytide" };
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    EXPECT_EQ(client.start(static_cast<int>(argv.size()), argv.data()), 0);
    quarrytide.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    const ProgramResult checked = runDevTool({ "wtest", "worlds/copy.quarrytide" }, work.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    unsetenv("QUARRYTIDE_ASSETS_DIR");
    unsetenv("XDG_DATA_HOME");
    envVars.assetsDir = savedAssetsDir;
}

} // namespace quarrytide
