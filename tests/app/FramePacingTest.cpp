/*
 * Checks the choice between drawing a frame and waiting as a plain table, with no window, clock or
 * running loop. Each row builds the facts of one pass by hand, hands them to the static chooser
 * and compares its answer, so the timings are exact and the rows do not depend on each other.
 */
#include "app/ClientMainLoop.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarrytide {

using namespace std::chrono_literals;

TEST(FramePacing, AScreenIsDrawnWhenItsKindAndWhatChangedAskForAFrame)
{
    using Facts = ClientMainLoop::FrameFacts;
    // One second over 60 is cut to whole nanoseconds, 16666666, so the waits below can be compared
    // for equality.
    const auto refresh = ClientMainLoop::refreshPeriodOf(60);
    // A frame 5 ms after the last one is too soon for a 60 Hz display; one 20 ms after is not.
    ASSERT_EQ(refresh, std::chrono::nanoseconds(16666666));
    // The arguments are positional, with three bools in a row: owed is an input still to be shown,
    // changed a new picture, waits a presentation that blocks. The refresh period is the same in
    // each row.
    const auto facts = [refresh](Redraw redraw, bool owed, bool changed, bool waits, std::chrono::nanoseconds since) {
        Facts facts;
        facts.redraw = redraw;
        facts.owed = owed;
        facts.pictureChanged = changed;
        facts.presentingWaits = waits;
        facts.sinceLastFrame = since;
        facts.refreshPeriod = refresh;
        return facts;
    };
    struct Case {
        std::string name;
        Facts facts;
        bool draw;
        std::chrono::nanoseconds wait;
    };
    // A wait is what remains of the period that applies: 5 ms after the last frame, refresh - 5ms
    // leaves 11666666 ns. A still menu 10 ms short of its redraw period waits those 10 ms instead
    // of stillWait, so the redraw is not late.
    const std::vector<Case> cases {
        { "a world draws at every pass, however soon", facts(Redraw::EveryFrame, false, false, false, 1ms), true, 0ns },
        { "a still menu draws nothing and waits", facts(Redraw::OnChange, false, false, false, 20ms), false,
            ClientMainLoop::stillWait },
        { "a still menu where presenting waits draws nothing either", facts(Redraw::OnChange, false, false, true, 1ms),
            false, ClientMainLoop::stillWait },
        { "a still menu waits no longer than its next redraw",
            facts(Redraw::OnChange, false, false, false, ClientMainLoop::stillRedrawPeriod - 10ms), false, 10ms },
        { "a still menu is drawn again after the redraw period",
            facts(Redraw::OnChange, false, false, false, ClientMainLoop::stillRedrawPeriod), true, 0ns },
        { "a menu that changed draws", facts(Redraw::OnChange, false, true, false, 20ms), true, 0ns },
        { "a menu that an input reached draws", facts(Redraw::OnChange, true, false, false, 20ms), true, 0ns },
        { "a menu that changed too soon waits out the refresh", facts(Redraw::OnChange, false, true, false, 5ms), false,
            refresh - 5ms },
        { "an input too soon waits out the refresh", facts(Redraw::OnChange, true, false, false, 5ms), false,
            refresh - 5ms },
        { "presenting that waits paces the frames itself", facts(Redraw::OnChange, true, true, true, 1ms), true, 0ns },
        { "a loading screen draws at the refresh", facts(Redraw::AtRefresh, false, false, false, 20ms), true, 0ns },
        { "a loading screen waits out the refresh", facts(Redraw::AtRefresh, false, false, false, 5ms), false,
            refresh - 5ms },
        { "a loading screen where presenting waits", facts(Redraw::AtRefresh, false, false, true, 1ms), true, 0ns },
    };
    for (const Case& test : cases) {
        const ClientMainLoop::FrameChoice choice = ClientMainLoop::chooseFrame(test.facts);
        EXPECT_EQ(choice.draw, test.draw) << test.name;
        // The wait is compared only where no frame is drawn; the 0ns in the drawing rows is a
        // filler.
        if (!test.draw) {
            EXPECT_EQ(choice.wait, test.wait) << test.name;
        }
    }
}

} // namespace quarrytide
