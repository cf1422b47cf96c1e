// The rules of the frame loop that need no GPU: when a frame slot is ready, busy or frozen, what an
// image acquisition result means, and the window icon's checks, which run before any window.
#include <gtest/gtest.h>

#include <vulkan/vulkan.h>

#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/ChildCrash.h"
#include "support/TestAssets.h"

namespace quarrytide {

TEST(FrameSlot, StateFollowsTheFenceThePresentationAndTheTimeSinceSubmission)
{
    constexpr FreezeLimit applies = FreezeLimit::Applies;
    constexpr FreezeLimit waived = FreezeLimit::Waived;
    const struct {
        bool signalled;
        bool presentationPending;
        uint32_t now;
        uint32_t submitted;
        FreezeLimit limit;
        FrameSlotState expected;
    } cases[] = {
        { true, false, 50'000, 0, applies, FrameSlotState::Ready }, // a passed fence is ready however old
        { true, true, 50'000, 0, applies, FrameSlotState::Busy }, // the present thread still waits on it
        { false, false, 1'000, 1'000, applies, FrameSlotState::Busy },
        { false, false, 11'000, 1'000, applies, FrameSlotState::Busy }, // exactly 10,000 ms: still waiting
        { false, false, 11'001, 1'000, applies, FrameSlotState::Frozen },
        { false, true, 11'001, 1'000, applies, FrameSlotState::Frozen }, // a pending presentation changes nothing
        { false, false, 5, 0xFFFF'FFF0u, applies, FrameSlotState::Busy }, // the tick counter wrapped
        { false, false, 10'100, 0xFFFF'FFF0u, applies, FrameSlotState::Frozen },
        // A software device drawing a frame for minutes (its shaders compiled at first draw) has
        // not stopped.
        { false, true, 600'000, 1'000, waived, FrameSlotState::Busy },
        { true, false, 600'000, 1'000, waived, FrameSlotState::Ready },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.signalled << " " << testCase.presentationPending << " "
                                        << testCase.now << " " << testCase.submitted);
        EXPECT_EQ(FrameLoop::slotState(testCase.signalled, testCase.presentationPending, testCase.now,
                      testCase.submitted, testCase.limit),
            testCase.expected);
    }
}

TEST(FrameSlot, OnlyAnOutOfDateOrLostSurfaceRebuildsTheSwapchain)
{
    const std::pair<VkResult, AcquireOutcome> cases[] = {
        { VK_SUCCESS, AcquireOutcome::Draw },
        { VK_SUBOPTIMAL_KHR, AcquireOutcome::Draw },
        { VK_NOT_READY, AcquireOutcome::Skip },
        { VK_TIMEOUT, AcquireOutcome::Skip },
        { VK_ERROR_OUT_OF_DATE_KHR, AcquireOutcome::Rebuild },
        { VK_ERROR_SURFACE_LOST_KHR, AcquireOutcome::Rebuild },
    };
    for (const auto& [result, outcome] : cases) {
        SCOPED_TRACE(result);
        EXPECT_EQ(FrameLoop::acquireOutcome(result), outcome);
    }
}

TEST(WindowIcon, AMissingOrWronglySizedIconStopsWithItsPath)
{
    const TestAssets assets;
    const std::string path = (assets.path() / "logo.png").string();
    writeSolidImage(assets.path() / "logo.png", { 32, 64 }, 0xFF0000FF);
    ChildCrash result = runInChildExpectingCrash([] { GraphicsContext::create(); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] The window icon `" + path + "` is 32 x 64 pixels; it must be 64 x 64!"),
        std::string::npos)
        << result.log;

    std::filesystem::remove(path);
    result = runInChildExpectingCrash([] { GraphicsContext::create(); });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("[CRASH] Failed to load the window icon `" + path + "`!"), std::string::npos)
        << result.log;
}

} // namespace quarrytide
