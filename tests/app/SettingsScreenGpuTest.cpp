// The settings screen on a real frame through the client's main loop, with the validation layer on:
// a drag of "Field of view:" pushed through SDL's event queue past the slider's right end stores
// 120 in the settings file, and the next frame draws the slider's knob at its right end. Left
// alone, the screen is drawn no more until an input reaches it or its picture changes.
#include <SDL2/SDL.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ScreenUser.h"
#include "app/Settings.h"
#include "app/SettingsDisplay.h"
#include "foundation/Bitmap.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/RecordingGuiPainter.h"
#include "screens/Display.h"
#include "support/GpuContextTest.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/TabList.h"
#include "ui/ValueWidgets.h"

namespace quarrytide {

namespace {
// The slider of the shown page that spans the height y.
Slider<int32_t>* sliderAt(Widget& widget, int y)
{
    if (auto* const slider = dynamic_cast<Slider<int32_t>*>(&widget))
        if (slider->getAbsPos().y <= y && y < slider->getAbsPos().y + slider->getCurrentSize().y)
            return slider;
    if (auto* const layout = dynamic_cast<Layout*>(&widget))
        for (const Layout::Child& child : layout->getChildren())
            if (Slider<int32_t>* const found = sliderAt(*child.widget, y))
                return found;
    if (auto* const tabs = dynamic_cast<TabList*>(&widget))
        return sliderAt(*tabs->getCurrentPage().content, y);
    return nullptr;
}

// The slider in the same row as the drawn label text.
Slider<int32_t>* sliderBeside(WidgetDisplay& screen, const std::string& label)
{
    RecordingGuiPainter painter(screen.getScreenSize());
    screen.drawPartial(painter);
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.text == label)
            return sliderAt(*screen.getWidget(), draw.pos.y + draw.size.y / 2);
    return nullptr;
}

bool looksLikeKnob(const Bitmap& shot, glm::ivec2 gui)
{
    const RGBABytes colour = shot.getColor(glm::uvec2(gui * 4 + 2));
    return colour.g > 90 && colour.g > 2 * colour.r && colour.g > 2 * colour.b;
}

class SettingsScreenGpu : public GpuContextTest {
protected:
    void SetUp() override
    {
        GpuContextTest::SetUp();
        ASSERT_TRUE(context);
        SDL_SetWindowSize(context->getWindow(), 1280, 720);
        context->onResized();
        loadTestFont(*context);
    }
    void TearDown() override
    {
        while (Display::navStack.size() > 1)
            Display::navStack.pop();
        // The frames in flight still use the font's descriptor set.
        frames.reset();
        Widget::closePopup();
        Widget::doPostUpdateCleanup();
        Font::generic.sheet.clear();
        GpuContextTest::TearDown();
        settings.fov = savedFov;
        settings.sessionType = savedSessionType;
    }

    const TempDir work;
    const ScopedWorkingDirectory inWork { work.path() };
    const std::string savedSessionType = settings.sessionType;
    const int32_t savedFov = settings.fov;
};
} // namespace

TEST_F(SettingsScreenGpu, DraggingTheFieldOfViewPastItsRightEndSavesTheMaximum)
{
    settings.sessionType = "client";
    Display::navPush<SettingsDisplay>();
    auto& screen = dynamic_cast<WidgetDisplay&>(*Display::getCurrent());
    ClientMainLoop loop(*frames);
    ScreenUser user(loop);
    user.passes(3);

    Slider<int32_t>* const slider = sliderBeside(screen, "Field of view:");
    ASSERT_NE(slider, nullptr) << "the field of view's slider is laid out on the first page";
    const glm::ivec2 left = slider->getAbsPos();
    const glm::ivec2 size = slider->getCurrentSize();
    const int row = left.y + size.y / 2;
    user.dragInOnePass({ left.x + size.x / 2, row }, { left.x + size.x + 12, row });

    EXPECT_EQ(settings.fov, 120);
    Settings::waitForSaves();
    EXPECT_NE(("\n" + readWholeFile(work / "quarrytide-client.conf")).find("\nfov=120\n"), std::string::npos);
    const std::optional<Bitmap> shot = drawAndShoot(*frames);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(looksLikeKnob(*shot, { left.x + size.x - 3, row })) << "the knob is at the right end";
    EXPECT_FALSE(looksLikeKnob(*shot, { left.x + 3, row }));
}

TEST_F(SettingsScreenGpu, AStillScreenDrawsAFrameOnlyForAnInputAChangeOrAScreenshot)
{
    settings.sessionType = "client";
    Display::navPush<SettingsDisplay>();
    auto& screen = dynamic_cast<WidgetDisplay&>(*Display::getCurrent());
    ClientMainLoop loop(*frames);
    ScreenUser user(loop);
    user.passes(2);
    // The frames drawn since a mark, but for the still screen's redraws (one every
    // ClientMainLoop::stillRedrawPeriod).
    struct Mark {
        uint64_t frames;
        uint64_t redraws;
        uint64_t stillPasses;
    };
    const auto mark = [&] {
        return Mark { FrameLoop::getFrameCounter(), loop.getStillFrames(), loop.getStillPasses() };
    };
    const auto drawnSince = [&](const Mark& since) {
        return FrameLoop::getFrameCounter() - since.frames - (loop.getStillFrames() - since.redraws);
    };
    // Passes until `count` of them found the screen still; the frames drawn meanwhile.
    const auto framesOverStillPasses = [&](uint64_t count) {
        const Mark since = mark();
        EXPECT_TRUE(user.passUntil([&] { return loop.getStillPasses() - since.stillPasses >= count; }, hangGuard));
        return drawnSince(since);
    };
    // The frame after the first layout may still be owed; from then on nothing changes.
    framesOverStillPasses(1);
    const auto stillStart = std::chrono::steady_clock::now();
    const uint64_t redrawsBefore = loop.getStillFrames();
    EXPECT_EQ(framesOverStillPasses(20), 0u);
    // However long the passes took on this host, no more than one redraw a period.
    const auto stillTime = std::chrono::steady_clock::now() - stillStart;
    EXPECT_LE(loop.getStillFrames() - redrawsBefore,
        static_cast<uint64_t>(1 + stillTime / ClientMainLoop::stillRedrawPeriod));

    const Mark beforeMotion = mark();
    user.push(ScreenUser::mouse(SDL_MOUSEMOTION, { 3, 3 }));
    ASSERT_TRUE(user.passUntil([&] { return drawnSince(beforeMotion) > 0; }, hangGuard)) << "an input draws a frame";
    EXPECT_LE(framesOverStillPasses(20), 1u) << "and the screen is still again after it";

    // A tree rebuilt by the screen itself, as a list is once a scan ends: no input, a new picture.
    screen.setWidget(new Label("Nothing to set", IGuiPainter::opaqueWhite));
    const Mark beforeChange = mark();
    ASSERT_TRUE(user.passUntil([&] { return drawnSince(beforeChange) > 0; }, hangGuard))
        << "a changed picture draws a frame";
    EXPECT_LE(framesOverStillPasses(20), 1u);
    EXPECT_TRUE(user.findText("Nothing to set"));

    // A screenshot asked for at a still screen takes one frame and is written without another.
    const Mark beforeShot = mark();
    frames->requestScreenshot();
    EXPECT_TRUE(user.passUntil(
        [] { return std::filesystem::exists("screenshots") && !std::filesystem::is_empty("screenshots"); }, hangGuard));
    EXPECT_EQ(drawnSince(beforeShot), 1u) << "the shot's frame alone was drawn";
}

} // namespace quarrytide
