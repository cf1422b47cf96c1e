/*
 * Exercises a queue of callables that one thread fills and another runs against a target object
 * passed in at each call. The single-threaded tests pin the order, one command per call, and what
 * stopping or destroying the queue does. The threaded ones run the consumer's loop: drain until
 * processNextCommand returns false, then block in waitForCommands. Their latches bound the
 * waiting, so a lost wake-up shows as a failed expectation and not as a hung run.
 */
#include "foundation/CommandQueue.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TimedLatch.h"

namespace quarrytide {

namespace {
using Trace = std::vector<int>;

// Calls processNextCommand until it returns false; the trace after each call that ran one.
std::vector<Trace> processStepByStep(CommandQueue<Trace>& queue)
{
    std::vector<Trace> steps;
    Trace trace;
    while (queue.processNextCommand(trace))
        steps.push_back(trace);
    return steps;
}
} // namespace

TEST(CommandQueue, RunsCommandsOneAtATimeInOrder)
{
    CommandQueue<Trace> queue;
    EXPECT_TRUE(processStepByStep(queue).empty());

    for (int i = 1; i <= 3; ++i)
        queue.add([i](Trace& target) { target.push_back(i); });
    EXPECT_EQ(processStepByStep(queue), (std::vector<Trace> { { 1 }, { 1, 2 }, { 1, 2, 3 } }));
}

TEST(CommandQueue, CommandPostedToItsOwnQueueRunsOnTheNextCall)
{
    CommandQueue<Trace> queue;
    queue.add([&queue](Trace& target) {
        target.push_back(1);
        // Added while the first command runs, this one lands behind the second, which is already
        // queued, so 3 comes last.
        queue.add([](Trace& later) { later.push_back(3); });
    });
    queue.add([](Trace& target) { target.push_back(2); });
    EXPECT_EQ(processStepByStep(queue), (std::vector<Trace> { { 1 }, { 1, 2 }, { 1, 2, 3 } }));
}

TEST(CommandQueue, DestroyingTheQueueDropsCommandsUnrun)
{
    const auto captured = std::make_shared<int>(0);
    {
        CommandQueue<int> queue;
        queue.add([captured](int&) { ++*captured; });
        queue.add([captured](int&) { ++*captured; });
        // One reference is the test's own and two belong to the queued lambdas. The count falling
        // back to 1 later shows that the queue destroyed both, and the value 0 that neither ran.
        EXPECT_EQ(captured.use_count(), 3);
    }
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(*captured, 0);
}

TEST(CommandQueue, WaitForCommandsReturnsAtOnceWithACommandOrWhenStopped)
{
    CommandQueue<int> queue;
    EXPECT_TRUE(queue.running());
    queue.add([](int&) {});
    queue.waitForCommands();
    int placeholder = 0;
    EXPECT_TRUE(queue.processNextCommand(placeholder));

    queue.stop();
    EXPECT_FALSE(queue.running());
    queue.waitForCommands();
    // The second wait shows that a stop is lasting: the first wait does not use it up.
    queue.waitForCommands();
}

// The send-thread loop: drain, wait, and end once the queue is stopped.
TEST(CommandQueue, SendThreadRunsPostedCommandsAndEndsWhenStopped)
{
    // Owned jointly by the test and the thread, so a thread that gets stuck and is detached still
    // has valid state after the test returns.
    struct Shared {
        CommandQueue<int> queue;
        std::atomic<int> ran = 0;
        TimedLatch firstRan;
        TimedLatch ended;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread sender([shared] {
        int placeholder = 0;
        for (;;) {
            while (shared->queue.processNextCommand(placeholder)) { }
            shared->queue.waitForCommands();
            // Checked after the wait, because a stop also ends the wait without there being a
            // command to run.
            if (!shared->queue.running())
                break;
        }
        shared->ended.countDown();
    });

    shared->queue.add([shared](int&) {
        ++shared->ran;
        shared->firstRan.countDown();
    });
    EXPECT_TRUE(shared->firstRan.wait());
    shared->queue.stop();
    const bool ended = shared->ended.wait();
    EXPECT_TRUE(ended);
    EXPECT_EQ(shared->ran, 1);
    // Joining a thread that never reached its end would block the whole test run, so a stuck one
    // is detached instead.
    if (ended)
        sender.join();
    else
        sender.detach();
}

// A burst queued without waking reaches a waiting thread at the one wake that follows it, whole
// and in order.
TEST(CommandQueue, ABurstAddedWithoutWakingRunsAfterOneWake)
{
    struct Shared {
        CommandQueue<Trace> queue;
        TimedLatch burstRan;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread owner([shared] {
        Trace trace;
        for (;;) {
            while (shared->queue.processNextCommand(trace)) { }
            // Must come before the wait: the burst gets a single wake, and once its commands have
            // been run nothing else would end another wait. The thread may also find some of them
            // before that wake, so the size is tested and not the number of rounds.
            if (trace.size() >= 3)
                break;
            shared->queue.waitForCommands();
        }
        EXPECT_EQ(trace, (Trace { 1, 2, 3 }));
        shared->burstRan.countDown();
    });
    for (int i = 1; i <= 3; ++i)
        shared->queue.addWithoutWaking([i](Trace& target) { target.push_back(i); });
    shared->queue.wake();
    const bool ran = shared->burstRan.wait();
    EXPECT_TRUE(ran);
    if (ran)
        owner.join();
    else
        owner.detach();
}

TEST(CommandQueue, ManyProducersKeepTheirOwnOrder)
{
    constexpr int numProducers = 4;
    constexpr int commandsEach = 2000;
    CommandQueue<std::vector<Trace>> queue;
    std::vector<std::thread> producers;
    for (int p = 0; p < numProducers; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < commandsEach; ++i)
                queue.add([p, i](std::vector<Trace>& traces) { traces[size_t(p)].push_back(i); });
        });
    }
    // Only this thread runs commands, so the traces need no lock even though the producers wrote
    // the lambdas that fill them.
    std::vector<Trace> traces(numProducers);
    int run = 0;
    // Counts up to 4 * 2000 = 8000 commands, since an empty queue may only mean that the producers
    // are behind.
    while (run < numProducers * commandsEach) {
        if (queue.processNextCommand(traces))
            ++run;
        else
            queue.waitForCommands();
    }
    for (std::thread& producer : producers)
        producer.join();
    // With the producers joined nothing more can arrive, so a command found here would be a
    // surplus one.
    EXPECT_FALSE(queue.processNextCommand(traces));
    for (const Trace& trace : traces) {
        ASSERT_EQ(trace.size(), size_t(commandsEach));
        for (int i = 0; i < commandsEach; ++i)
            ASSERT_EQ(trace[size_t(i)], i);
    }
}

TEST(CommandQueueDeathTest, RunningAnEmptyCommandEndsTheProcess)
{
    // The threadsafe style runs the test binary afresh for the child, where a plain fork would
    // carry on from a process that may have had threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandQueue<int> queue;
    // Adding the empty command is accepted; the process ends only when it is run.
    queue.add(nullptr);
    int placeholder = 0;
    // EXPECT_DEATH matches against standard error only, so the child first points standard output
    // there too.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            queue.processNextCommand(placeholder);
        },
        "an empty command");
}

} // namespace quarrytide
