// The signal scheduler against a plain model that keeps the lists alone and scans them for every
// duplicate test and cancel.

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "world/SignalScheduler.h"

namespace quarrytide {

namespace {
using ScheduledSignal = SignalScheduler::ScheduledSignal;
using SignalMap = SignalScheduler::SignalMap;

// A reference that can be checked by eye: it has no index beside the lists, so whatever the
// scheduler answers through a quicker route must come out the same here.
struct ModelScheduler {
    SignalMap signals;

    // The position alone decides what counts as a duplicate: a second entry for (1, 0, 0) at one
    // tick is dropped even when its signal differs. A list made here never stays empty, since the
    // first entry always passes.
    void schedule(uint64_t tick, const ScheduledSignal& entry)
    {
        std::vector<ScheduledSignal>& list = signals[tick];
        if (std::none_of(list.begin(), list.end(), [&](const ScheduledSignal& e) { return e.pos == entry.pos; }))
            list.push_back(entry);
    }

    // Goes through the lists of all ticks and leaves emptied ones in the map, because the
    // comparison with getSignals() would notice a missing key.
    void cancel(glm::ivec3 pos)
    {
        for (auto& [tick, list] : signals)
            std::erase_if(list, [&](const ScheduledSignal& e) { return e.pos == pos; });
    }
};
} // namespace

TEST(SignalScheduler, DuplicatesPerTickAreRefusedAndCancelsKeepTheOrder)
{
    SignalScheduler scheduler;
    EXPECT_TRUE(scheduler.schedule(5, { { 1, 0, 0 }, 10 }));
    // Signal 11 is lost and 10 stays: the first entry for a position wins within a tick.
    EXPECT_FALSE(scheduler.schedule(5, { { 1, 0, 0 }, 11 }));
    EXPECT_TRUE(scheduler.schedule(6, { { 1, 0, 0 }, 12 }));
    EXPECT_TRUE(scheduler.schedule(5, { { 2, 0, 0 }, 20 }));
    EXPECT_TRUE(scheduler.schedule(5, { { 3, 0, 0 }, 30 }));
    scheduler.cancel({ 1, 0, 0 });
    // A list the cancel empties stays; a cancelled position may be scheduled again.
    EXPECT_EQ(scheduler.getSignals(), (SignalMap { { 5, { { { 2, 0, 0 }, 20 }, { { 3, 0, 0 }, 30 } } }, { 6, {} } }));
    EXPECT_TRUE(scheduler.schedule(5, { { 1, 0, 0 }, 13 }));
    EXPECT_EQ(scheduler.getSignals().at(5).back(), (ScheduledSignal { { 1, 0, 0 }, 13 }));

    // Loaded lists are indexed too, duplicates within a list included.
    scheduler.assign({ { 7, { { { 4, 0, 0 }, 1 }, { { 5, 0, 0 }, 2 }, { { 4, 0, 0 }, 3 } } } });
    EXPECT_FALSE(scheduler.schedule(7, { { 5, 0, 0 }, 9 }));
    // Both entries of (4, 0, 0), signals 1 and 3, must go, so the index may not stop after the
    // first match.
    scheduler.cancel({ 4, 0, 0 });
    EXPECT_EQ(scheduler.getSignals(), (SignalMap { { 7, { { { 5, 0, 0 }, 2 } } } }));
}

TEST(SignalScheduler, DispatchDeliversInOrderCarriesRefusedSignalsAndHonoursCancels)
{
    SignalScheduler scheduler;
    for (int x = 0; x < 4; ++x)
        scheduler.schedule(1, { { x, 0, 0 }, static_cast<uint32_t>(x) });
    std::vector<uint32_t> delivered;
    scheduler.dispatch(1, [&](const ScheduledSignal& entry) {
        delivered.push_back(entry.signal);
        if (entry.signal == 0) {
            // Its own entry has been delivered already; the third one's goes.
            scheduler.cancel({ 0, 0, 0 });
            scheduler.cancel({ 2, 0, 0 });
            scheduler.schedule(1 + 1, { { 0, 0, 0 }, 7 });
        }
        // Returning false refuses signal 3, which moves it to tick 2.
        return entry.signal != 3;
    });
    EXPECT_EQ(delivered, (std::vector<uint32_t> { 0, 1, 3 }));
    // The refused signal follows the one scheduled during the dispatch, without the duplicate test.
    EXPECT_EQ(scheduler.getSignals(), (SignalMap { { 2, { { { 0, 0, 0 }, 7 }, { { 3, 0, 0 }, 3 } } } }));
    // Skipping the duplicate test does not mean skipping the index: the carried entry still blocks
    // a new one for its position.
    EXPECT_FALSE(scheduler.schedule(2, { { 3, 0, 0 }, 8 }));
}

TEST(SignalScheduler, RandomSchedulesCancelsAndDispatchesMatchTheModel)
{
    std::mt19937 random(4242);
    SignalScheduler scheduler;
    ModelScheduler model;
    // Only 12 * 2 = 24 positions, so duplicates and cancels find a match often.
    const auto randomPos
        = [&] { return glm::ivec3(static_cast<int>(random() % 12), 0, static_cast<int>(random() % 2)); };
    uint64_t now = 0;
    for (int step = 0; step < 20000; ++step) {
        const unsigned choice = random() % 10;
        if (choice < 6) {
            const ScheduledSignal entry { randomPos(), static_cast<uint32_t>(step) };
            // One to four ticks ahead, so nothing is put into a tick that was already dispatched.
            const uint64_t tick = now + 1 + random() % 4;
            model.schedule(tick, entry);
            scheduler.schedule(tick, entry);
        } else if (choice < 9) {
            const glm::ivec3 pos = randomPos();
            model.cancel(pos);
            scheduler.cancel(pos);
        } else {
            ++now;
            // Handlers cancel other positions and refuse some signals, in both schedulers alike.
            std::vector<ScheduledSignal> expected;
            if (const auto list = model.signals.find(now); list != model.signals.end()) {
                // The list leaves the map before delivery, so model.cancel does not reach it and
                // the entries still waiting are cancelled separately below.
                std::vector<ScheduledSignal> current = std::move(list->second);
                model.signals.erase(list);
                for (size_t i = 0; i < current.size(); ++i) {
                    const ScheduledSignal entry = current[i];
                    expected.push_back(entry);
                    if (entry.signal % 5 == 0) {
                        // Pairs neighbours, 4 with 5 and 5 with 4, so an entry never cancels its
                        // own position.
                        const glm::ivec3 other(entry.pos.x ^ 1, 0, entry.pos.z);
                        // Entries up to index i have been delivered; removing one would shift the
                        // rest and make the loop skip an entry.
                        std::erase_if(current, [&, at = size_t(0)](const ScheduledSignal& e) mutable {
                            return at++ > i && e.pos == other;
                        });
                        model.cancel(other);
                    }
                    // Pushed without a duplicate test, as the dispatch does. A later entry of the
                    // same dispatch may still cancel it, since model.cancel also reaches the list
                    // of now + 1.
                    if (entry.signal % 3 == 0)
                        model.signals[now + 1].push_back(entry);
                }
            }
            std::vector<ScheduledSignal> delivered;
            scheduler.dispatch(now, [&](const ScheduledSignal& entry) {
                delivered.push_back(entry);
                if (entry.signal % 5 == 0)
                    scheduler.cancel({ entry.pos.x ^ 1, 0, entry.pos.z });
                return entry.signal % 3 != 0;
            });
            ASSERT_EQ(delivered, expected) << "step " << step;
        }
        // Deliveries are compared at each dispatch, the whole map, emptied lists included, only at
        // steps 0, 7, 14 and so on.
        if (step % 7 == 0) {
            ASSERT_EQ(scheduler.getSignals(), model.signals) << "step " << step;
        }
    }
}

} // namespace quarrytide
