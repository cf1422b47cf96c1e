// Every screen and panel of the client fits the window it is drawn in, as a player meets them: the
// client's own session and main loop over the generated assets, with the validation layer on, in
// a window of 1280 x 720 and of 1600 x 800. On each screen the laid-out widget tree is read back:
// every widget the root shows lies inside the window, and no label's text is wider or taller than
// its rectangle. One started client walks all screens; a screenshot of each is written to the
// test's directory, and copied to the folder QUARRYTIDE_KEEP_SCREENSHOTS names, when it is set.
#include <SDL2/SDL.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <glm/common.hpp>
#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "app/ScreenUser.h"
#include "app/SettingsDisplay.h"
#include "app/WorldDisplayBindings.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Milestone.h"
#include "entities/MilestoneRegistry.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/RuntimeStateCache.h"
#include "foundation/Utilities.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "render/ArtLoader.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/IGuiPainter.h"
#include "render/RecordingGuiPainter.h"
#include "screens/LocalWorlds.h"
#include "screens/LoginDisplay.h"
#include "screens/MessageDisplay.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ServerSelection.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/WidgetsUnder.h"
#include "ui/AchievementsTab.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/TabList.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

const glm::ivec2 windowSizes[] = { { 1280, 720 }, { 1600, 800 } };

template <typename T> std::string kindOf(const T& object)
{
    int status = 0;
    char* const demangled = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(object).name();
    std::free(demangled);
    return name;
}

std::string rectangle(glm::ivec2 pos, glm::ivec2 size)
{
    std::ostringstream out;
    out << "(" << pos.x << ", " << pos.y << ") " << size.x << " x " << size.y;
    return out.str();
}

// The faults of one widget and those it shows, in window pixels. A scroll panel's content may
// reach past the window; the panel itself may not.
void findMisfits(Widget& widget, bool scrolled, glm::ivec2 screen, int scale, std::vector<std::string>& found)
{
    const glm::ivec2 pos = widget.getAbsPos();
    const glm::ivec2 size = widget.getCurrentSize();
    if (size.x > 0 && size.y > 0) {
        auto* const label = dynamic_cast<Label*>(&widget);
        const std::string what = kindOf(widget) + (label ? " '" + label->getText() + "'" : "");
        const bool inside = pos.x >= 0 && pos.y >= 0 && pos.x + size.x <= screen.x && pos.y + size.y <= screen.y;
        if (!scrolled && !inside)
            found.push_back(what + " at " + rectangle(pos * scale, size * scale) + " leaves the window of "
                + rectangle({ 0, 0 }, screen * scale));
        if (label) {
            const glm::ivec2 text = IGuiPainter::measureText(Font::generic, label->getShownText(), false);
            if (text.x + 2 > size.x || text.y + 2 > size.y)
                found.push_back(what + ": its text of " + rectangle({ 0, 0 }, text * scale) + " is cut by "
                    + rectangle(pos * scale, size * scale));
        }
    }
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    const bool scrolling = scrolled || dynamic_cast<ScrollPanel*>(&widget) != nullptr;
    for (Widget* const child : children)
        findMisfits(*child, scrolling, screen, scale, found);
}

// A world file in the worlds folder with the index as its only content, the version changed when
// given.
void storeWorld(const std::string& name, const WorldIndex& index, std::optional<uint8_t> version = std::nullopt)
{
    const std::string path = getLocalWorldPath(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(AtomicDataStore::create(path));
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path, true)), "");
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    if (version)
        files["windex.dat"][7] = *version;
    ASSERT_EQ(errorText(store.update(files, 1)), "");
}

WorldIndex flatIndex(bool cheats)
{
    WorldIndex index = WorldIndex::create(cheats, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    return index;
}

class ScreenWalk {
public:
    ScreenWalk(GraphicsContext& context, FrameLoop& frames, ScreenUser& user, std::filesystem::path shots)
        : context(context)
        , frames(frames)
        , user(user)
        , shots(std::move(shots))
    {
    }

    // Shows the current screen at each window size and checks it there.
    void check(const std::string& name)
    {
        for (const glm::ivec2 size : windowSizes) {
            SCOPED_TRACE(name + " at " + rectangle({ 0, 0 }, size));
            resize(size);
            auto* const screen = dynamic_cast<WidgetDisplay*>(Display::getCurrent().get());
            ASSERT_TRUE(screen && screen->getWidget()) << "a widget screen is shown";
            ASSERT_EQ(screen->getWindowSize(), size);
            std::vector<std::string> misfits;
            findMisfits(*screen->getWidget(), false, screen->getScreenSize(), screen->getScale(), misfits);
            for (const std::string& misfit : misfits)
                ADD_FAILURE() << misfit;
            largestRoot = glm::max(largestRoot, screen->getWidget()->getMinSize());
            const std::optional<Bitmap> shot = drawAndShoot(frames);
            ASSERT_TRUE(shot);
            const std::string file = std::to_string(size.x) + "x" + std::to_string(size.y) + "-" + name + ".png";
            EXPECT_NE(shot->writeToPNG((shots / file).string()), 0);
            ++screens;
        }
    }

    // The largest minimum size of a root the walk met, in GUI pixels.
    glm::ivec2 largestRoot { 0, 0 };
    int screens = 0;

private:
    void resize(glm::ivec2 size)
    {
        SDL_SetWindowSize(context.getWindow(), size.x, size.y);
        context.onResized();
        // One pass builds the swapchain at the new size, the next lays the screen out on it, a
        // third draws what a layout change (a wrapped label's new height) asks for.
        user.passes(3);
    }

    GraphicsContext& context;
    FrameLoop& frames;
    ScreenUser& user;
    std::filesystem::path shots;
};

// The widgets without children that the tree shows, in GUI pixels: what a panel puts on screen.
void collectLeaves(Widget& widget, std::vector<std::pair<glm::ivec2, glm::ivec2>>& leaves)
{
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    if (children.empty() && widget.getCurrentSize().x > 0 && widget.getCurrentSize().y > 0)
        leaves.push_back({ widget.getAbsPos(), widget.getCurrentSize() });
    for (Widget* const child : children)
        collectLeaves(*child, leaves);
}

// The open panel's overlays drawn again into a recording painter: no visible part of the chat
// line lies over any widget the panel shows (a panel that leaves no room beside it hides it).
void expectChatBesidePanel(WorldDisplay& shown, const std::string& chatLine)
{
    RecordingGuiPainter painter(shown.getWindowSize(), shown.getScale());
    shown.drawOverlays(painter);
    std::vector<std::pair<glm::ivec2, glm::ivec2>> leaves;
    collectLeaves(*shown.getWidget(), leaves);
    ASSERT_FALSE(leaves.empty());
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws()) {
        // The line is wrapped: each of its rows is a part of it.
        if (draw.kind != RecordingGuiPainter::Kind::Text || draw.text.empty()
            || chatLine.find(draw.text) == std::string::npos)
            continue;
        const glm::ivec2 from = glm::max(draw.pos, draw.clipPos);
        const glm::ivec2 to = glm::min(draw.pos + draw.size, draw.clipPos + draw.clipSize);
        for (const auto& [pos, size] : leaves) {
            const bool overlaps
                = from.x < pos.x + size.x && pos.x < to.x && from.y < pos.y + size.y && pos.y < to.y && from.x < to.x;
            EXPECT_FALSE(overlaps) << "the chat line over the panel's widget at " << rectangle(pos, size);
        }
    }
}

// The milestone and achievement with the longest description: the widest page the pause menu
// can show.
void selectLongestAchievement()
{
    const auto state = RuntimeStateCache::get<AchievementsTab::State>(AchievementsTab::stateKey);
    size_t longest = 0;
    for (const auto& [id, milestone] : milestoneRegistry.getMilestones())
        for (const auto& [number, achievement] : milestone->getAchievements())
            if (achievement->description.size() > longest) {
                longest = achievement->description.size();
                state->selectedMilestone = id;
                state->selectedAchievement = number;
            }
    EXPECT_GT(longest, 60u) << "an achievement with a long description";
}
} // namespace

TEST(ScreensFit, EveryScreenAndPanelLiesInsideTheWindowWithItsTextsWhole)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n");
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const std::filesystem::path shots = work / "screenshots";
    std::filesystem::create_directories(shots);

    const std::string longName = "A world with a name forty characters long";
    const std::string longReply = "The server refused the registration: the user name you chose is already taken by "
                                  "another player, or it holds characters that this server does not allow in names. "
                                  "Please choose another name and try again later.";

    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        SDL_Rect usable {};
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
        EXPECT_LE(context->getWindowWidth(), usable.w) << "the first window fits the display";
        EXPECT_LE(context->getWindowHeight(), usable.h);

        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        Display::navPush<PreloaderDisplay>([] { Display::navPush<MainMenuDisplay>(); }, std::move(tasks));
        ClientMainLoop loop(*frames);
        ScreenUser user(loop);
        ScreenWalk walk(*context, *frames, user, shots);
        ASSERT_TRUE(user.runUntil<MainMenuDisplay>(std::chrono::minutes(4))) << "loading ends on the main menu";
        user.passes(2);
        walk.check("main-menu");

        Display::navPush<SettingsDisplay>();
        const std::vector<TabList*> settingsTabs = widgetsUnder<TabList>(user.top<SettingsDisplay>()->getWidget());
        ASSERT_EQ(settingsTabs.size(), 1u);
        const size_t settingsPages = settingsTabs[0]->getPages().size();
        EXPECT_EQ(settingsPages, 4u);
        for (size_t page = 0; page < settingsPages; ++page) {
            TabList& tabs = *widgetsUnder<TabList>(user.top<SettingsDisplay>()->getWidget())[0];
            user.clickAt(tabs.getAbsPos() + glm::ivec2(TabList::tabPitch * static_cast<int>(page) + 8, 8));
            ASSERT_EQ(&tabs.getCurrentPage(), tabs.getPages()[page]);
            walk.check("settings-" + std::to_string(page + 1));
        }
        Display::navPop();

        // The selection lists a world that cannot be opened, one from an older version and one
        // with a long name.
        storeWorld(longName, flatIndex(false));
        storeWorld("old", flatIndex(false), 9);
        ASSERT_TRUE(AtomicDataStore::create(getLocalWorldPath("broken")));
        Display::navPush<WorldSelection>();
        ASSERT_TRUE(user.passUntil([&] { return user.top<WorldSelection>()->getEntries().size() == 3; }, 1min));
        walk.check("world-selection");
        user.click(longName);
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>());
        walk.check("clone");
        Display::navPop();
        Display::navPush<WorldTrashing>(longName);
        walk.check("trash-question");
        Display::navPop();
        Display::navPush<WorldCreation>();
        user.passes(2);
        user.clickIcon(Material::worldAdvanced);
        walk.check("creation-advanced");
        Display::navPop();
        Display::navPop();

        Display::navPush<ServerSelection>();
        walk.check("server-list");
        Display::navPush<LoginDisplay>();
        walk.check("login");
        Display::navPop();
        Display::navPush<RegisterDisplay>();
        walk.check("registration");
        // The registration's answer as the message screen shows a server's reply.
        Display::navPush<MessageDisplay>(longReply);
        walk.check("registration-reply");
        Display::navPop();
        Display::navPop();
        Display::navPop();

        // A flat world with cheats, as the client shows a local world.
        storeWorld("flat", flatIndex(true));
        const auto world = std::make_shared<SinglePlayerWorld>(getLocalWorldPath("flat"));
        ASSERT_EQ(world->getFatalError(), "");
        const std::shared_ptr<Player> player = world->getThePlayer();
        player->setViewDistance(2, 2);
        Display::navPush<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
        auto* const shown = user.top<WorldDisplay>();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(user.passUntil([&] { return player->areChunksLoaded(); }, 4min));
        // Escape closes an open overlay; without one it would open the pause menu.
        const auto closeOverlay = [&] {
            if (!shown->isWidgetSet())
                return;
            user.press(SDLK_ESCAPE);
            EXPECT_TRUE(user.passUntil([&] { return !shown->isWidgetSet(); }, 1min));
        };
        const auto waitForOverlay = [&](const std::string& what) {
            EXPECT_TRUE(user.passUntil([&] { return shown->isWidgetSet(); }, 1min)) << what;
        };

        const std::string chatLine = "A chat line long enough to reach from the left edge well into an open panel";
        player->writeChat(chatLine, glm::vec3(1.0f));
        player->onOpenInventory();
        waitForOverlay("the inventory");
        walk.check("inventory");
        expectChatBesidePanel(*shown, chatLine);
        closeOverlay();

        selectLongestAchievement();
        user.press(SDLK_ESCAPE);
        waitForOverlay("the pause menu");
        walk.check("pause-achievement");
        {
            TabList& tabs = *widgetsUnder<TabList>(shown->getWidget()).at(0);
            for (size_t page = 1; page < tabs.getPages().size(); ++page) {
                user.clickAt(tabs.getAbsPos() + glm::ivec2(TabList::tabPitch * static_cast<int>(page) + 8, 8));
                walk.check("pause-page-" + std::to_string(page + 1));
            }
        }
        closeOverlay();

        // The map key opens the map of the map the player wears.
        Item* const paperMap = itemRegistry.getItemByName("main:paperMap");
        ASSERT_TRUE(paperMap);
        player->setStackInSlot(Player::firstEquipmentSlot + 1, ItemStack(*paperMap, 1));
        player->onOpenMap();
        waitForOverlay("the map");
        walk.check("map");
        closeOverlay();

        // Every panel a block opens, one of each kind, next to the player.
        const glm::ivec3 at = glm::ivec3(glm::floor(player->position)) + glm::ivec3(2, 0, 0);
        std::vector<std::string> kinds;
        std::vector<Block*> blocks;
        blockRegistry.forEachBlock([&](Block& block) { blocks.push_back(&block); });
        for (Block* const block : blocks) {
            world->setBlockAt(at, block->getId(), 0, true);
            if (world->getMachine(at) || block->getId() == "main:constructTable") {
                block->onInteract(*world, *player, at, Side::Top, RGBABytes {});
                IPlayerController* const panel = player->getController();
                const std::string kind = panel ? kindOf(*panel) : "";
                const bool seen = std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
                if (panel && !seen) {
                    kinds.push_back(kind);
                    waitForOverlay(block->getId());
                    walk.check("panel-" + block->getId().substr(block->getId().find(':') + 1));
                    closeOverlay();
                } else if (panel) {
                    player->disconnectController();
                }
            }
            world->setBlockAt(at, "main:air", 0, true);
        }
        EXPECT_GE(kinds.size(), 15u) << "the machine panels were met";

        // The largest screen fits the smallest window at one window pixel a GUI pixel.
        EXPECT_LE(walk.largestRoot.x, GraphicsContext::minimumWindowWidth);
        EXPECT_LE(walk.largestRoot.y, GraphicsContext::minimumWindowHeight);
        std::cout << "Largest screen: " << walk.largestRoot.x << " x " << walk.largestRoot.y << " GUI pixels; "
                  << walk.screens << " screens checked\n";

        user.press(SDLK_ESCAPE);
        user.click("Save and quit");
        user.passUntil([&] { return user.top<WorldDisplay>() == nullptr; }, 2min);
        while (!Display::navStack.empty())
            Display::navStack.pop();
    });

    if (const char* const keep = std::getenv("QUARRYTIDE_KEEP_SCREENSHOTS")) {
        std::filesystem::create_directories(keep);
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            std::filesystem::copy_file(entry.path(), std::filesystem::path(keep) / entry.path().filename(),
                std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace quarrytide
