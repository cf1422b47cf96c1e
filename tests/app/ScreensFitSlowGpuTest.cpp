// Every screen and panel of the client fits the window it is drawn in, as a player meets them: the
// client's own session and main loop over the generated assets, with the validation layer on, in
// a window of 1280 x 720 and of 1600 x 800. On each screen the laid-out widget tree is read back:
// every widget the root shows lies inside the window, no label's text is wider or taller than its
// rectangle or runs past an enclosing widget, and every tab's icon fits its tab. The screens hold
// what a player's do: a server list of two logins on a real server on loopback, capsules of
// petrol, machines with full tanks (a barrel half full), a fire burning and a charged battery;
// each fluid drawn is checked in the picture pixel by pixel against its texture, and no HUD widget
// is drawn over an open panel's. The tab lists of the settings, the creation screen and the pause
// menu are clicked through at four window sizes: nothing outside the pages moves, the GUI scale
// stays and the tool tip follows the pointer. What a player types or a server sends holds still
// too: a world of a 240-character name leaves the list at the scale of short names at 1024 x 600
// with every button inside the window; the creation form moves nothing as its name's message
// comes and goes; the server list's buttons keep their place while its server goes down and up;
// 120 characters typed into the chat show their end and the caret in the picture; and the chat
// beside the pause menu breaks no word. The menus' walk is cut into parts, each with a started
// client of its own, so that the parts run side by side; everything in a world is walked by one
// client in one world, each window size visited once, since a started client and each world
// entered or resized cost the software driver most of a minute. A screenshot of each screen is
// written to the part's directory, and copied to the folder QUARRYTIDE_KEEP_SCREENSHOTS names,
// when it is set.
#include <SDL2/SDL.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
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
#include "app/ScreenWalkChecks.h"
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
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "machines/FuelHeater.h"
#include "machines/MAccumulator.h"
#include "machines/MBarrel.h"
#include "machines/MCombustionGenerator.h"
#include "machines/MOilRefinery.h"
#include "machines/MPot.h"
#include "machines/MSteamGenerator.h"
#include "machines/MUraniumRefinery.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"
#include "net/Handshake.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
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
#include "screens/WorldListScanner.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/ResultText.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/WidgetsUnder.h"
#include "ui/AchievementsTab.h"
#include "ui/Containers.h"
#include "ui/ItemPickers.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/MapView.h"
#include "ui/PopupContainer.h"
#include "ui/SettingWidgets.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "ui/WidgetPlatform.h"
#include "view/ChatOverlay.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {
using namespace std::chrono_literals;

const std::vector<glm::ivec2> windowSizes { { 1280, 720 }, { 1600, 800 } };
// The windows players use, from a small laptop's to a full HD screen: the screens that show what
// a player typed or a server sent are pictured at each.
const std::vector<glm::ivec2> playerWindowSizes { { 1024, 600 }, { 1280, 720 }, { 1366, 768 }, { 1920, 1080 } };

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

// The screen on top and the texts it draws: what a failure that finds another screen there shows.
std::string topScreen(ScreenUser& user)
{
    const std::shared_ptr<Display> current = Display::getCurrent();
    if (!current)
        return "no screen";
    std::string described = kindOf(*current);
    if (dynamic_cast<WidgetDisplay*>(current.get()))
        for (const RecordingGuiPainter::Draw& draw : user.record())
            if (draw.kind == RecordingGuiPainter::Kind::Text)
                described += " | " + draw.text;
    return described;
}

// The faults of one widget and those it shows, in window pixels. A scroll panel's content may
// reach past the window; the panel itself may not. Every widget is drawn clipped to its
// ancestors' rectangles: a label's text must lie inside them (across only, in scrolled content).
void findMisfits(Widget& widget, bool scrolled, glm::ivec2 screen, int scale, std::vector<std::string>& found,
    ShownRectangle clip = { { 0, 0 }, { 1 << 20, 1 << 20 } })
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
            const glm::ivec2 from = pos + 1;
            const glm::ivec2 to = from + text;
            // Scrolled out of view, a label keeps the place of its last draw: only one shown counts.
            const bool shown = clip.size.x > 0 && clip.size.y > 0;
            const bool across = !shown || (from.x >= clip.pos.x && to.x <= clip.pos.x + clip.size.x);
            const bool down = scrolled || (from.y >= clip.pos.y && to.y <= clip.pos.y + clip.size.y);
            if (shown && (!across || !down))
                found.push_back(what + ": its text at " + rectangle(from * scale, text * scale)
                    + " is cut by an enclosing widget's " + rectangle(clip.pos * scale, clip.size * scale));
        }
    }
    if (auto* const tabs = dynamic_cast<TabList*>(&widget))
        for (const TabList::Page* const page : tabs->getPages())
            if (page->icon.width() > TabList::tabSize - 8 || page->icon.height() > TabList::tabSize - 8)
                found.push_back("the icon of the tab '" + page->title + "' is "
                    + rectangle({ 0, 0 }, { page->icon.width(), page->icon.height() }) + ", larger than its tab");
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    const bool scrolling = scrolled || dynamic_cast<ScrollPanel*>(&widget) != nullptr;
    const glm::ivec2 clipFrom = glm::max(clip.pos, pos);
    const ShownRectangle inside { clipFrom, glm::min(clip.pos + clip.size, pos + size) - clipFrom };
    for (Widget* const child : children)
        findMisfits(*child, scrolling, screen, scale, found, inside);
}

// A world file in the worlds folder with the index as its only content, the version changed when
// given.
// The world list's reader may be reading the folder meanwhile: like the program's own writes, this
// one waits until no reader holds a world file, which a busy host's reader may do for a while.
void storeWorld(const std::string& name, const WorldIndex& index, std::optional<uint8_t> version = std::nullopt)
{
    WorldListScanner::stopAllReading();
    const std::string path = getLocalWorldPath(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(AtomicDataStore::create(path));
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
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

    // Shows the current screen at each window size and checks it there; inspect, when given,
    // looks at each picture too.
    void check(const std::string& name, const std::function<void(const Bitmap&, WidgetDisplay&)>& inspect = {},
        const std::vector<glm::ivec2>& sizes = windowSizes)
    {
        for (const glm::ivec2 size : sizes) {
            resize(size);
            checkHere(name, inspect);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    // Checks the current screen at the window's size as it stands. In a world each new window size
    // rebuilds the world's render objects, which on a software device takes long: walks there
    // visit every screen at one size before the next.
    void checkHere(const std::string& name, const std::function<void(const Bitmap&, WidgetDisplay&)>& inspect = {})
    {
        auto* const screen = dynamic_cast<WidgetDisplay*>(Display::getCurrent().get());
        ASSERT_TRUE(screen && screen->getWidget()) << "a widget screen is shown";
        const glm::ivec2 size = shownSize;
        SCOPED_TRACE(name + " at " + rectangle({ 0, 0 }, size));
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
        if (inspect)
            inspect(*shot, *screen);
        ++screens;
    }

    // Sets the window's size for the checks that follow.
    void resize(glm::ivec2 size)
    {
        showAtWindowSize(context, user, size);
        shownSize = size;
    }

    // The largest minimum size of a root the walk met, in GUI pixels.
    glm::ivec2 largestRoot { 0, 0 };
    int screens = 0;

private:
    glm::ivec2 shownSize { 0, 0 };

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
// The widgets of class T the tree showed at its last draw.
template <typename T> void collectShown(Widget& widget, std::vector<T*>& found)
{
    if (auto* const match = dynamic_cast<T*>(&widget))
        found.push_back(match);
    std::vector<Widget*> children;
    widget.appendShownChildren(children);
    for (Widget* const child : children)
        collectShown(*child, found);
}

// Every button the screen shows lies inside the window.
void expectButtonsInsideWindow(WidgetDisplay& screen)
{
    std::vector<Button*> buttons;
    collectShown(*screen.getWidget(), buttons);
    ASSERT_FALSE(buttons.empty());
    const glm::ivec2 gui = screen.getScreenSize();
    for (Button* const button : buttons) {
        const glm::ivec2 pos = button->getAbsPos();
        const glm::ivec2 size = button->getCurrentSize();
        EXPECT_TRUE(pos.x >= 0 && pos.y >= 0 && pos.x + size.x <= gui.x && pos.y + size.y <= gui.y)
            << "the button '" << button->getLabel() << "' at "
            << rectangle(pos * screen.getScale(), size * screen.getScale()) << " leaves the window";
    }
}

// The places of the widgets without children the screen shows, in window pixels.
std::vector<std::string> leafPlaces(WidgetDisplay& screen)
{
    std::vector<ShownRectangle> leaves;
    appendShownLeaves(*screen.getWidget(), leaves);
    std::vector<std::string> places;
    for (const ShownRectangle& leaf : leaves)
        places.push_back(rectangle(leaf.pos * screen.getScale(), leaf.size * screen.getScale()));
    return places;
}

// Where the top screen's texts that start with prefix are drawn, in GUI pixels.
std::optional<glm::ivec2> whereTextStarts(ScreenUser& user, const std::string& prefix)
{
    for (const RecordingGuiPainter::Draw& draw : user.record())
        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text.rfind(prefix, 0) == 0)
            return draw.pos + draw.size / 2;
    return std::nullopt;
}

// The fluids the gauges of the tree show, each with at least a pixel of it.
std::set<std::string> fluidsInGauges(Widget& widget)
{
    std::vector<FluidLevelIndicator*> gauges;
    collectShown(widget, gauges);
    std::set<std::string> fluids;
    for (const FluidLevelIndicator* const gauge : gauges)
        if (gauge->getAmount() >= 1000)
            fluids.insert(gauge->getFluidName());
    return fluids;
}

// What a machine holds while a player's works: its tanks full of their fluid (a barrel half full
// of water), a fire burning, its energy buffer charged. The fluids its gauges then show.
std::set<std::string> fillForThePicture(Machine& machine)
{
    const auto fill
        = [&](const std::string& fluid, int amount) { machine.getComponent<FluidComponent>().addFluid(fluid, amount); };
    const auto charge = [&](int capacity) {
        auto& electric = machine.getComponent<ElectricComponent>();
        electric.addEnergy(capacity - electric.getEnergy());
    };
    const FuelHeater burning { 400, 1500, 1600 };
    if (dynamic_cast<MCombustionGenerator*>(&machine)) {
        fill("main:petrol", FluidTankGenerator::tankCapacity);
        charge(FluidTankGenerator::energyCapacity);
        return { "main:petrol" };
    }
    if (auto* const generator = dynamic_cast<MSteamGenerator*>(&machine)) {
        fill("main:water", FluidTankGenerator::tankCapacity);
        charge(FluidTankGenerator::energyCapacity);
        generator->setHeater(burning);
        return { "main:water" };
    }
    if (auto* const barrel = dynamic_cast<MBarrel*>(&machine)) {
        EXPECT_GT(barrel->getMaxFluidToAccept(Side::Top, "main:water"), 0) << "the barrel takes water from now on";
        fill("main:water", MBarrel::capacity / 2);
        return { "main:water" };
    }
    if (dynamic_cast<MOilRefinery*>(&machine)) {
        fill("main:oil", 20000);
        fill("main:petrol", 20000);
        charge(MOilRefinery::energyCapacity);
        return { "main:oil", "main:petrol" };
    }
    if (dynamic_cast<MUraniumRefinery*>(&machine)) {
        fill(MUraniumRefinery::productFluid, 20000);
        return { MUraniumRefinery::productFluid };
    }
    if (dynamic_cast<MAccumulator*>(&machine))
        charge(MAccumulator::capacity);
    if (auto* const pot = dynamic_cast<MPot*>(&machine))
        pot->setHeater(burning);
    return {};
}

// The world display's overlays drawn again into a recording painter, as the last frame drew them.
std::vector<RecordingGuiPainter::Draw> recordOverlays(WorldDisplay& shown)
{
    RecordingGuiPainter painter(shown.getWindowSize(), shown.getScale());
    shown.drawOverlays(painter);
    return painter.getDraws();
}

// The fluids a picture of the world display shows, each checked pixel by pixel.
std::set<std::string> fluidsInPicture(const Bitmap& shot, WorldDisplay& shown)
{
    return expectFluidsInPicture(shot, recordOverlays(shown), shown.getScale());
}

const std::vector<glm::ivec2> tabWindowSizes { { 1280, 720 }, { 1366, 768 }, { 1024, 600 }, { 1600, 800 } };

const std::string longName = "A world with a name forty characters long";

// What a part of the walk works with: the started client's window, frame loop and player, and the
// walk's checks.
struct WalkedClient {
    GraphicsContext& context;
    FrameLoop& frames;
    ScreenUser& user;
    ScreenWalk& walk;
    const std::filesystem::path& shots;
};

// Starts the client as a player does, in a working directory and data folder of its own, with the
// validation layer on, and runs the part once loading has ended on the main menu. Each part has a
// client of its own, so the parts run side by side. The largest screen the part met fits the
// smallest window at one window pixel a GUI pixel.
void walkWithClient(const std::function<void(WalkedClient&)>& part)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeSmallClientSettings(work.path());
    const std::filesystem::path shots = work / "screenshots";
    std::filesystem::create_directories(shots);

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
        // The pause menu and the other screens as the real client installs them.
        installClientScreenHooks();
        ScreenUser user(loop);
        ScreenWalk walk(*context, *frames, user, shots);
        ASSERT_TRUE(user.runUntil<MainMenuDisplay>(std::chrono::minutes(4))) << "loading ends on the main menu";
        user.passes(2);
        WalkedClient client { *context, *frames, user, walk, shots };
        part(client);

        EXPECT_LE(walk.largestRoot.x, GraphicsContext::minimumWindowWidth);
        EXPECT_LE(walk.largestRoot.y, GraphicsContext::minimumWindowHeight);
        std::cout << "Largest screen: " << walk.largestRoot.x << " x " << walk.largestRoot.y << " GUI pixels; "
                  << walk.screens << " screens checked\n";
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

// A flat world with cheats, as the client shows a local world, entered from the main menu's
// client: its chunks around the player are loaded.
struct EnteredWorld {
    std::shared_ptr<SinglePlayerWorld> world;
    std::shared_ptr<Player> player;
    WorldDisplay* shown = nullptr;
};

void enterFlatWorld(ScreenUser& user, EnteredWorld& entered)
{
    ASSERT_NO_FATAL_FAILURE(storeWorld("flat", flatIndex(true)));
    entered.world = std::make_shared<SinglePlayerWorld>(getLocalWorldPath("flat"));
    ASSERT_EQ(entered.world->getFatalError(), "");
    entered.player = entered.world->getThePlayer();
    entered.player->setViewDistance(2, 2);
    Display::navPush<WorldDisplay>(entered.world, entered.player, worldRenderSettings, worldDisplayHooks());
    entered.shown = user.top<WorldDisplay>();
    ASSERT_TRUE(entered.shown);
    ASSERT_TRUE(user.passUntil([&] { return entered.player->areChunksLoaded(); }, 4min));
}

// Escape closes an open overlay; without one it would open the pause menu.
void closeOverlay(ScreenUser& user, WorldDisplay& shown)
{
    if (!shown.isWidgetSet())
        return;
    user.press(SDLK_ESCAPE);
    EXPECT_TRUE(user.passUntil([&] { return !shown.isWidgetSet(); }, hangGuard));
}

void waitForOverlay(ScreenUser& user, WorldDisplay& shown, const std::string& what)
{
    EXPECT_TRUE(user.passUntil([&] { return shown.isWidgetSet(); }, hangGuard)) << what;
}

void saveAndQuit(ScreenUser& user)
{
    user.press(SDLK_ESCAPE);
    user.click("Save and quit");
    EXPECT_TRUE(user.passUntil([&] { return user.top<WorldDisplay>() == nullptr; }, hangGuard));
}

const std::vector<glm::ivec2> popupWindowSizes { { 1024, 600 }, { 1920, 1080 } };

// The open popup as a player sees it: its box lies whole inside the window, its 1-pixel white
// border reads white in the picture all the way round (but where the cursor image covers it),
// and every widget it shows lies inside the window. Escape then closes it and only it.
void expectPopupWhollyShown(ScreenUser& user, FrameLoop& frames, const std::filesystem::path& shots,
    const std::string& name, std::vector<std::string>& opened)
{
    ASSERT_NE(Widget::popup, nullptr) << name << ": a popup is open; on top: " << topScreen(user);
    auto* const screen = user.top<WidgetDisplay>();
    ASSERT_TRUE(screen);
    const std::optional<Bitmap> shot = drawAndShoot(frames);
    ASSERT_TRUE(shot);
    ASSERT_NE(Widget::popup, nullptr) << name << ": the popup stays open while nothing happens";
    const int scale = screen->getScale();
    const glm::ivec2 gui = screen->getScreenSize();
    const glm::ivec2 from = Widget::popup->getPosition();
    const glm::ivec2 size = Widget::popup->getMinSize();
    const std::string where = name + ": the box at " + rectangle(from * scale, size * scale) + " in the window of "
        + rectangle({ 0, 0 }, screen->getWindowSize());
    EXPECT_TRUE(from.x >= 0 && from.y >= 0 && from.x + size.x <= gui.x && from.y + size.y <= gui.y) << where;
    const glm::ivec2 mouse = toGuiPixels(IWidgetPlatform::current().getMouseWindowPosition(), scale);
    const glm::ivec2 cursorEnd = mouse + glm::ivec2(Material::cursor.width(), Material::cursor.height());
    int samples = 0;
    int white = 0;
    const auto sample = [&](glm::ivec2 at) {
        if (at.x >= mouse.x && at.y >= mouse.y && at.x < cursorEnd.x && at.y < cursorEnd.y)
            return;
        ++samples;
        const glm::ivec2 pixel = at * scale + scale / 2;
        if (pixel.x < 0 || pixel.y < 0 || pixel.x >= static_cast<int>(shot->getSize().x)
            || pixel.y >= static_cast<int>(shot->getSize().y))
            return;
        const RGBABytes colour = shot->getColor(glm::uvec2(pixel));
        white += colour.r > 240 && colour.g > 240 && colour.b > 240 ? 1 : 0;
    };
    for (int x = 0; x < size.x; ++x) {
        sample(from + glm::ivec2(x, 0));
        sample(from + glm::ivec2(x, size.y - 1));
    }
    for (int y = 1; y + 1 < size.y; ++y) {
        sample(from + glm::ivec2(0, y));
        sample(from + glm::ivec2(size.x - 1, y));
    }
    EXPECT_GT(samples, 0);
    EXPECT_EQ(white, samples) << where << ": the border reads white all round in the picture";
    std::vector<ShownRectangle> leaves;
    appendShownLeaves(Widget::popup->getContent(), leaves);
    EXPECT_FALSE(leaves.empty()) << name;
    for (const ShownRectangle& leaf : leaves)
        EXPECT_TRUE(leaf.pos.x >= 0 && leaf.pos.y >= 0 && leaf.pos.x + leaf.size.x <= gui.x
            && leaf.pos.y + leaf.size.y <= gui.y)
            << where << ": a widget at " << rectangle(leaf.pos * scale, leaf.size * scale) << " leaves it";
    const glm::ivec2 window = screen->getWindowSize();
    EXPECT_NE(
        shot->writeToPNG(
            (shots / (std::to_string(window.x) + "x" + std::to_string(window.y) + "-popup-" + name + ".png")).string()),
        0);
    opened.push_back(name);
    user.press(SDLK_ESCAPE);
    EXPECT_EQ(Widget::popup, nullptr) << name << ": Escape closes it";
    EXPECT_EQ(user.top<WidgetDisplay>(), screen) << name << ": and only it";
    user.passes(1);
}

// A right click, which opens a list row's menu on its release.
void rightClickAt(ScreenUser& user, glm::ivec2 gui)
{
    user.moveTo(gui);
    user.push(ScreenUser::mouse(SDL_MOUSEBUTTONDOWN, gui, SDL_BUTTON_RIGHT));
    user.push(ScreenUser::mouse(SDL_MOUSEBUTTONUP, gui, SDL_BUTTON_RIGHT));
    user.passes(2);
}

// The right end of the list's first row and the bottom-right corner of its rows where they fill the
// list: the places nearest the window's edges that open a row's menu.
template <typename Entry> std::vector<glm::ivec2> rowMenuPlaces(WidgetDisplay& screen)
{
    const std::vector<SelectablePanel<Entry>*> rows
        = widgetsUnder<SelectablePanel<Entry>, unsigned long, Entry>(screen.getWidget());
    const std::vector<ScrollPanel*> panels = widgetsUnder<ScrollPanel>(screen.getWidget());
    if (rows.empty() || panels.empty())
        return {};
    const SelectablePanel<Entry>& first = *rows.front();
    const ScrollPanel& list = *panels.front();
    const glm::ivec2 listEnd = list.getAbsPos() + list.getCurrentSize();
    return { first.getAbsPos() + glm::ivec2(first.getCurrentSize().x - 1, first.getCurrentSize().y / 2),
        listEnd - glm::ivec2(ScrollPanel::barWidth + 2, 2) };
}

// The widgets of a panel that open a popup when clicked: every drop-down and item picker it shows.
std::vector<Widget*> popupOpeners(Widget& root)
{
    std::vector<Widget*> shown;
    collectShown(root, shown);
    std::vector<Widget*> openers;
    for (Widget* const widget : shown) {
        const std::string kind = kindOf(*widget);
        if (kind.starts_with("quarrytide::EnumSelector<") || dynamic_cast<ItemListSelector*>(widget)
            || dynamic_cast<ItemFilterDropdown*>(widget))
            openers.push_back(widget);
    }
    return openers;
}
} // namespace

// The main menu, each page of the settings, a long key name on its cap, and the settings' tabs
// clicked through at four window sizes.
TEST(ScreensFit, TheMainMenuAndTheSettingsFit)
{
    walkWithClient([](WalkedClient& client) {
        GraphicsContext& context = client.context;
        ScreenUser& user = client.user;
        ScreenWalk& walk = client.walk;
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
        // A key whose name is wider than its cap, bound as a player binds it: the name keeps its
        // start and ends in dots inside the cap.
        {
            std::vector<ScancodePicker*> pickers;
            collectShown(*user.top<SettingsDisplay>()->getWidget(), pickers);
            ASSERT_FALSE(pickers.empty());
            const auto bind = [&](SDL_Keycode key) {
                ScancodePicker& picker = *pickers.front();
                user.clickAt(picker.getAbsPos() + picker.getCurrentSize() / 2);
                user.press(key);
            };
            bind(SDLK_KP_ENTER);
            walk.check(
                "settings-long-key-name",
                [&](const Bitmap&, WidgetDisplay&) {
                    const ScancodePicker& picker = *pickers.front();
                    // On the cap's row: the pointer, where the click left it, may show the whole
                    // name in a tool tip elsewhere.
                    std::optional<RecordingGuiPainter::Draw> name;
                    const int top = picker.getAbsPos().y;
                    for (const RecordingGuiPainter::Draw& draw : user.record())
                        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text.starts_with("Keyp")
                            && draw.pos.y >= top && draw.pos.y < top + picker.getCurrentSize().y)
                            name = draw;
                    ASSERT_TRUE(name) << "the key's name";
                    EXPECT_TRUE(name->text.ends_with("...")) << name->text;
                    EXPECT_GE(name->pos.x, picker.getAbsPos().x);
                    EXPECT_LE(name->pos.x + name->size.x, picker.getAbsPos().x + picker.getCurrentSize().x);
                },
                playerWindowSizes);
            bind(SDLK_w);
            EXPECT_FALSE(whereTextStarts(user, "Keyp")) << "the key bound again";
        }
        expectTabsStayPut(context, user, tabWindowSizes);
        Display::navPop();
    });
}

// The world list with worlds that cannot be opened and long names, the cloning and trashing
// questions, and the creation form as its name comes and goes.
TEST(ScreensFit, TheWorldListAndItsFormsFitWithLongNames)
{
    walkWithClient([](WalkedClient& client) {
        GraphicsContext& context = client.context;
        FrameLoop& frames = client.frames;
        ScreenUser& user = client.user;
        ScreenWalk& walk = client.walk;
        const std::filesystem::path& shots = client.shots;
        // The selection lists a world that cannot be opened, one from an older version and one
        // with a long name.
        ASSERT_NO_FATAL_FAILURE(storeWorld(longName, flatIndex(false)));
        ASSERT_NO_FATAL_FAILURE(storeWorld("old", flatIndex(false), 9));
        ASSERT_TRUE(AtomicDataStore::create(getLocalWorldPath("broken")));
        Display::navPush<WorldSelection>();
        ASSERT_TRUE(user.passUntil([&] { return user.top<WorldSelection>()->getEntries().size() == 3; }, hangGuard));
        walk.check("world-selection");

        // A name of 240 characters, about as long as the creation form takes: at 1024 x 600 the
        // list keeps the scale of the short names, every button inside the window; the name is cut
        // in its row and whole in the row's tool tip. Moved to the trash, it leaves the scale as
        // it found it.
        const glm::ivec2 smallWindow { 1024, 600 };
        showAtWindowSize(context, user, smallWindow);
        const int shortNamesScale = user.top<WorldSelection>()->getScale();
        std::string hugeName;
        for (int word = 0; hugeName.size() < 240; ++word)
            hugeName += (hugeName.empty() ? "" : " ") + std::string("name") + std::to_string(word);
        hugeName.resize(240);
        if (hugeName.back() == ' ')
            hugeName.back() = 'x';
        ASSERT_NO_FATAL_FAILURE(storeWorld(hugeName, flatIndex(false)));
        ASSERT_TRUE(user.passUntil([&] { return user.top<WorldSelection>()->getEntries().size() == 4; }, hangGuard));
        user.passes(3);
        {
            auto* const list = user.top<WorldSelection>();
            EXPECT_EQ(list->getScale(), shortNamesScale) << "the scale of the short names";
            expectButtonsInsideWindow(*list);
            const std::optional<glm::ivec2> row = whereTextStarts(user, hugeName.substr(0, 20));
            ASSERT_TRUE(row) << "the long name's row";
            // The system's pointer goes there too for the picture, where the cursor and the tool
            // tip are drawn, and back afterwards.
            glm::ivec2 before { 0, 0 };
            SDL_GetMouseState(&before.x, &before.y);
            const glm::ivec2 pointer = *row * list->getScale();
            SDL_WarpMouseInWindow(context.getWindow(), pointer.x, pointer.y);
            user.moveTo(*row);
            user.passes(2);
            RecordingGuiPainter painter(list->getWindowSize(), list->getScale());
            list->drawPartial(painter);
            ASSERT_NE(painter.getToolTip(), nullptr) << "the cut name's tool tip";
            std::string whole;
            for (const std::string& line : painter.getToolTip()->getLines())
                whole += (whole.empty() ? "" : " ") + line;
            EXPECT_EQ(whole, hugeName);
            const std::optional<Bitmap> shot = drawAndShoot(frames);
            ASSERT_TRUE(shot);
            EXPECT_NE(shot->writeToPNG((shots / "1024x600-world-selection-long-name.png").string()), 0);
            SDL_WarpMouseInWindow(context.getWindow(), before.x, before.y);
            user.clickAt(*row);
            EXPECT_EQ(list->getSelected().name, hugeName);
        }
        walk.check("world-selection-long-name", {}, playerWindowSizes);
        ASSERT_EQ(user.top<WorldSelection>()->getSelected().name, hugeName)
            << "the long name's world is still selected; on top: " << topScreen(user);
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>()) << "on top: " << topScreen(user);
        walk.check("clone-long-name");
        Display::navPop();
        user.clickIcon(Material::trash);
        ASSERT_TRUE(user.top<WorldTrashing>()) << "on top: " << topScreen(user);
        walk.check("trash-long-name");
        user.click("Move to trash");
        ASSERT_TRUE(user.passUntil(
            [&] {
                auto* const list = user.top<WorldSelection>();
                return list && list->getEntries().size() == 3;
            },
            hangGuard));
        showAtWindowSize(context, user, smallWindow);
        EXPECT_EQ(user.top<WorldSelection>()->getScale(), shortNamesScale);

        user.clickAt(*whereTextStarts(user, longName.substr(0, 20)));
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>()) << "on top: " << topScreen(user);
        walk.check("clone");
        Display::navPop();
        Display::navPush<WorldTrashing>(longName);
        walk.check("trash-question");
        Display::navPop();
        Display::navPush<WorldCreation>();
        user.passes(2);
        // The name's message comes with the empty name and goes with its first letter; no widget
        // of the form moves, at any window size.
        for (const glm::ivec2 size : tabWindowSizes) {
            SCOPED_TRACE(rectangle({ 0, 0 }, size));
            showAtWindowSize(context, user, size);
            auto* const creation = user.top<WorldCreation>();
            const std::vector<std::string> empty = leafPlaces(*creation);
            user.type("a");
            user.passes(2);
            EXPECT_TRUE(user.findText("a")) << "the name field reads the letter";
            EXPECT_EQ(leafPlaces(*creation), empty) << "after the first letter";
            user.press(SDLK_BACKSPACE);
            EXPECT_EQ(leafPlaces(*creation), empty) << "with the name empty again";
        }
        walk.check("creation-name-empty", {}, playerWindowSizes);
        user.type("a");
        walk.check("creation-first-letter", {}, playerWindowSizes);
        user.clickIcon(Material::worldAdvanced);
        walk.check("creation-advanced");
        expectTabsStayPut(context, user, tabWindowSizes);
        Display::navPop();
        Display::navPop();
    });
}

// The server list of two logins on a real server, the login and registration forms and a long
// reply.
TEST(ScreensFit, TheServerScreensFitAndHoldStillWhileTheServerGoesDownAndUp)
{
    walkWithClient([](WalkedClient& client) {
        GraphicsContext& context = client.context;
        ScreenUser& user = client.user;
        ScreenWalk& walk = client.walk;
        const std::string longReply = "The server refused the registration: the user name you chose is already "
                                      "taken by another player, or it holds characters that this server does not "
                                      "allow in names. Please choose another name and try again later.";
        // Two saved logins on a real server on loopback, whose motto is longer than a ping carries.
        TempDir serverDir;
        test::createFlatServerWorld(serverDir / "server" / "world.quarrytide");
        const std::string motto = "Dig deep into the quarry and ride the tide home";
        std::string address;
        std::unique_ptr<LaunchedProgram> server
            = test::startServerWithAlice(serverDir, address, "motto=" + motto + "\n");
        ASSERT_FALSE(address.empty());
        initServerSessionTable();
        setServerSession(address, "alice", {});
        setServerSession(address, "bob", {});
        Display::navPush<ServerSelection>();
        const std::string carried = fitMottoField(motto);
        EXPECT_EQ(carried, "Dig deep into the quarry and...") << "cut after a whole word";
        const auto mottoRows = [&] {
            int rows = 0;
            for (const RecordingGuiPainter::Draw& text : ScreenUser::textsOf(*user.top<ServerSelection>()))
                rows += text.text == carried ? 1 : 0;
            return rows;
        };
        EXPECT_TRUE(user.passUntil([&] { return mottoRows() == 2; }, hangGuard)) << "both rows answered with the motto";
        walk.check("server-list", {}, playerWindowSizes);

        // The server goes down and comes back on its port: each row's status line follows it, and
        // no button moves the while, Log in and Register above all.
        showAtWindowSize(context, user, { 1280, 720 });
        const auto buttonPlaces = [&] {
            auto* const list = user.top<ServerSelection>();
            std::vector<std::string> places;
            collectFixedPlaces(*list->getWidget(), list->getScale(), places);
            return places;
        };
        const std::vector<std::string> placesAnswered = buttonPlaces();
        std::optional<std::vector<std::string>> moved;
        const auto rowsIn = [&](Pinger::State state) {
            std::vector<SessionRow*> rows;
            collectShown(*user.top<ServerSelection>()->getWidget(), rows);
            if (!moved && buttonPlaces() != placesAnswered)
                moved = buttonPlaces();
            return std::count_if(
                rows.begin(), rows.end(), [&](SessionRow* row) { return row->getPinger().getState() == state; });
        };
        server.reset();
        EXPECT_TRUE(user.passUntil([&] { return rowsIn(Pinger::State::Failed) == 2; }, hangGuard))
            << "both rows tell that the server is gone";
        walk.check("server-list-down", {}, playerWindowSizes);
        showAtWindowSize(context, user, { 1280, 720 });
        const int port = std::stoi(address.substr(address.rfind(':') + 1));
        test::writeServerSettings(serverDir, port);
        std::ofstream(serverDir / "quarrytide-server.conf", std::ios::app) << "motto=" << motto << "\n";
        server = std::make_unique<LaunchedProgram>(
            QUARRYTIDE_SERVER_PATH, std::vector<std::string> {}, serverDir.path(), test::serverEnvironment);
        ASSERT_EQ(test::waitForServerPort(*server), port) << server->getOutput();
        EXPECT_TRUE(user.passUntil([&] { return rowsIn(Pinger::State::Answered) == 2 && mottoRows() == 2; }, hangGuard))
            << "both rows answered again";
        EXPECT_FALSE(moved) << "while the server went down and up the buttons moved from "
                            << testing::PrintToString(placesAnswered) << " to " << testing::PrintToString(*moved);
        EXPECT_EQ(buttonPlaces(), placesAnswered);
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
        server.reset();
    });
}

namespace {
// What the walk in a world works with: the started client, the world entered from its main menu,
// and what its parts find or set up as it goes from one window size to the next.
struct WorldWalk {
    WalkedClient& client;
    EnteredWorld entered;
    // The capsules of petrol the chat's part puts in the hotbar and the inventory.
    Item* capsule = nullptr;
    std::string chatLine;
    std::string typed;
    // The first block of each panel kind, found at the first size and walked again at the others.
    std::vector<std::string> panelKinds;
    std::vector<Block*> panelBlocks;
    bool panelsFound = false;
    std::vector<std::string> popupsOpened;
};

bool isAmong(glm::ivec2 size, const std::vector<glm::ivec2>& sizes)
{
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

// The chat typed past its width, the inventory with capsules of petrol, each page of the pause
// menu beside a long chat line, and the map, at the window's size as it stands. The capsules are
// taken away again at the end, so that no other part's picture shows their petrol.
void checkChatInventoryPauseMenuAndMap(WorldWalk& walked, glm::ivec2 size)
{
    SCOPED_TRACE("the chat, the inventory, the pause menu and the map");
    ScreenUser& user = walked.client.user;
    ScreenWalk& walk = walked.client.walk;
    const std::shared_ptr<Player>& player = walked.entered.player;
    WorldDisplay* const shown = walked.entered.shown;
    // Capsules of petrol in the hotbar and the inventory show their fluid bars.
    for (const int slot : { 0, 12 }) {
        ItemStack filled(*walked.capsule, 1);
        EXPECT_GT(dynamic_cast<IFluidContainingItem&>(*walked.capsule).pushFluid(filled, "main:petrol", 20000), 0);
        player->setStackInSlot(slot, filled);
    }
    if (isAmong(size, playerWindowSizes)) {
        // 120 characters typed into the chat field, past its width: the view follows the caret,
        // so the picture shows the caret and the last characters typed.
        user.press(SDLK_t);
        ASSERT_TRUE(user.passUntil([&] { return shown->isChatOpen(); }, hangGuard));
        for (size_t at = 0; at < walked.typed.size(); at += 16)
            user.type(walked.typed.substr(at, 16));
        auto* const chat = dynamic_cast<ChatOverlay*>(shown->getWidget());
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->getField().getText(), walked.typed);
        walk.checkHere("chat-typing", [&](const Bitmap& shot, WidgetDisplay& screen) {
            EXPECT_GT(chat->getField().getViewOffset(), 0) << "the line's start is out of view";
            expectTypingInView(shot, chat->getField(), screen.getScale(), 10);
        });
        closeOverlay(user, *shown);
    }

    if (isAmong(size, windowSizes)) {
        player->onOpenInventory();
        waitForOverlay(user, *shown, "the inventory");
        walk.checkHere("inventory", [&](const Bitmap& shot, WidgetDisplay&) {
            EXPECT_TRUE(fluidsInPicture(shot, *shown).contains("main:petrol")) << "the capsules' petrol";
            expectHudBesidePanel(*shown);
        });
        expectChatBesidePanel(*shown, walked.chatLine);
        closeOverlay(user, *shown);
    }

    user.press(SDLK_ESCAPE);
    waitForOverlay(user, *shown, "the pause menu");
    if (isAmong(size, playerWindowSizes))
        walk.checkHere("pause-achievement",
            [&](const Bitmap&, WidgetDisplay&) { expectChatInWholeWords(recordOverlays(*shown), walked.chatLine); });
    if (isAmong(size, windowSizes)) {
        TabList& tabs = *widgetsUnder<TabList>(shown->getWidget()).at(0);
        EXPECT_EQ(tabs.getPages().size(), 6u) << "achievements, statistics and the four settings pages";
        for (size_t page = 1; page < tabs.getPages().size(); ++page) {
            user.clickAt(tabs.getAbsPos() + glm::ivec2(TabList::tabPitch * static_cast<int>(page) + 8, 8));
            walk.checkHere("pause-page-" + std::to_string(page + 1));
        }
        user.clickAt(tabs.getAbsPos() + glm::ivec2(8, 8));
    }
    if (isAmong(size, tabWindowSizes))
        expectTabsStayPut(walked.client.context, user, { size });
    closeOverlay(user, *shown);

    if (isAmong(size, windowSizes)) {
        player->onOpenMap();
        waitForOverlay(user, *shown, "the map");
        walk.checkHere("map", [&](const Bitmap&, WidgetDisplay&) { expectHudBesidePanel(*shown); });
        closeOverlay(user, *shown);
    }
    for (const int slot : { 0, 12 })
        player->setStackInSlot(slot, ItemStack());
}

// Every panel a block opens, one of each kind, next to the player, its machine full, each fluid
// checked in the picture; the kinds are found at the first size and walked again at the others.
void checkMachinePanels(WorldWalk& walked)
{
    SCOPED_TRACE("the machine panels");
    ScreenUser& user = walked.client.user;
    ScreenWalk& walk = walked.client.walk;
    const std::shared_ptr<SinglePlayerWorld>& world = walked.entered.world;
    const std::shared_ptr<Player>& player = walked.entered.player;
    WorldDisplay* const shown = walked.entered.shown;
    const glm::ivec3 at = glm::ivec3(glm::floor(player->position)) + glm::ivec3(2, 0, 0);
    std::vector<Block*> blocks;
    blockRegistry.forEachBlock([&](Block& block) { blocks.push_back(&block); });
    const bool first = !walked.panelsFound;
    walked.panelsFound = true;
    for (Block* const block : first ? blocks : walked.panelBlocks) {
        world->setBlockAt(at, block->getId(), 0, true);
        if (world->getMachine(at) || block->getId() == "main:constructTable") {
            const std::set<std::string> fluids
                = world->getMachine(at) ? fillForThePicture(*world->getMachine(at)) : std::set<std::string> {};
            block->onInteract(*world, *player, at, Side::Top, RGBABytes {});
            IPlayerController* const panel = player->getController();
            const std::string kind = panel ? kindOf(*panel) : "";
            const std::vector<std::string>& kinds = walked.panelKinds;
            const bool seen = first && std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
            if (panel && !seen) {
                if (first) {
                    walked.panelKinds.push_back(kind);
                    walked.panelBlocks.push_back(block);
                }
                waitForOverlay(user, *shown, block->getId());
                EXPECT_TRUE(user.passUntil([&] { return fluidsInGauges(*shown->getWidget()) == fluids; }, hangGuard))
                    << "the panel's gauges show what the machine holds";
                walk.checkHere("panel-" + block->getId().substr(block->getId().find(':') + 1),
                    [&](const Bitmap& shot, WidgetDisplay&) {
                        const std::set<std::string> drawn = fluidsInPicture(shot, *shown);
                        for (const std::string& fluid : fluids)
                            EXPECT_TRUE(drawn.contains(fluid)) << fluid << " in the picture";
                        expectHudBesidePanel(*shown);
                    });
                closeOverlay(user, *shown);
            } else if (panel) {
                player->disconnectController();
            }
        }
        world->setBlockAt(at, "main:air", 0, true);
    }
    if (first) {
        EXPECT_GE(walked.panelKinds.size(), 15u) << "the machine panels were met";
    }
}

// The world list's row menu at a row's right end and at the lowest row's, and the creation form's
// drop-downs, at the window's size as it stands, from the main menu; the list holds the 30 worlds
// the walk stored.
void checkPopupsOfTheMenus(WorldWalk& walked)
{
    SCOPED_TRACE("the popups of the menus");
    ScreenUser& user = walked.client.user;
    FrameLoop& frames = walked.client.frames;
    const std::filesystem::path& shots = walked.client.shots;
    Display::navPush<WorldSelection>();
    ASSERT_TRUE(user.passUntil([&] { return user.top<WorldSelection>()->getEntries().size() == 30; }, hangGuard));
    user.passes(2);
    const std::vector<glm::ivec2> worldRows
        = rowMenuPlaces<WorldSelection::WorldListEntry>(*user.top<WorldSelection>());
    ASSERT_EQ(worldRows.size(), 2u);
    for (size_t i = 0; i < worldRows.size(); ++i) {
        rightClickAt(user, worldRows[i]);
        expectPopupWhollyShown(user, frames, shots, "world-row-" + std::to_string(i), walked.popupsOpened);
    }
    Display::navPop();

    Display::navPush<WorldCreation>();
    user.passes(2);
    user.clickIcon(Material::worldAdvanced);
    user.click("Survival");
    expectPopupWhollyShown(user, frames, shots, "world-type", walked.popupsOpened);
    user.click("Survival");
    user.click("Flat");
    user.click("Grasslands");
    expectPopupWhollyShown(user, frames, shots, "theme", walked.popupsOpened);
    Display::navPop();
}

// The map pin's name and the full map's message at the map's bottom-right corner, and every
// drop-down and item picker of the machine panels that have them, at the window's size as it
// stands. The map's pins are taken away again at the end.
void checkPopupsInTheWorld(WorldWalk& walked)
{
    SCOPED_TRACE("the popups in the world");
    ScreenUser& user = walked.client.user;
    FrameLoop& frames = walked.client.frames;
    const std::filesystem::path& shots = walked.client.shots;
    const std::shared_ptr<SinglePlayerWorld>& world = walked.entered.world;
    const std::shared_ptr<Player>& player = walked.entered.player;
    WorldDisplay* const shown = walked.entered.shown;
    std::vector<std::string>& opened = walked.popupsOpened;
    const glm::ivec3 at = glm::ivec3(glm::floor(player->position)) + glm::ivec3(2, 0, 0);
    player->mapPins.clear();
    player->onOpenMap();
    waitForOverlay(user, *shown, "the map");
    user.passes(2);
    user.clickIcon(Material::mapPin);
    const auto mapView = [&] {
        std::vector<MapView*> views;
        collectShown(*shown->getWidget(), views);
        return views.empty() ? nullptr : views.front();
    };
    ASSERT_TRUE(mapView());
    const auto mapCorner = [&] { return mapView()->getAbsPos() + mapView()->getCurrentSize() - 1; };
    user.clickAt(mapCorner());
    expectPopupWhollyShown(user, frames, shots, "map-pin-name", opened);
    EXPECT_TRUE(shown->isWidgetSet()) << "the map stays open under its popup";
    for (size_t i = 0; i < Player::maxMapPins; ++i)
        player->mapPins.push_back(
            Player::MapPin { "pin " + std::to_string(i), { 1000 + static_cast<int>(i), 1000 }, true, {} });
    ASSERT_TRUE(user.passUntil(
        [&] { return mapView() && mapView()->getPinCount() == static_cast<size_t>(Player::maxMapPins); }, hangGuard));
    user.clickAt(mapCorner());
    expectPopupWhollyShown(user, frames, shots, "map-full", opened);
    closeOverlay(user, *shown);
    player->mapPins.clear();

    for (const char* const id : { "main:logicBox", "main:itemExtractor", "main:beltJunction", "main:substation" }) {
        SCOPED_TRACE(id);
        Block* const block = blockRegistry.getBlockByName(id);
        ASSERT_TRUE(block);
        world->setBlockAt(at, block->getId(), 0, true);
        block->onInteract(*world, *player, at, Side::Top, RGBABytes {});
        waitForOverlay(user, *shown, id);
        user.passes(2);
        // A belt junction's filter is in its rules: one is added first.
        if (std::string(id) == "main:beltJunction")
            user.clickIcon(Material::create);
        // Every page of the panel, each drop-down and item picker on it.
        std::vector<TabList*> tabs;
        collectShown(*shown->getWidget(), tabs);
        const size_t pages = tabs.empty() ? 1 : tabs.front()->getPages().size();
        size_t clicked = 0;
        for (size_t page = 0; page < pages; ++page) {
            if (!tabs.empty()) {
                tabs.clear();
                collectShown(*shown->getWidget(), tabs);
                user.clickAt(tabs.front()->getAbsPos() + glm::ivec2(TabList::tabPitch * static_cast<int>(page) + 8, 8));
            }
            const size_t openers = popupOpeners(*shown->getWidget()).size();
            for (size_t i = 0; i < openers; ++i) {
                Widget* const opener = popupOpeners(*shown->getWidget()).at(i);
                // An item list opens its picker from its add cell, the first of an empty list.
                const glm::ivec2 click = dynamic_cast<ItemListSelector*>(opener)
                    ? opener->getAbsPos() + glm::ivec2(6, 6)
                    : opener->getAbsPos() + opener->getCurrentSize() / 2;
                user.clickAt(click);
                expectPopupWhollyShown(user, frames, shots,
                    std::string(id).substr(5) + "-" + std::to_string(page) + "-" + std::to_string(i), opened);
                ++clicked;
            }
        }
        EXPECT_GT(clicked, 0u) << "the panel has a drop-down or an item picker";
        closeOverlay(user, *shown);
        world->setBlockAt(at, "main:air", 0, true);
    }
}
} // namespace

// Everything a player meets in a world, walked in one world of one started client, every window
// size visited once (each new size rebuilds the world's render objects, which on the software
// driver costs most of a world's entering): the chat typed past its width, the inventory with
// capsules of petrol, each page of the pause menu beside a long chat line and the map, at each of
// their sizes; every panel a block opens, one of each kind, its machine full and each fluid
// checked in the picture, at 1280 x 720 and 1600 x 800; and at 1024 x 600 and 1920 x 1080 every
// place that opens a popup, clicked where it comes nearest the window's edges (the world list's
// row menus and the creation form's drop-downs from the main menu before the world is entered,
// then the map pin's name, the full map's message and every drop-down and item picker of the
// machine panels that have them). Each popup's box is read back from the picture: whole inside
// the window, its border white all round. Escape closes each.
TEST(ScreensFit, InAWorldTheChatInventoryPauseMenuMapMachinePanelsAndPopupsFitAtEachSize)
{
    walkWithClient([](WalkedClient& client) {
        ScreenUser& user = client.user;
        ScreenWalk& walk = client.walk;
        WorldWalk walked { client, {}, nullptr, {}, {}, {}, {}, false, {} };
        for (int i = 0; i < 30; ++i)
            ASSERT_NO_FATAL_FAILURE(storeWorld("world " + std::to_string(i), flatIndex(false)));
        for (const glm::ivec2 size : popupWindowSizes) {
            SCOPED_TRACE(rectangle({ 0, 0 }, size));
            showAtWindowSize(client.context, user, size);
            ASSERT_NO_FATAL_FAILURE(checkPopupsOfTheMenus(walked));
        }

        ASSERT_NO_FATAL_FAILURE(enterFlatWorld(user, walked.entered));
        const std::shared_ptr<Player>& player = walked.entered.player;
        walked.capsule = itemRegistry.getItemByName("main:capsuleLargeTin");
        ASSERT_TRUE(walked.capsule);
        walked.chatLine = "A chat line long enough to reach from the left edge well into an open panel";
        player->writeChat(walked.chatLine, glm::vec3(1.0f));
        selectLongestAchievement();
        // The map key opens the map of the map the player wears.
        Item* const paperMap = itemRegistry.getItemByName("main:paperMap");
        ASSERT_TRUE(paperMap);
        player->setStackInSlot(Player::firstEquipmentSlot + 1, ItemStack(*paperMap, 1));
        for (int word = 0; walked.typed.size() < 120; ++word)
            walked.typed += "typed" + std::to_string(word) + " ";
        walked.typed.resize(120);
        walked.typed.back() = '!';

        std::vector<glm::ivec2> sizes = windowSizes;
        for (const std::vector<glm::ivec2>* const more : { &playerWindowSizes, &tabWindowSizes, &popupWindowSizes })
            for (const glm::ivec2 size : *more)
                if (!isAmong(size, sizes))
                    sizes.push_back(size);
        for (const glm::ivec2 size : sizes) {
            SCOPED_TRACE(rectangle({ 0, 0 }, size));
            walk.resize(size);
            ASSERT_NO_FATAL_FAILURE(checkChatInventoryPauseMenuAndMap(walked, size));
            if (isAmong(size, windowSizes)) {
                ASSERT_NO_FATAL_FAILURE(checkMachinePanels(walked));
            }
            if (isAmong(size, popupWindowSizes)) {
                ASSERT_NO_FATAL_FAILURE(checkPopupsInTheWorld(walked));
            }
        }
        std::cout << "Popups checked: " << walked.popupsOpened.size() << "\n";
        saveAndQuit(user);
    });
}

} // namespace quarrytide
