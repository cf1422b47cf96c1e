// The logic box's panel in a real frame on Mesa's software driver with the validation layer on,
// over a box in a local world that plays single player: choosing "AND" for the red output in the
// operator's drop-down replaces the grey boxes by two channel selectors, and the box's red output
// then follows its two inputs.
#include <memory>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/LogicBoxController.h"
#include "controllers/PanelScreen.h"
#include "controllers/PanelSides.h"
#include "machines/MachineComponentFixture.h"
#include "machines/components/DataCableComponent.h"
#include "ui/Button.h"
#include "ui/DataChannelTables.h"
#include "ui/EnumSelector.h"
#include "ui/Label.h"
#include "ui/PopupContainer.h"

namespace quarrytide {

namespace {
constexpr glm::ivec3 boxPos { 6, 6, 6 };

class LogicBoxPanelGpu : public machineTest::MachineComponentFixture {
protected:
    LogicBoxPanelGpu()
    {
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MLogicBox>>("main:gpuLogicBox"));
        openLoaded();
    }
    void SetUp() override { IWidgetPlatform::install(&platform); }
    void TearDown() override { resetWidgetState(); }

    // The four input channels' states as the box's data input last read them.
    static void setInputs(MLogicBox& box, uint8_t channels)
    {
        const uint8_t state = static_cast<uint8_t>(channels << 4);
        box.getComponent<DataCableComponent>().deserializeState(&state, 1);
    }

    TestWidgetPlatform platform;
};
} // namespace

TEST_F(LogicBoxPanelGpu, ChoosingAndShowsBothSelectorsAndTheRedOutputFollowsBothInputs)
{
    using panelTest::collect;
    auto& box = place<MLogicBox>(boxPos, "main:gpuLogicBox");
    const std::shared_ptr<Player> player = dynamic_cast<localWorldTest::ServerLikeWorld&>(*world).addPlayer();
    player->position = glm::dvec3(boxPos) + glm::dvec3(1.0, 0.0, 0.0);
    controllerRegistry.registerAllControllers();
    player->connectController("main:LogicBoxController", boxPos);
    auto* const panel = dynamic_cast<LogicBoxController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->box.get(), &box);

    panelTest::PanelScreen screen(player);
    ASSERT_TRUE(screen.ok());
    const std::optional<Bitmap> before = screen.shoot();
    ASSERT_TRUE(before);
    Widget& root = screen.root();
    EXPECT_TRUE(collect<DataChannelSelector>(&root).empty());

    // The red row's operator selector is the first; the grey box of its left input sits 2 pixels
    // left of it, 48 wide.
    const std::vector<EnumSelector<MLogicBox::Operator>*> operators = collect<EnumSelector<MLogicBox::Operator>>(&root);
    ASSERT_EQ(operators.size(), 4u);
    const glm::ivec2 leftInput = operators[0]->getAbsPos() + glm::ivec2(-2 - 24, operators[0]->getCurrentSize().y / 2);
    const RGBABytes grey = screen.colourAt(*before, leftInput);

    // "AND" in the selector's popup.
    screen.click(*operators[0]);
    ASSERT_NE(Widget::popup, nullptr);
    MenuButton* andButton = nullptr;
    for (MenuButton* button : collect<MenuButton>(&Widget::popup->getContent()))
        for (Label* label : collect<Label>(button))
            if (label->getText() == "AND")
                andButton = button;
    ASSERT_NE(andButton, nullptr);
    ASSERT_TRUE(screen.shoot());
    screen.click(*andButton);
    EXPECT_EQ(box.getOperations()[0].logicOperator, MLogicBox::Operator::And);
    panel->update();

    const std::optional<Bitmap> after = screen.shoot();
    ASSERT_TRUE(after);
    EXPECT_EQ(collect<DataChannelSelector>(&root).size(), 2u);
    EXPECT_NE(screen.colourAt(*after, leftInput), grey) << "a selector in place of the grey box";

    // Green AND blue onto red.
    panel->operations[0].leftInput = DataLink::Channel::Green;
    panel->setLeftInput(0, DataLink::Channel::Green);
    panel->operations[0].rightInput = DataLink::Channel::Blue;
    panel->setRightInput(0, DataLink::Channel::Blue);
    constexpr uint8_t green = 1 << 1, blue = 1 << 2;
    for (const uint8_t inputs : { uint8_t { 0 }, green, blue, uint8_t(green | blue) }) {
        setInputs(box, inputs);
        EXPECT_EQ(box.getActiveChannels().test(DataLink::Channel::Red), inputs == (green | blue))
            << static_cast<int>(inputs);
    }

    screen.close();
    EXPECT_EQ(player->getController(), nullptr);
}

} // namespace quarrytide
