// Machine panels in a shown single-player world, played through the client's main loop on Mesa's
// software driver with the validation layer on: the game's block kinds and their art (dummy
// pictures) are loaded as the loading screen loads them, a flat world is opened from its file and
// the player opens each panel as a user does, turning to the block and pressing the right button.
// A working macerator's panel shows its progress bar fill and its energy gauge drain between
// frames; on a belt junction's panel the add button adds a rule ("1/32"), the rule's item is
// picked from the filter's drop-down by typing into its search field and clicking the stone, a
// click on an output sends stone to the Neg side, a stone arriving on the input belt leaves there
// and the statistics page shows the count in red. With QUARRYTIDE_TEST_SHOTS set to a directory,
// the two panels' last frames are kept there as "macerator-panel.png" and "junction-panel.png".
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientWindow.h"
#include "blocks/BlockRegistry.h"
#include "blocks/MultiBlock.h"
#include "controllers/BeltJunctionController.h"
#include "controllers/MachineControllers.h"
#include "foundation/Bitmap.h"
#include "machines/MBeltJunction.h"
#include "machines/MMacerator.h"
#include "machines/belts/BeltManager.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "net/ServerProgram.h"
#include "render/RecordingGuiPainter.h"
#include "support/HangGuard.h"
#include "support/LookAt.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"
#include "support/WidgetsUnder.h"
#include "ui/Button.h"
#include "ui/ItemPickers.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"
#include "ui/ValueWidgets.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {
// From the cell where the player landed: the macerator's block, the middle of the front of its
// casing box, looks back at the player; the junction, to the player's left, takes items in from
// the west.
constexpr glm::ivec3 maceratorOffset { 0, 3, 1 };
constexpr glm::ivec3 junctionOffset { -4, 1, 0 };
constexpr int guiScale = 4;

// The screen the loading screen and the world display return to.
class StandInMenu : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};

// Every widget of type T under the widget, depth first: through layouts, the panels' builders and
// the shown page of tab lists.
template <typename T> std::vector<T*> gathered(Widget* widget)
{
    return widgetsUnder<T, int, bool, std::string>(widget);
}

// The screenshot's pixels over a widget, one per GUI pixel at the scale the screen drew its GUI
// at (a panel taller than the window at scale 4 is drawn smaller), as one list; a pixel outside
// the picture fails the test.
std::vector<RGBABytes> pixelsOver(const Bitmap& shot, Widget& widget, int scale)
{
    std::vector<RGBABytes> pixels;
    const glm::ivec2 at = widget.getAbsPos();
    const glm::ivec2 size = widget.getCurrentSize();
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            pixels.push_back(guiPixelOf(shot, at + glm::ivec2(x, y), scale));
    return pixels;
}

size_t differing(const std::vector<RGBABytes>& a, const std::vector<RGBABytes>& b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += a[i] == b[i] ? 0 : 1;
    return count;
}

int pureRedPixels(const Bitmap& shot)
{
    int count = 0;
    for (uint32_t y = 0; y < shot.getSize().y; ++y)
        for (uint32_t x = 0; x < shot.getSize().x; ++x)
            if (shot.getColor({ x, y }) == RGBABytes { 255, 0, 0, 255 })
                ++count;
    return count;
}

void keepShot(const Bitmap& shot, const std::string& name)
{
    if (const char* directory = std::getenv("QUARRYTIDE_TEST_SHOTS")) {
        EXPECT_NE(shot.writeToPNG(std::string(directory) + "/" + name), 0);
    }
}

class WorldMachinePanelsGpu : public ::testing::Test, protected ClientWindow {
protected:
    void SetUp() override
    {
        registerGameCatalogue();

        // The progress bar's picture: the empty bar (dark) above the full one (green).
        std::vector<uint8_t> bar;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 10; ++x)
                bar.insert(bar.end(), { 0, static_cast<uint8_t>(y < 8 ? 40 : 255), 0, 255 });
        std::filesystem::create_directories(assets.path() / "images");
        ASSERT_NE(Bitmap({ 10, 16 }, bar.data()).writeToPNG((assets.path() / "images" / "progress.png").string()), 0);

        ASSERT_NO_FATAL_FAILURE(openWindow({ 1280, 720 }));
        useNearView();
        ASSERT_TRUE(preloadArt([] { Display::setCurrent<StandInMenu>(); }, hangGuard)) << "the art never loaded";

        test::createFlatServerWorld(dir / "world.quarrytide");
        handleClientCommandLine({ "client", "--singleplayer", (dir / "world.quarrytide").string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
        player = display->getPlayer();
        world = dynamic_cast<LocalWorld*>(display->getWorld().get());
        ASSERT_NE(world, nullptr);
        ASSERT_TRUE(passUntil([&] { return player->onGround && player->areChunksLoaded(); }, hangGuard))
            << "the player never landed";
        const glm::ivec3 landed = glm::ivec3(glm::floor(player->position));
        maceratorPos = landed + maceratorOffset;
        junctionPos = landed + junctionOffset;
    }
    void TearDown() override
    {
        player.reset();
        if (display)
            display->onQuit();
        display.reset();
        if (user)
            passUntil(
                [] { return std::dynamic_pointer_cast<StandInMenu>(Display::getCurrent()) != nullptr; }, hangGuard);
        closeWindow();
    }

    // Main-loop passes until the condition holds; false after the limit.
    bool passUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = hangGuard)
    {
        return user->passUntil(condition, limit);
    }
    void passFor(std::chrono::milliseconds length) { user->runFor(length); }

    // The pointer is moved there too: a panel that asks for the pointer's position again (after
    // it rebuilt part of itself) reads the real one.
    void clickAt(glm::ivec2 gui)
    {
        SDL_WarpMouseInWindow(context->getWindow(), gui.x * guiScale + 2, gui.y * guiScale + 2);
        user->clickInOnePass(gui);
    }
    void click(Widget& widget) { clickAt(widget.getAbsPos() + widget.getCurrentSize() / 2); }

    // Turns to the block and uses it; the panel the world opens is shown over the world.
    template <typename Panel> Panel* use(glm::ivec3 block)
    {
        lookAt(*player, glm::dvec3(block) + 0.5);
        user->deliver({ ScreenUser::mouse(SDL_MOUSEBUTTONDOWN, { 0, 0 }, SDL_BUTTON_RIGHT),
            ScreenUser::mouse(SDL_MOUSEBUTTONUP, { 0, 0 }, SDL_BUTTON_RIGHT) });
        EXPECT_TRUE(passUntil([&] { return display->isWidgetSet(); }, hangGuard)) << "no panel over the world";
        // More frames lay the panel out where the clicks will find it, after the pointer moved
        // to the middle of the window for the panel.
        passFor(1s);
        return dynamic_cast<Panel*>(player->getController());
    }
    // Whether the world display's overlay draws the text.
    bool overlayShows(const std::string& text)
    {
        for (const auto& draw : ScreenUser::textsOf(*display))
            if (draw.text == text)
                return true;
        return false;
    }
    void closePanel()
    {
        user->deliver({ ScreenUser::key(SDL_KEYDOWN, SDLK_ESCAPE), ScreenUser::key(SDL_KEYUP, SDLK_ESCAPE) });
        EXPECT_TRUE(passUntil([&] { return !display->isWidgetSet() && !player->getController(); }, hangGuard));
    }

    // A macerator in its steel casing box, its front facing the player.
    MMacerator& buildMacerator()
    {
        auto* const block = dynamic_cast<MultiBlock*>(blockRegistry.getBlockByName("main:macerator"));
        EXPECT_NE(block, nullptr);
        int facing = 0;
        for (int orientation = 0; orientation < 4; ++orientation)
            if (MultiBlock::Structure::getIntoVector(orientation) == glm::ivec2(0, 1))
                facing = orientation;
        for (const MultiBlock::Structure::Part& part : block->getStructure().getParts())
            world->setBlockAt(MultiBlock::Structure::getPartCell(part, maceratorPos, facing), part.blockName, 0, true);
        world->setBlockAt(maceratorPos, "main:macerator", static_cast<uint8_t>(facing), true);
        return dynamic_cast<MMacerator&>(*world->getMachine(maceratorPos));
    }

    TempDir dir;
    TestAssets assets;
    std::shared_ptr<WorldDisplay> display;
    std::shared_ptr<Player> player;
    LocalWorld* world = nullptr;
    glm::ivec3 maceratorPos { 0 };
    glm::ivec3 junctionPos { 0 };
};
} // namespace

// One world for both panels: starting the client's art and a world is the slow part.
TEST_F(WorldMachinePanelsGpu, AMaceratorsPanelFollowsItsWorkAndAJunctionRuleMadeOnItsPanelRoutesStone)
{
    // The macerator, charged and idle: its panel shows a full gauge and an empty bar.
    MMacerator& macerator = buildMacerator();
    macerator.getComponent<ElectricComponent>().addEnergy(MMacerator::energyTarget);
    auto* const processorPanel = use<ItemProcessorController<MMacerator>>(maceratorPos);
    ASSERT_NE(processorPanel, nullptr) << "the macerator's panel";
    // The panel's widgets are looked up right after each picture: the panel may be rebuilt
    // between frames, which frees the widgets an earlier look-up found.
    const auto barAndGauge = [&](const Bitmap& shot) {
        const int scale = display->getScale();
        return std::pair { pixelsOver(shot, *gathered<ProgressIndicator<int>>(display->getWidget()).at(0), scale),
            pixelsOver(shot, *gathered<BatteryView>(display->getWidget()).at(0), scale) };
    };
    const std::optional<Bitmap> idle = drawAndShoot(*frames);
    ASSERT_TRUE(idle);
    const auto [idleBar, idleGauge] = barAndGauge(*idle);
    EXPECT_EQ(macerator.getProgress(), 0);
    EXPECT_EQ(macerator.getStoredEnergy(), MMacerator::energyTarget);

    // Copper ore in its input: it works until a third of the first item is done (30 J a tick,
    // 1000 J a pixel of the gauge; the item takes 300 ticks), short of the end, which would
    // empty the bar again.
    macerator.setStackInSlot(
        MMacerator::inputSlotIndex, blockRegistry.getBlockByName("main:stoneCopperOre")->toItemStack(16));
    ASSERT_TRUE(passUntil([&] { return macerator.getProgress() >= 100; }, hangGuard)) << "the macerator never worked";
    ASSERT_LT(macerator.getProgress(), MMacerator::completedProgress);
    EXPECT_LE(macerator.getStoredEnergy(), MMacerator::energyTarget - 3000);
    const std::optional<Bitmap> later = drawAndShoot(*frames);
    ASSERT_TRUE(later);
    const auto [laterBar, laterGauge] = barAndGauge(*later);
    EXPECT_GT(differing(idleBar, laterBar), 0u) << "the progress bar";
    EXPECT_GT(differing(idleGauge, laterGauge), 0u) << "the energy gauge";
    keepShot(*later, "macerator-panel.png");
    closePanel();

    // The junction, fed from a conveyor on its input face.
    world->setBlockAt(junctionPos, "main:beltJunction", static_cast<uint8_t>(Side::West.value), true);
    const glm::ivec3 feederPos = junctionPos + Belt::unitVector(Side::West);
    BeltManager& belts = world->getBeltManager();
    world->setBlockAt(feederPos, "main:conveyorBelt", static_cast<uint8_t>(Side::East.value), true);
    const std::shared_ptr<Belt> feeder = belts.getBelts().back();
    auto& junction = dynamic_cast<MBeltJunction&>(*world->getMachine(junctionPos));
    auto* const junctionPanel = use<BeltJunctionController>(junctionPos);
    ASSERT_NE(junctionPanel, nullptr) << "the junction's panel";
    EXPECT_TRUE(overlayShows("0/32"));

    // The add button is the page's only button while there are no rules.
    const std::vector<Button*> buttons = gathered<Button>(display->getWidget());
    ASSERT_EQ(buttons.size(), 1u);
    click(*buttons[0]);
    ASSERT_TRUE(passUntil([&] { return junction.getRules().size() == 1u && overlayShows("1/32"); }, hangGuard))
        << junction.getRules().size() << " rules; the add button at " << buttons[0]->getAbsPos().x << ", "
        << buttons[0]->getAbsPos().y << " size " << buttons[0]->getCurrentSize().x;

    // The rule's item: the filter's drop-down, "Stone" typed into its search field, the stone.
    const std::vector<ItemFilterDropdown*> filters = gathered<ItemFilterDropdown>(display->getWidget());
    ASSERT_EQ(filters.size(), 1u);
    click(*filters[0]);
    ASSERT_NE(Widget::popup, nullptr) << "the drop-down did not open";
    passFor(100ms);
    const std::vector<TextField*> search = gathered<TextField>(&Widget::popup->getContent());
    ASSERT_EQ(search.size(), 1u);
    click(*search[0]);
    user->type("Stone");
    ASSERT_EQ(search[0]->getText(), "Stone");
    passFor(100ms);
    // Blocks are one item kind that carries the block: a stone is a stack that merges with one.
    ItemStack stone = blockRegistry.getBlockByName("main:stone")->toItemStack(1);
    const auto isStone = [&stone](ItemStack stack) { return !stack.isEmpty() && stone.canMergeFrom(stack); };
    ItemSlotButton* stoneButton = nullptr;
    std::string offered;
    for (ItemSlotButton* button : gathered<ItemSlotButton>(&Widget::popup->getContent())) {
        ItemStack shown = button->getStack();
        offered += (shown.item ? shown.item->getDisplayName(shown) : "-") + "; ";
        if (isStone(shown))
            stoneButton = button;
    }
    ASSERT_NE(stoneButton, nullptr) << "no stone among the picker's items: " << offered;
    click(*stoneButton);
    ASSERT_TRUE(passUntil([&] { return isStone(junction.getRules().at(0).refStack); }, hangGuard))
        << "the rule never took the stone";
    passFor(100ms);
    EXPECT_EQ(Widget::popup, nullptr) << "the drop-down stayed open";

    // The first of the output toggles sends the rule's items to Neg.
    const auto toggles = gathered<IconToggle<MBeltJunction::OutputBelt>>(display->getWidget());
    ASSERT_EQ(toggles.size(), 3u);
    click(*toggles[0]);
    ASSERT_TRUE(
        passUntil([&] { return junction.getRules().at(0).outputBelt == MBeltJunction::OutputBelt::Neg; }, hangGuard));

    // A stone at the end of the feeding conveyor is moved on, as its motor would: it leaves on
    // Neg, not straight on.
    ItemStack arriving = stone;
    feeder->tryInsertAt(7, arriving);
    ASSERT_TRUE(feeder->hasItems());
    belts.tryAdvanceBelt(feederPos);
    EXPECT_FALSE(feeder->hasItems());
    auto& outputs = junction.getComponent<BeltComponent>();
    EXPECT_TRUE(outputs.getOutputBelt(junction.getOutputSideFor(MBeltJunction::OutputBelt::Neg))->hasItems());
    EXPECT_FALSE(outputs.getOutputBelt(junction.getOutputSideFor(MBeltJunction::OutputBelt::Default))->hasItems());

    // The statistics page: the Neg count in red.
    const std::optional<Bitmap> filtersShot = drawAndShoot(*frames);
    ASSERT_TRUE(filtersShot);
    const std::vector<TabList*> tabs = gathered<TabList>(display->getWidget());
    ASSERT_EQ(tabs.size(), 1u);
    clickAt(tabs[0]->getAbsPos() + glm::ivec2(TabList::tabPitch + 8, 8));
    ASSERT_EQ(tabs[0]->getCurrentPage().title, "Stats");
    ASSERT_TRUE(passUntil([&] { return overlayShows("Total items processed: 1"); }, hangGuard));
    const std::optional<Bitmap> statsShot = drawAndShoot(*frames);
    ASSERT_TRUE(statsShot);
    EXPECT_GT(pureRedPixels(*statsShot), pureRedPixels(*filtersShot)) << "the Neg count in red";
    keepShot(*statsShot, "junction-panel.png");
    closePanel();
}

} // namespace quarrytide
