// The ping view over real pings of scripted servers, read back through the recording painter, and
// the pictures it is made of.
#include "ui/PingView.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "net/ScriptedServer.h"
#include "render/CubemapAnimation.h"
#include "render/RecordingGuiPainter.h"
#include "support/ChildCrash.h"
#include "support/HangGuard.h"
#include "support/UiFixtures.h"
#include "ui/Pictures.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {

// The pictures sized as if loaded, and the pinging animation with one 12 x 6 frame, for the
// test's length.
struct PingViewTest : WidgetTestBase {
    // Kept by the fixture as well as by the animation, so a test can compare a drawn material with
    // frame.get().
    std::shared_ptr<Material> frame = std::make_shared<Material>();
    const std::vector<Material*> pictures { &Material::pingError, &Material::ping1, &Material::ping2, &Material::ping3,
        &Material::ping4 };

    void SetUp() override
    {
        WidgetTestBase::SetUp();
        frame->setSize(12, 6);
        // With a single frame the picture doesn't depend on the moment of drawing, so the pinging
        // view has one possible material.
        Animation::pinging.frames = { frame };
        for (Material* picture : pictures)
            picture->setSize(10, 8);
    }
    void TearDown() override
    {
        // The animation and the pictures are static and outlive the fixture; frames or sizes left
        // here would reach the next test.
        Animation::pinging.frames.clear();
        for (Material* picture : pictures)
            picture->setSize(0, 0);
        WidgetTestBase::TearDown();
    }

    // One frame of the view with the mouse at position: the materials drawn and the tool tip's
    // lines.
    static std::pair<std::vector<const Material*>, std::vector<ToolTip::Line>> drawn(
        PingView& view, glm::ivec2 position)
    {
        // The view is laid out at its own minimum size and told the mouse position before drawing,
        // as the tool tip depends on whether that position is inside.
        view.onResize(view.getMinSize());
        view.onMouseMoved(position);
        RecordingGuiPainter painter({ 100, 100 });
        view.draw(painter);
        std::vector<const Material*> materials;
        for (const auto& draw : painter.getDraws())
            materials.push_back(draw.material);
        // Stays empty when the painter received no tool tip, which is how a caller recognises that
        // none was shown.
        std::vector<ToolTip::Line> lines;
        if (painter.getToolTip())
            lines = painter.getToolTip()->getColoredLines();
        return { materials, lines };
    }
};

// Polls until the ping leaves Pending or hangGuard has passed. After a timeout it returns Pending,
// so the caller's ASSERT_EQ fails instead of the test hanging.
Pinger::State settled(const Pinger& pinger)
{
    const auto limit = std::chrono::steady_clock::now() + hangGuard;
    while (pinger.getState() == Pinger::State::Pending && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    return pinger.getState();
}

} // namespace

TEST_F(PingViewTest, TheSignalHasFewerBarsAsThePingGrows)
{
    struct Case {
        uint32_t timeMs;
        const Material* bars;
    };
    // The times stand on both sides of each change: 1 and 2 ms, 4 and 5 ms, 9 and 10 ms. So 4 ms
    // still gives ping3 while 5 ms gives ping2.
    const Case cases[] = {
        { 0, &Material::ping4 },
        { 1, &Material::ping4 },
        { 2, &Material::ping3 },
        { 4, &Material::ping3 },
        { 5, &Material::ping2 },
        { 9, &Material::ping2 },
        { 10, &Material::ping1 },
        { 20000, &Material::ping1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(&PingView::signalFor(c.timeMs), c.bars) << c.timeMs;
        // makePicture hands over a raw pointer that the caller owns; the unique_ptr frees it at
        // the end of each round.
        const std::unique_ptr<Widget> picture(PingView::makePicture(Pinger::State::Answered, c.timeMs));
        // Has to stop the test on failure, because the static_cast below is valid just for an
        // IconLabel.
        ASSERT_NE(dynamic_cast<IconLabel*>(picture.get()), nullptr);
        EXPECT_EQ(&static_cast<IconLabel&>(*picture).getIcon(), c.bars) << c.timeMs;
    }
}

TEST_F(PingViewTest, ShowsTheAnimationWhilePingingAndTheBarsOnceAnswered)
{
    // Shared with the server's handler, which waits on it while the test goes on, hence atomic.
    // Declared before the server so that it is destroyed after it.
    std::atomic<bool> answer { false };
    // The handler reads the greeting but holds back its reply, which keeps the ping in Pending for
    // the first drawing. Up to answer = true the test uses EXPECT: an ASSERT returning early would
    // leave this loop waiting.
    test::ScriptedServer server([&](int socket) {
        test::readGreeting(socket);
        while (!answer)
            std::this_thread::sleep_for(1ms);
        test::writeReply(socket, 0);
        test::writeBytes(socket, std::vector<uint8_t>(mottoFieldSize, 'm'));
    });
    Pinger pinger(server.address(), hangGuard);
    PingView view(pinger);

    // The size of the animation's frame, not the 10 x 8 of the signal pictures.
    EXPECT_EQ(view.getMinSize(), glm::ivec2(12, 6));
    // Not const, since std::tie assigns the later drawings to the same two names.
    auto [materials, lines] = drawn(view, { 1, 1 });
    EXPECT_EQ(materials, std::vector<const Material*> { frame.get() });
    EXPECT_EQ(lines,
        (std::vector<ToolTip::Line> {
            { IGuiPainter::opaqueWhite, server.address() }, { Color::faded, "Pinging..." } }));

    answer = true;
    ASSERT_EQ(settled(pinger), Pinger::State::Answered);
    // The same view is drawn again without being rebuilt, so it has to notice the pinger's new
    // state by itself.
    std::tie(materials, lines) = drawn(view, { 0, 0 });
    // The measured time differs from run to run, so the expected bars and text are both derived
    // from the pinger's own value.
    EXPECT_EQ(materials, std::vector<const Material*> { &PingView::signalFor(pinger.getTimeMS()) });
    EXPECT_EQ(lines,
        (std::vector<ToolTip::Line> { { IGuiPainter::opaqueWhite, server.address() },
            { Color::faded, "Ping: " + std::to_string(pinger.getTimeMS()) + "ms" } }));

    // No tool tip with the mouse outside.
    std::tie(materials, lines) = drawn(view, { -1, 0 });
    EXPECT_TRUE(lines.empty());
}

TEST_F(PingViewTest, AFailedPingShowsTheErrorSignAndText)
{
    // A reply of 1 in place of 0, with no motto after it, makes the ping fail.
    test::ScriptedServer server([](int socket) {
        test::readGreeting(socket);
        test::writeReply(socket, 1);
    });
    Pinger pinger(server.address(), hangGuard);
    ASSERT_EQ(settled(pinger), Pinger::State::Failed);
    PingView view(pinger);
    const auto [materials, lines] = drawn(view, { 0, 0 });
    EXPECT_EQ(materials, std::vector<const Material*> { &Material::pingError });
    EXPECT_EQ(lines,
        (std::vector<ToolTip::Line> {
            { IGuiPainter::opaqueWhite, server.address() }, { Color::error, "Invalid server greeting." } }));
}

TEST_F(PingViewTest, AStateBeyondTheThreeStopsTheProgram)
{
    // The value 3 lies past the three states. The call is expected to abort, which would end the
    // whole test program, so it runs in a child process.
    const ChildCrash result = runInChildExpectingCrash([] { delete PingView::makePicture(Pinger::State(3), 0); });
    EXPECT_TRUE(result.aborted);
    // The message tells this abort from one with another cause.
    EXPECT_NE(result.log.find("Unexpected pinger state."), std::string::npos);
}

} // namespace quarrytide
