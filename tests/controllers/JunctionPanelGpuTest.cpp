// The belt junction's panel in a real frame on Mesa's software driver with the validation layer
// on, over a junction in a local world that plays single player: a click on the add button adds
// a rule ("1/32"), the rule sends stone to the Neg side, a stone arriving on the input belt
// leaves on that side, and the statistics page shows the count in red.
#include <memory>

#include <gtest/gtest.h>

#include "controllers/BeltJunctionController.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/PanelScreen.h"
#include "controllers/PanelSides.h"
#include "machines/LogisticsWorldFixture.h"
#include "ui/Button.h"
#include "ui/TabList.h"
#include "ui/Toggles.h"

namespace quarrytide {

namespace {
constexpr glm::ivec3 junctionPos { 6, 6, 1 };

class JunctionPanelGpu : public logisticsTest::LogisticsWorldFixture {
protected:
    void SetUp() override { IWidgetPlatform::install(&platform); }
    void TearDown() override { panelTest::resetWidgetState(); }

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
    using panelTest::collect;
    using panelTest::shows;
    using panelTest::textsOf;
    MBeltJunction& junction
        = placeMachine<MBeltJunction>(junctionPos, "main:testJunction", static_cast<uint8_t>(Side::West.value));
    const std::shared_ptr<Player> player = logisticsWorld().addPlayer();
    player->position = glm::dvec3(junctionPos) + glm::dvec3(1.0, 0.0, 0.0);
    controllerRegistry.registerAllControllers();
    player->connectController("main:BeltJunctionController", junctionPos);
    auto* const panel = dynamic_cast<BeltJunctionController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->junction.get(), &junction);
    panel->update();

    panelTest::PanelScreen frame(player);
    ASSERT_TRUE(frame.ok());
    ASSERT_TRUE(frame.shoot());
    Widget& root = frame.root();
    EXPECT_TRUE(shows(textsOf(root, root.getCurrentSize()), "0/32"));

    // The add button is the page's only button while there are no rules.
    const std::vector<Button*> buttons = collect<Button>(&root);
    ASSERT_EQ(buttons.size(), 1u);
    frame.click(*buttons[0]);
    EXPECT_EQ(junction.getRules().size(), 1u);
    panel->update();
    ASSERT_TRUE(frame.shoot());
    EXPECT_TRUE(shows(textsOf(root, root.getCurrentSize()), "1/32"));

    // The rule takes stone and sends it to Neg: the first of the output toggles.
    ItemStack stone = stoneBlocks(1);
    panel->rules[0].refStack = stone;
    panel->setRuleRefStack(0, stone);
    const std::vector<IconToggle<MBeltJunction::OutputBelt>*> toggles = collect<IconToggle<MBeltJunction::OutputBelt>>(&root);
    ASSERT_EQ(toggles.size(), 3u);
    frame.click(*toggles[0]);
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
    const std::vector<TabList*> tabs = collect<TabList>(&root);
    ASSERT_EQ(tabs.size(), 1u);
    frame.clickAt(tabs[0]->getAbsPos() + glm::ivec2(TabList::tabPitch + 8, 8));
    ASSERT_EQ(tabs[0]->getCurrentPage().title, "Stats");
    const std::optional<Bitmap> shot = frame.shoot();
    ASSERT_TRUE(shot);
    EXPECT_GT(pureRedPixels(*shot), 0) << "the Neg count in red";
    EXPECT_TRUE(shows(textsOf(root, root.getCurrentSize()), "Total items processed: 1"));

    frame.close();
    EXPECT_EQ(player->getController(), nullptr);
}

} // namespace quarrytide
