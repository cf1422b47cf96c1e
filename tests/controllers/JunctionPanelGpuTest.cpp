// The belt junction's panel in a real frame on Mesa's software driver with the validation layer
// on, over a junction in a local world that plays single player: a click on the add button adds
// a rule ("1/32"), the rule sends stone to the Neg side, a stone arriving on the input belt
// leaves on that side, and the statistics page shows the count in red.
#include <SDL2/SDL.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "controllers/BeltJunctionController.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/PanelSides.h"
#include "foundation/Bitmap.h"
#include "machines/LogisticsWorldFixture.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/WidgetDisplay.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "ui/Button.h"
#include "ui/MachineStatusWidgets.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
constexpr glm::ivec3 junctionPos { 6, 6, 1 };

class JunctionPanelGpu : public LogisticsWorldFixture {
protected:
    void SetUp() override { IWidgetPlatform::install(&platform); }
    void TearDown() override
    {
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        Widget::focused = nullptr;
        Widget::dragged = nullptr;
        Widget::popupHost = nullptr;
        IWidgetPlatform::install(nullptr);
    }

    // A press and release at the centre of the widget, through the screen as the main loop hands
    // events on (4 window pixels to a virtual one).
    static void click(WidgetDisplay& screen, Widget& widget)
    {
        const glm::ivec2 at = widget.getAbsPos() + widget.getCurrentSize() / 2;
        SDL_Event motion = mouseMotion(at.x * 4 + 1, at.y * 4 + 1);
        screen.onEvent(motion);
        SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
        screen.onEvent(press);
        SDL_Event release = mouseButton(SDL_MOUSEBUTTONUP, leftButton);
        screen.onEvent(release);
    }

    static int pureRedPixels(const Bitmap& shot)
    {
        int count = 0;
        for (uint32_t y = 0; y < shot.getSize().y; ++y)
            for (uint32_t x = 0; x < shot.getSize().x; ++x)
                if (shot.getColor({ x, y }) == RGBABytes { 255, 0, 0, 255 })
                    ++count;
        return count;
    }

    TestWidgetPlatform platform;
};
} // namespace

TEST_F(JunctionPanelGpu, ARuleAddedOnThePanelRoutesStoneAndTheStatsPageShowsIt)
{
    MBeltJunction& junction
        = placeMachine<MBeltJunction>(junctionPos, "main:testJunction", static_cast<uint8_t>(Side::West.value));
    const std::shared_ptr<Player> player = logisticsWorld().addPlayer();
    player->position = glm::dvec3(junctionPos) + glm::dvec3(1.0, 0.0, 0.0);
    controllerRegistry.registerAllControllers();

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            Font::generic.glyphs.clear();
            Font::generic.load(*context, "generic", progress);
        }

        player->connectController("main:BeltJunctionController", junctionPos);
        auto* const panel = dynamic_cast<BeltJunctionController*>(player->getController());
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->junction.get(), &junction);
        panel->update();
        Display::navPush<WidgetDisplay>();
        auto& screen = static_cast<WidgetDisplay&>(*Display::getCurrent());
        screen.setWidget(new ControllerView(player));
        ASSERT_TRUE(drawAndShoot(*frames));
        EXPECT_TRUE(panelTest::shows(panelTest::textsOf(*screen.getWidget(), screen.getWidget()->getCurrentSize()), "0/32"));

        // The add button is the page's only button while there are no rules.
        const std::vector<Button*> buttons = panelTest::collect<Button>(screen.getWidget());
        ASSERT_EQ(buttons.size(), 1u);
        click(screen, *buttons[0]);
        EXPECT_EQ(junction.getRules().size(), 1u);
        panel->update();
        ASSERT_TRUE(drawAndShoot(*frames));
        EXPECT_TRUE(panelTest::shows(panelTest::textsOf(*screen.getWidget(), screen.getWidget()->getCurrentSize()), "1/32"));

        // The rule takes stone and sends it to Neg: the first of the output toggles.
        ItemStack stone = stoneBlocks(1);
        panel->rules[0].refStack = stone;
        panel->setRuleRefStack(0, stone);
        const std::vector<IconToggle<MBeltJunction::OutputBelt>*> toggles
            = panelTest::collect<IconToggle<MBeltJunction::OutputBelt>>(screen.getWidget());
        ASSERT_EQ(toggles.size(), 3u);
        click(screen, *toggles[0]);
        ASSERT_EQ(junction.getRules().at(0).outputBelt, MBeltJunction::OutputBelt::Neg);
        panel->update();

        // A stone at the end of a conveyor feeding the junction's input face leaves on Neg.
        const glm::ivec3 feeder = junctionPos + Belt::unitVector(Side::West);
        placeConveyor(feeder, Side::East);
        Belt& belt = *belts().back();
        ItemStack item = stoneBlocks(1);
        belt.tryInsertAt(7, item);
        manager().tryAdvanceBelt(feeder);
        EXPECT_FALSE(belt.hasItems());
        EXPECT_TRUE(beltOf(junction, junction.getOutputSideFor(MBeltJunction::OutputBelt::Neg)).hasItems());
        EXPECT_FALSE(beltOf(junction, junction.getOutputSideFor(MBeltJunction::OutputBelt::Default)).hasItems());
        panel->update();

        // The statistics page: one row, its Neg count in red.
        const std::vector<TabList*> tabs = panelTest::collect<TabList>(screen.getWidget());
        ASSERT_EQ(tabs.size(), 1u);
        const glm::ivec2 statsTab = tabs[0]->getAbsPos() + glm::ivec2(TabList::tabPitch + 8, 8);
        SDL_Event motion = mouseMotion(statsTab.x * 4 + 1, statsTab.y * 4 + 1);
        screen.onEvent(motion);
        SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
        screen.onEvent(press);
        ASSERT_EQ(tabs[0]->getCurrentPage().title, "Stats");
        const std::optional<Bitmap> shot = drawAndShoot(*frames);
        ASSERT_TRUE(shot);
        EXPECT_GT(pureRedPixels(*shot), 0) << "the Neg count in red";
        EXPECT_TRUE(panelTest::shows(
            panelTest::textsOf(*screen.getWidget(), screen.getWidget()->getCurrentSize()), "Total items processed: 1"));

        Display::navStack.pop();
        EXPECT_EQ(player->getController(), nullptr);
        frames.reset();
        Font::generic.sheet.clear();
        context.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
