// A widget screen drawn in a real frame on Mesa's software driver with the validation layer on:
// a tab list of buttons, an open popup and a tab's tool tip under a mouse position that arrives
// as an SDL event; the read-back picture has the tab edges, the popup's border and the tool tip's
// box where the toolkit puts them.
#include <SDL2/SDL.h>

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/WidgetDisplay.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/PopupContainer.h"
#include "ui/TabList.h"

namespace quarrytide {

namespace {
// The tab list's top-left corner on the screen.
constexpr glm::ivec2 tabsAt { 10, 10 };

class TestScreen : public WidgetDisplay {
public:
    TestScreen()
    {
        firstButton = new Button("ABC", [] {});
        auto* page = new Column(firstButton, new Button("DEF", [] {}));
        setWidget(new Margin<tabsAt.y, 0, 0, tabsAt.x>(new TabList(new TabList::Page(Material::white, "BAD", page),
            new TabList::Page(Material::white, "FACE", new Panel({ 10, 10 }, Color::action)))));
    }
    Button* firstButton = nullptr;
};

// The byte an sRGB swapchain stores for a linear channel.
int srgbByte(float linear)
{
    const float encoded = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(encoded * 255.0f));
}

// Whether a stored colour is the opaque colour, within rounding.
testing::AssertionResult shows(RGBABytes stored, glm::vec4 colour)
{
    const int expected[] = { srgbByte(colour.r), srgbByte(colour.g), srgbByte(colour.b) };
    const int got[] = { stored.r, stored.g, stored.b };
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(expected[channel] - got[channel]) > 2)
            return testing::AssertionFailure()
                << "stored " << got[0] << ", " << got[1] << ", " << got[2] << ", expected " << expected[0] << ", "
                << expected[1] << ", " << expected[2];
    return testing::AssertionSuccess();
}
} // namespace

class WidgetScreenGpu : public WidgetGpuTest { };

TEST_F(WidgetScreenGpu, TabsPopupAndToolTipLandWhereTheToolkitPutsThem)
{
    Display::navPush<TestScreen>();
    auto& screen = static_cast<TestScreen&>(*Display::getCurrent());

    // Over the second tab; the event comes through SDL's queue as the main loop gets it. The
    // window system's own motion events (the pointer where Xvfb has it) are left out.
    const glm::ivec2 mouse = tabsAt + glm::ivec2(18 + 5, 5);
    platform.mouseWindowPosition = mouse * 4 + 1;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event pushed;
    std::memset(&pushed, 0, sizeof(pushed));
    pushed.type = SDL_MOUSEMOTION;
    pushed.motion.x = platform.mouseWindowPosition.x;
    pushed.motion.y = platform.mouseWindowPosition.y;
    ASSERT_EQ(SDL_PushEvent(&pushed), 1) << SDL_GetError();
    SDL_Event event;
    bool moved = false;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_MOUSEMOTION && event.motion.x == pushed.motion.x && event.motion.y == pushed.motion.y) {
            screen.onEvent(event);
            moved = true;
        }
    ASSERT_TRUE(moved);
    ASSERT_EQ(screen.getMousePos(), mouse);
    ASSERT_TRUE(drawAndShoot(*frames)) << "a first frame places the button";
    screen.firstButton->openPopup({ 0, 20 }, new Panel({ 30, 20 }, Color::danger));
    const glm::ivec2 buttonAt = screen.firstButton->getAbsPos();
    EXPECT_EQ(buttonAt, tabsAt + glm::ivec2(2, 17));
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    const auto at = [&](glm::ivec2 pixel) {
        return shot->getColor({ static_cast<uint32_t>(pixel.x * 4 + 2), static_cast<uint32_t>(pixel.y * 4 + 2) });
    };
    const glm::ivec2 popupAt = buttonAt + glm::ivec2(0, 20);
    const glm::ivec2 tipAt = mouse + glm::ivec2(8, 10);
    const std::tuple<const char*, glm::ivec2, glm::vec4> expected[] = {
        { "background", { 2, 2 }, Color::menuBackground },
        { "current tab's top edge", tabsAt + glm::ivec2(8, 0), IGuiPainter::opaqueWhite },
        { "current tab's left edge", tabsAt + glm::ivec2(0, 8), IGuiPainter::opaqueWhite },
        { "other tab's top edge", tabsAt + glm::ivec2(22, 0), Color::faded },
        { "base line under the other tab", tabsAt + glm::ivec2(30, 15), IGuiPainter::opaqueWhite },
        { "base line after the tabs", tabsAt + glm::ivec2(60, 15), IGuiPainter::opaqueWhite },
        { "popup's border", popupAt, IGuiPainter::opaqueWhite },
        { "popup's border, far corner", popupAt + glm::ivec2(31, 21), IGuiPainter::opaqueWhite },
        { "popup's content", popupAt + glm::ivec2(1, 1), Color::danger },
        { "popup's content, far corner", popupAt + glm::ivec2(30, 20), Color::danger },
        { "tool tip's border", tipAt, Color::faded },
        { "tool tip's inside", tipAt + glm::ivec2(1, 1), { 0, 0, 0, 1 } },
        { "tool tip's text", tipAt + glm::ivec2(2, 2), IGuiPainter::opaqueWhite },
        { "tool tip's bottom border", tipAt + glm::ivec2(1, 9), Color::faded },
    };
    for (const auto& [where, pixel, colour] : expected)
        EXPECT_TRUE(shows(at(pixel), colour)) << where << " at " << pixel.x << ", " << pixel.y;
    EXPECT_FALSE(shows(at(popupAt + glm::ivec2(32, 10)), IGuiPainter::opaqueWhite)) << "right of the popup";
}

} // namespace quarrytide
