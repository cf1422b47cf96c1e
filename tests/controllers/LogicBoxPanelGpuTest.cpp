// The logic box's panel in a real frame on Mesa's software driver with the validation layer on,
// over a box in a local world that plays single player: choosing "AND" for the red output in the
// operator's drop-down replaces the grey boxes by two channel selectors, and the box's red output
// then follows its two inputs.
#include <SDL2/SDL.h>

#include <memory>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/LogicBoxController.h"
#include "controllers/PanelSides.h"
#include "foundation/Bitmap.h"
#include "machines/MachineComponentFixture.h"
#include "machines/components/DataCableComponent.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/WidgetDisplay.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "ui/Button.h"
#include "ui/DataChannelTables.h"
#include "ui/EnumSelector.h"
#include "ui/Label.h"
#include "ui/MachineStatusWidgets.h"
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
    void TearDown() override
    {
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        Widget::focused = nullptr;
        Widget::dragged = nullptr;
        Widget::popupHost = nullptr;
        IWidgetPlatform::install(nullptr);
    }

    // A press and release at the point, through the screen (4 window pixels to a virtual one).
    static void clickAt(WidgetDisplay& screen, glm::ivec2 at)
    {
        SDL_Event motion = mouseMotion(at.x * 4 + 1, at.y * 4 + 1);
        screen.onEvent(motion);
        SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
        screen.onEvent(press);
        SDL_Event release = mouseButton(SDL_MOUSEBUTTONUP, leftButton);
        screen.onEvent(release);
    }
    static glm::ivec2 centreOf(Widget& widget) { return widget.getAbsPos() + widget.getCurrentSize() / 2; }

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
    auto& box = place<MLogicBox>(boxPos, "main:gpuLogicBox");
    const std::shared_ptr<Player> player = dynamic_cast<localWorldTest::ServerLikeWorld&>(*world).addPlayer();
    player->position = glm::dvec3(boxPos) + glm::dvec3(1.0, 0.0, 0.0);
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

        player->connectController("main:LogicBoxController", boxPos);
        auto* const panel = dynamic_cast<LogicBoxController*>(player->getController());
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->box.get(), &box);
        Display::navPush<WidgetDisplay>();
        auto& screen = static_cast<WidgetDisplay&>(*Display::getCurrent());
        screen.setWidget(new ControllerView(player));
        const std::optional<Bitmap> before = drawAndShoot(*frames);
        ASSERT_TRUE(before);
        EXPECT_TRUE(panelTest::collect<DataChannelSelector>(screen.getWidget()).empty());

        // The red row's operator selector is the first; "AND" in its popup.
        const std::vector<EnumSelector<MLogicBox::Operator>*> operators
            = panelTest::collect<EnumSelector<MLogicBox::Operator>>(screen.getWidget());
        ASSERT_EQ(operators.size(), 4u);
        // The left grey box sits left of the selector, 2 pixels of space between them.
        const glm::ivec2 leftInput = operators[0]->getAbsPos() + glm::ivec2(-2 - 24, operators[0]->getCurrentSize().y / 2);
        const auto colourAt = [](const Bitmap& shot, glm::ivec2 pixel) {
            return shot.getColor({ static_cast<uint32_t>(pixel.x * 4 + 2), static_cast<uint32_t>(pixel.y * 4 + 2) });
        };
        const RGBABytes grey = colourAt(*before, leftInput);
        clickAt(screen, centreOf(*operators[0]));
        ASSERT_NE(Widget::popup, nullptr);
        MenuButton* andButton = nullptr;
        for (MenuButton* button : panelTest::collect<MenuButton>(&Widget::popup->getContent()))
            for (Label* label : panelTest::collect<Label>(button))
                if (label->getText() == "AND")
                    andButton = button;
        ASSERT_NE(andButton, nullptr);
        drawAndShoot(*frames);
        clickAt(screen, centreOf(*andButton));
        EXPECT_EQ(box.getOperations()[0].logicOperator, MLogicBox::Operator::And);
        panel->update();

        const std::optional<Bitmap> after = drawAndShoot(*frames);
        ASSERT_TRUE(after);
        const std::vector<DataChannelSelector*> selectors = panelTest::collect<DataChannelSelector>(screen.getWidget());
        EXPECT_EQ(selectors.size(), 2u);
        EXPECT_NE(colourAt(*after, leftInput), grey) << "a selector in place of the grey box";

        // Green AND blue onto red.
        panel->operations[0].leftInput = DataLink::Channel::Green;
        panel->setLeftInput(0, DataLink::Channel::Green);
        panel->operations[0].rightInput = DataLink::Channel::Blue;
        panel->setRightInput(0, DataLink::Channel::Blue);
        constexpr uint8_t green = 1 << 1, blue = 1 << 2;
        for (const uint8_t inputs : { uint8_t { 0 }, green, blue, uint8_t(green | blue) }) {
            setInputs(box, inputs);
            EXPECT_EQ(box.getActiveChannels().test(DataLink::Channel::Red), inputs == (green | blue)) << static_cast<int>(inputs);
        }

        Display::navStack.pop();
        EXPECT_EQ(player->getController(), nullptr);
        frames.reset();
        Font::generic.sheet.clear();
        context.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
