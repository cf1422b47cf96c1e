/*
 * Exercises a pool of worker threads: which worker gets a task, the order in which a worker runs
 * its queue, barriers, parallel loops, start and stop. To make the order predictable, a test can
 * block the workers with held tasks, queue work behind them and then release them. Tasks write
 * their results into locals of the test, which reads them once a latch has opened or a barrier has
 * passed. Those locals must outlive the tasks, so a test drains the pool or waits for its last
 * task before it returns. The process-wide pool is tested in child processes, which report through
 * exit codes and log text.
 */
#include "foundation/Async.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Format.h"
#include "foundation/ThreadScheduling.h"
#include "support/AddressSpace.h"
#include "support/CaptureStdout.h"
#include "support/ProcessThreads.h"
#include "support/TimedLatch.h"

namespace quarrytide {

namespace {
using ThreadIds = std::vector<std::thread::id>;

// Occupies every worker of a pool with one task until release(): n tasks in a row reach each of
// the n workers once. On a fresh pool task k runs on worker k, so threadIds()[k] is worker k's
// thread. The tasks share their state, so they may outlive this object.
class HeldWorkers {
public:
    explicit HeldWorkers(AsyncPool& pool, PriorityClass priorityClass = PriorityClass::Fifo)
        : state(std::make_shared<State>(pool.getNumWorkers()))
    {
        for (int k = 0; k < pool.getNumWorkers(); ++k) {
            pool.dispatchTask(
                [state = state, k] {
                    // Each task writes its own slot, so the vector needs no lock. The write comes
                    // before the countDown, so whoever has seen allHeld() return true may read the
                    // ids.
                    state->ids[size_t(k)] = std::this_thread::get_id();
                    state->holding.countDown();
                    state->release.wait();
                    // Counted after the wait, so finished() stays 0 while the workers are held and
                    // reaches the number of workers once they have been let go.
                    ++state->finished;
                },
                0.5f, priorityClass);
        }
    }
    // Lets the workers go even when a failed ASSERT leaves the test early. After an explicit
    // release() this counts the latch down a second time, so the latch has to accept a countDown
    // when it is already open.
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // True once every worker runs its task.
    bool allHeld() { return state->holding.wait(); }
    void release() { state->release.countDown(); }
    int finished() const { return state->finished; }
    // Refers into the shared state, so a caller that keeps the ids beyond this object must copy
    // them, as startWorkerThreads does by returning a value.
    const ThreadIds& threadIds() const { return state->ids; }

private:
    struct State {
        explicit State(int count)
            : ids(static_cast<size_t>(count))
            , holding(count)
        {
        }
        ThreadIds ids;
        TimedLatch holding;
        TimedLatch release;
        std::atomic<int> finished = 0;
    };
    std::shared_ptr<State> state;
};

// The thread of each worker of a pool on which nothing has been dispatched yet.
ThreadIds startWorkerThreads(AsyncPool& pool)
{
    // One task for each worker moves the rotation on by a full turn, so the next task dispatched
    // goes to worker 0 again and callers can go on counting from there.
    HeldWorkers held(pool);
    EXPECT_TRUE(held.allHeld());
    return held.threadIds();
}

// Blocks the caller until an all-tasks barrier has passed. After a true result, plain variables
// written by the pool's tasks can be read without a lock. A task of the same pool must not call
// this, since the barrier would be waiting for that very task.
bool waitForAllTasks(AsyncPool& pool)
{
    TimedLatch passed;
    pool.afterAsyncBarrier(AsyncBarrier::AllTasks, [&passed] { passed.countDown(); });
    return passed.wait();
}

// One step queued on a held worker: a task of a class and priority, or a barrier.
struct Step {
    std::string name;
    PriorityClass priorityClass = PriorityClass::Fifo;
    float priority = 0;
    // When set, the step becomes a barrier, and its class and priority are ignored.
    std::optional<AsyncBarrier> barrier {};
    // When the task runs, it dispatches a FIFO task of this name to its own pool.
    std::string dispatchesFifo {};
};

Step fifo(std::string name) { return { std::move(name), PriorityClass::Fifo }; }
Step high(std::string name, float priority) { return { std::move(name), PriorityClass::High, priority }; }
Step low(std::string name, float priority) { return { std::move(name), PriorityClass::Low, priority }; }
Step barrier(std::string name, AsyncBarrier kind) { return { std::move(name), PriorityClass::Fifo, 0, kind }; }
Step highDispatchingFifo(std::string name, std::string fifoName)
{
    // The values are matched to the fields of Step by position, so a field added or moved there
    // must be followed here.
    return { std::move(name), PriorityClass::High, 0, std::nullopt, std::move(fifoName) };
}

// Queues the steps on a fresh one-worker pool while its worker runs a first task of
// heldClass, then lets it go and returns the names in the order the worker ran them.
std::vector<std::string> runOnHeldWorker(PriorityClass heldClass, const std::vector<Step>& steps)
{
    // With a single worker the tasks run one after another, so the recorded names form one
    // definite order.
    AsyncPool& pool = AsyncPool::start(1);
    HeldWorkers held(pool, heldClass);
    // The steps may be queued only once the first task is running. Otherwise the worker could
    // choose a step before it, and the class of the held task would no longer be the pick that
    // precedes the steps.
    EXPECT_TRUE(held.allHeld());

    std::mutex mutex;
    std::vector<std::string> order;
    // Makes a task that appends the given name. The name is copied into the task, while the mutex
    // and the vector are shared by reference and so must live until the last task has run.
    const auto recorder = [&mutex, &order](std::string name) {
        return [&mutex, &order, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    for (const Step& step : steps) {
        AsyncTask record = recorder(step.name);
        if (!step.dispatchesFifo.empty()) {
            // The new closure takes a copy of the plain recording task before it replaces it in
            // the same variable. The name is recorded first, then the FIFO task is queued from the
            // worker itself, while this step still counts as running.
            record = [&pool, record, dispatched = recorder(step.dispatchesFifo)] {
                record();
                pool.dispatchTask(dispatched, 0, PriorityClass::Fifo);
            };
        }
        if (step.barrier)
            pool.afterAsyncBarrier(*step.barrier, record);
        else
            pool.dispatchTask(record, step.priority, step.priorityClass);
    }
    held.release();
    // An all-tasks barrier also waits for tasks dispatched after it. That covers the FIFO task
    // which a step dispatches while running, possibly later than this barrier was set.
    EXPECT_TRUE(waitForAllTasks(pool));
    std::lock_guard lock(mutex);
    return order;
}

// One queue and the order expected from it. The class of the held task is part of the case because
// it is the pick that comes before the first step, and that pick affects when a waiting FIFO task
// gets its turn.
struct OrderCase {
    const char* what;
    PriorityClass heldClass;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};
} // namespace

TEST(AsyncPool, WorkerPicksTasksInItsOrder)
{
    // FIFO tasks get one turn after four bucket picks. Held by a FIFO task, the worker runs h0 to
    // h3, then f0, then l0 to l3, then f1. Held by a High task with no FIFO task waiting, that
    // pick already counts as one of the four, so h0 to h2 run before f0. Picks do not add up
    // beyond one while no FIFO task waits: when h2 dispatches f0, the three tasks h3 to h5 still
    // go first.
    const std::vector<OrderCase> cases = {
        { "buckets of 32 x priority, each first-in-first-out, High before Low", PriorityClass::Fifo,
            { high("28", 0.9f), low("low0", 0), high("16a", 0.5f), high("0a", 0), high("31a", 1), high("31b", 0.97f),
                high("16b", 0.53f), high("15", 0.49f), high("17", 0.54f), high("0b", -0.5f), high("31c", 31.0f / 32),
                high("0c", NAN), low("low31", 2) },
            { "0a", "0b", "0c", "15", "16a", "16b", "17", "28", "31a", "31b", "31c", "low0", "low31" } },
        { "FIFO tasks alone run in arrival order", PriorityClass::Fifo,
            { fifo("f0"), fifo("f1"), fifo("f2"), fifo("f3") }, { "f0", "f1", "f2", "f3" } },
        { "after a FIFO pick, four bucket tasks then one FIFO task", PriorityClass::Fifo,
            { fifo("f0"), fifo("f1"), fifo("f2"), fifo("f3"), high("h0", 0), high("h1", 0), high("h2", 0),
                high("h3", 0), low("l0", 0), low("l1", 0), low("l2", 0), low("l3", 0), low("l4", 0), low("l5", 0),
                low("l6", 0), low("l7", 0) },
            { "h0", "h1", "h2", "h3", "f0", "l0", "l1", "l2", "l3", "f1", "l4", "l5", "l6", "l7", "f2", "f3" } },
        { "after a bucket pick with no FIFO task waiting, three bucket tasks first", PriorityClass::High,
            { fifo("f0"), high("h0", 0), high("h1", 0), high("h2", 0), high("h3", 0), high("h4", 0) },
            { "h0", "h1", "h2", "f0", "h3", "h4" } },
        { "bucket picks while no FIFO task waits do not add up", PriorityClass::High,
            { high("h0", 0), high("h1", 0), highDispatchingFifo("h2", "f0"), high("h3", 0), high("h4", 0),
                high("h5", 0), high("h6", 0) },
            { "h0", "h1", "h2", "h3", "h4", "h5", "f0", "h6" } },
        { "a current-tasks barrier passes right after the running task", PriorityClass::Fifo,
            { fifo("f0"), high("h0", 0), barrier("barrier", AsyncBarrier::CurrentTasks), fifo("f1") },
            { "barrier", "h0", "f0", "f1" } },
        { "an all-tasks barrier waits for tasks dispatched after it", PriorityClass::Fifo,
            { fifo("f0"), barrier("barrier", AsyncBarrier::AllTasks), low("l0", 0.5f), fifo("f1") },
            { "l0", "f0", "f1", "barrier" } },
    };
    // Each case gets a pool of its own, because the choice between bucket and FIFO tasks depends
    // on the picks made before it.
    for (const OrderCase& test : cases)
        EXPECT_EQ(runOnHeldWorker(test.heldClass, test.steps), test.expected) << test.what;
}

// The position in the rotation alone decides the worker; the priority class has no part in it.
TEST(AsyncPool, TasksGoToWorkersInStrictRotation)
{
    for (const int numWorkers : { 1, 4 }) {
        AsyncPool& pool = AsyncPool::start(numWorkers);
        const ThreadIds workerIds = startWorkerThreads(pool);
        // The rotation check below means something only if the ids belong to different threads,
        // none of them the caller.
        for (const std::thread::id& id : workerIds) {
            EXPECT_NE(id, std::this_thread::get_id());
            EXPECT_EQ(std::count(workerIds.begin(), workerIds.end(), id), 1);
        }

        // Three full turns and one task more: with 4 workers that is 13 tasks, and task 12 comes
        // back to worker 0.
        const int count = 3 * numWorkers + 1;
        ThreadIds ids(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Cycles through the three classes. With 4 workers, worker 0 gets tasks 0, 4, 8 and
            // 12, which have classes 0, 1, 2 and 0, so each worker sees all of them.
            const auto priorityClass = PriorityClass(k % 3);
            pool.dispatchTask([&ids, k] { ids[size_t(k)] = std::this_thread::get_id(); }, 0.5f, priorityClass);
        }
        ASSERT_TRUE(waitForAllTasks(pool));
        // Task k is matched with k % numWorkers because startWorkerThreads left the rotation at
        // the start of a turn.
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(ids[size_t(k)], workerIds[size_t(k % numWorkers)]) << "task " << k << " of " << numWorkers;
    }
}

// The OS holds each worker's name and nice value: a pool started below its starter runs every
// worker backgroundNiceSteps above the starting thread's nice value (at most 19), from its first
// task on; one started at the starter's priority runs at its nice value.
TEST(AsyncPool, WorkersRunAtThePriorityTheirPoolWasStartedWith)
{
    const pid_t process = getpid();
    // On Linux each thread has its own nice value, so it is read for the calling thread and not
    // for the process as a whole.
    const std::optional<int> starterNice = test::threadNice(process, gettid());
    ASSERT_TRUE(starterNice);
    // The expected values are relative to the starter, so the test also holds when it is itself
    // run at a raised nice value. A starter already at 19 expects 19 in both cases.
    const struct {
        WorkerPriority priority;
        int expectedNice;
    } cases[] = {
        { WorkerPriority::SameAsStarter, *starterNice },
        { WorkerPriority::BelowStarter, std::min(*starterNice + backgroundNiceSteps, 19) },
    };
    for (const auto& entry : cases) {
        constexpr int workers = 3;
        AsyncPool& pool = AsyncPool::start(workers, 0, entry.priority);
        // On a fresh pool task k runs on worker k, before anything else it runs.
        std::vector<pid_t> threads(workers);
        // Read inside the first task as well as from outside later. A worker that lowered its
        // priority only after it had begun to take tasks would show up here.
        std::vector<std::optional<int>> niceInTask(workers);
        for (int k = 0; k < workers; ++k)
            pool.dispatchTask(
                [&threads, &niceInTask, process, k] {
                    threads[size_t(k)] = gettid();
                    niceInTask[size_t(k)] = test::threadNice(process, gettid());
                },
                0, PriorityClass::Fifo);
        ASSERT_TRUE(waitForAllTasks(pool));
        // Taken while the pool is still running, since an ended thread would no longer be listed.
        // Workers are matched by thread id, and their names count from 1: worker 0 is called
        // worker-1.
        const std::vector<test::ProcessThread> listed = test::threadsOf(process);
        for (int k = 0; k < workers; ++k) {
            SCOPED_TRACE(formatString("worker $+ started $+", k + 1,
                entry.priority == WorkerPriority::BelowStarter ? "below its starter" : "at its starter's priority"));
            EXPECT_EQ(niceInTask[size_t(k)], entry.expectedNice) << "while its first task ran";
            const auto found = std::find_if(listed.begin(), listed.end(),
                [&](const test::ProcessThread& thread) { return thread.id == threads[size_t(k)]; });
            // Has to stop the test here, because found is dereferenced next.
            ASSERT_NE(found, listed.end());
            EXPECT_EQ(found->name, formatString("worker-$+", k + 1));
            EXPECT_EQ(found->nice, entry.expectedNice);
        }
        EXPECT_EQ(test::threadNice(process, gettid()), *starterNice) << "the starter keeps its own";
    }
}

// Task numbers are unsigned 32-bit values that wrap to 0. From 0x80000000 on, a signed remainder
// could be negative: -2147483648 % 3 is -2, whereas the unsigned 2147483648 % 3 is the valid index
// 2.
TEST(AsyncPool, RotationStaysInRangeAcrossTheCounterWrap)
{
    EXPECT_EQ(AsyncPool::workerIndexOf(0, 4), 0);
    EXPECT_EQ(AsyncPool::workerIndexOf(0x7FFFFFFF, 4), 3);
    EXPECT_EQ(AsyncPool::workerIndexOf(0x80000000, 3), 2);
    EXPECT_EQ(AsyncPool::workerIndexOf(0xFFFFFFFF, 3), 0);
    EXPECT_EQ(AsyncPool::workerIndexOf(0xFFFFFFFF, 1), 0);

    // Task numbers 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1 on three workers: workers 2, 0, 0 and 1.
    AsyncPool& pool = AsyncPool::start(3, 0xFFFFFFFE);
    // The wrap breaks the rotation once: 0xFFFFFFFF is a multiple of 3 and gives worker 0, and so
    // does the number 0 that follows it. Two tasks in a row therefore share a worker.
    ThreadIds ids(4);
    TimedLatch allRunning(3);
    for (size_t k = 0; k < ids.size(); ++k) {
        pool.dispatchTask(
            [&ids, &allRunning, k] {
                ids[k] = std::this_thread::get_id();
                // Tasks 0, 1 and 3 wait for one another, which takes three workers running at the
                // same time. Task 2 is queued behind task 1 on the same worker and cannot start
                // until that one returns, so it must stay out of the meeting.
                if (k != 2) {
                    allRunning.countDown();
                    allRunning.wait();
                }
            },
            0, PriorityClass::Fifo);
    }
    ASSERT_TRUE(waitForAllTasks(pool));
    EXPECT_EQ(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[3]);
    EXPECT_NE(ids[1], ids[3]);
}

// No task is there to carry the barrier past the workers, so setting it has to be enough to get
// its function run.
TEST(AsyncPool, BarrierOnAnIdlePoolRunsOnceOnTheLastWorker)
{
    for (const int numWorkers : { 1, 4 }) {
        for (const AsyncBarrier kind : { AsyncBarrier::CurrentTasks, AsyncBarrier::AllTasks }) {
            AsyncPool& pool = AsyncPool::start(numWorkers);
            std::atomic<int> calls = 0;
            std::thread::id ranOn;
            TimedLatch passed;
            pool.afterAsyncBarrier(kind, [&] {
                // A plain variable is enough here: it is written before the countDown and read
                // after the wait.
                ranOn = std::this_thread::get_id();
                ++calls;
                passed.countDown();
            });
            ASSERT_TRUE(passed.wait());
            // Asked for only after the barrier has passed, as the pool must be idle when the
            // barrier is set. The last id belongs to the last worker only if the barrier has not
            // shifted the task rotation.
            const ThreadIds workerIds = startWorkerThreads(pool);
            // The latch shows a first run of the function. The pool is drained before calls is
            // compared, so that a second run would be counted too.
            ASSERT_TRUE(waitForAllTasks(pool));
            EXPECT_EQ(ranOn, workerIds.back()) << numWorkers << " workers, barrier " << int(kind);
            EXPECT_NE(ranOn, std::this_thread::get_id());
            EXPECT_EQ(calls, 1);
        }
    }
}

// The barrier is set while 4 tasks are held and 12 are queued, so none of the 16 can have finished
// by then. Its function must see all of them done, whatever their class.
TEST(AsyncPool, AllTasksBarrierComesAfterEveryEarlierTask)
{
    AsyncPool& pool = AsyncPool::start(4);
    HeldWorkers held(pool, PriorityClass::Low);
    ASSERT_TRUE(held.allHeld());
    std::atomic<int> queuedFinished = 0;
    for (int i = 0; i < 12; ++i)
        pool.dispatchTask([&] { ++queuedFinished; }, 0, PriorityClass(i % 3));

    int seen = -1;
    TimedLatch passed;
    pool.afterAsyncBarrier(AsyncBarrier::AllTasks, [&] {
        // Adds the 4 held tasks, which count themselves after their release, to the 12 queued
        // ones.
        seen = held.finished() + queuedFinished;
        passed.countDown();
    });
    held.release();
    ASSERT_TRUE(passed.wait());
    EXPECT_EQ(seen, 16);
}

// The counterpart of the all-tasks barrier: its function must run when the 4 running tasks are
// done, although 4 more are queued and blocked.
TEST(AsyncPool, CurrentTasksBarrierWaitsOnlyForRunningTasks)
{
    AsyncPool& pool = AsyncPool::start(4);
    HeldWorkers held(pool);
    ASSERT_TRUE(held.allHeld());
    // Queued tasks that cannot finish before the barrier's function has run.
    TimedLatch releaseQueued;
    // Counts the queued tasks, one on each of the 4 workers. They wait on a latch that is opened
    // after the barrier has had its chance, so any of them seen as finished would be an error.
    std::atomic<int> queuedFinished = 0;
    for (int i = 0; i < 4; ++i) {
        pool.dispatchTask(
            [&] {
                releaseQueued.wait();
                ++queuedFinished;
            },
            0, PriorityClass::High);
    }

    int seenRunning = -1;
    int seenQueued = -1;
    TimedLatch passed;
    pool.afterAsyncBarrier(AsyncBarrier::CurrentTasks, [&] {
        seenRunning = held.finished();
        seenQueued = queuedFinished;
        passed.countDown();
    });
    held.release();
    // The result is kept and checked later. Leaving the test here would destroy latches and
    // counters that the queued tasks still use, so those are released and the pool is drained
    // first.
    const bool barrierPassed = passed.wait();
    releaseQueued.countDown();
    ASSERT_TRUE(waitForAllTasks(pool));
    ASSERT_TRUE(barrierPassed);
    EXPECT_EQ(seenRunning, 4);
    EXPECT_EQ(seenQueued, 0);
}

// Four threads set 200 barriers each, with empty tasks in between, so barriers of both kinds
// overlap while the queues keep changing.
TEST(AsyncPool, ManyBarriersFromManyThreadsEachRunExactlyOnce)
{
    AsyncPool& pool = AsyncPool::start(4);
    constexpr int numCallers = 4;
    constexpr int barriersPerCaller = 200;
    // One counter for each of the 800 barriers. The vector gets its full size at once, because
    // atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> calls(numCallers * barriersPerCaller);
    std::vector<std::atomic<bool>> onCaller(calls.size());
    TimedLatch allPassed(int(calls.size()));
    std::vector<std::thread> callers;
    for (int c = 0; c < numCallers; ++c) {
        callers.emplace_back([&, c] {
            const std::thread::id caller = std::this_thread::get_id();
            for (int b = 0; b < barriersPerCaller; ++b) {
                // Gives each barrier a slot of its own: caller 2 with its barrier 5 uses 2 * 200 +
                // 5 = 405.
                const size_t slot = size_t(c * barriersPerCaller + b);
                pool.dispatchTask([] {}, float(b % 32) / 32, PriorityClass(b % 3));
                pool.afterAsyncBarrier(AsyncBarrier(b % 2), [&, slot, caller] {
                    ++calls[slot];
                    onCaller[slot] = std::this_thread::get_id() == caller;
                    allPassed.countDown();
                });
            }
        });
    }
    // After the joins no further barrier can be set, so the waits below cover all 800.
    for (std::thread& caller : callers)
        caller.join();
    ASSERT_TRUE(allPassed.wait());
    // The latch counts runs in total, so one function run twice could hide another that had not
    // run yet. With the pool drained, the count in each slot is final.
    ASSERT_TRUE(waitForAllTasks(pool));
    for (size_t slot = 0; slot < calls.size(); ++slot) {
        EXPECT_EQ(calls[slot], 1) << slot;
        EXPECT_FALSE(onCaller[slot]) << slot;
    }
}

// The held task and two queued ones make 3. After the release the Low task runs before the FIFO
// task, since the held task was a FIFO pick: it sees itself and the FIFO task, 2, and the FIFO
// task then sees 1. A waiting barrier adds nothing, but the count is 1 while its function runs.
TEST(AsyncPool, PendingTasksCountUntilTheirFunctionReturns)
{
    AsyncPool& pool = AsyncPool::start(1);
    EXPECT_EQ(pool.getPendingTasks(), 0);
    HeldWorkers held(pool);
    ASSERT_TRUE(held.allHeld());
    EXPECT_EQ(pool.getPendingTasks(), 1);

    // Needs no lock, because the pool has one worker and the test reads it after the barrier.
    std::vector<int> seen;
    pool.dispatchTask([&] { seen.push_back(pool.getPendingTasks()); }, 0, PriorityClass::Fifo);
    pool.dispatchTask([&] { seen.push_back(pool.getPendingTasks()); }, 0, PriorityClass::Low);
    EXPECT_EQ(pool.getPendingTasks(), 3);

    TimedLatch passed;
    pool.afterAsyncBarrier(AsyncBarrier::AllTasks, [&] {
        seen.push_back(pool.getPendingTasks());
        passed.countDown();
    });
    held.release();
    ASSERT_TRUE(passed.wait());
    EXPECT_EQ(seen, (std::vector<int> { 2, 1, 1 }));
    // The latch opens from inside the barrier's function, which may not have returned yet, so the
    // count can still be 1 for a moment and has to be polled.
    EXPECT_TRUE(waitUntil([&] { return pool.getPendingTasks() == 0; }));
}

// A task dispatches a second one, which sets an all-tasks barrier. Both calls come from worker
// threads and must return without waiting, as the barrier cannot pass before the task that set it
// has ended.
TEST(AsyncPool, TasksMayDispatchTasksAndSetBarriers)
{
    AsyncPool& pool = AsyncPool::start(2);
    TimedLatch done;
    // The nested closures refer to pool and done in the test's own frame, not to anything inside
    // the outer task, so they stay valid after that task has returned.
    pool.dispatchTask(
        [&] {
            pool.dispatchTask([&] { pool.afterAsyncBarrier(AsyncBarrier::AllTasks, [&] { done.countDown(); }); }, 0.25f,
                PriorityClass::High);
        },
        0, PriorityClass::Fifo);
    EXPECT_TRUE(done.wait());
}

// The caller takes items too, so the call ends while every worker is busy; the helper tasks that
// start later find nothing left and must not touch the work, which is gone by then.
TEST(AsyncPool, RunInParallelFinishesOnTheCallingThreadWhileEveryWorkerIsHeld)
{
    AsyncPool& pool = AsyncPool::start(2);
    HeldWorkers held(pool);
    ASSERT_TRUE(held.allHeld());
    {
        // The inner block ends the life of the work's data before the workers are released, so the
        // late helpers run when runs is already gone.
        std::vector<int> runs(100, 0);
        const std::thread::id caller = std::this_thread::get_id();
        // Neither this flag nor the counters are atomic, which is enough as long as the caller
        // takes all 100 items, the very thing being checked.
        bool allOnCaller = true;
        runInParallel(&pool, runs.size(), [&](size_t index) {
            ++runs[index];
            allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
        });
        EXPECT_EQ(runs, std::vector<int>(100, 1));
        EXPECT_TRUE(allOnCaller);
    }
    EXPECT_EQ(pool.getPendingTasks(), 4) << "the held tasks and one helper for each worker";
    held.release();
    EXPECT_TRUE(waitForAllTasks(pool));
}

TEST(AsyncPool, RunInParallelSharesItemsWithTheWorkers)
{
    AsyncPool& pool = AsyncPool::start(3);
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    // Opened by the second distinct thread that takes an item. The size passes 2 once, so it is
    // counted down once.
    TimedLatch twoThreads;
    std::vector<std::atomic<int>> runs(64);
    runInParallel(&pool, runs.size(), [&](size_t index) {
        {
            // The lock covers just the list. Held during the wait below, it would keep a second
            // thread from ever adding itself.
            const std::lock_guard lock(mutex);
            if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end()) {
                threads.push_back(std::this_thread::get_id());
                if (threads.size() == 2)
                    twoThreads.countDown();
            }
        }
        // The first item holds its thread until another thread has taken an item.
        if (index == 0) {
            EXPECT_TRUE(twoThreads.wait());
        }
        ++runs[index];
    });
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count.load(), 1);
    // Two threads are certain because of the wait in item 0; how many more join in depends on
    // scheduling.
    EXPECT_GE(threads.size(), 2u);
    // Helpers that came too late for an item may still be queued, so they are let through before
    // the test ends.
    EXPECT_TRUE(waitForAllTasks(pool));
}

// The three calls run 5, 1 and 0 items, 6 in all. Plain counters will do because no other thread
// takes part, and a pending count of 0 shows that no helper was queued for the pool.
TEST(AsyncPool, RunInParallelWithoutAPoolOrWithOneItemStaysOnTheCallingThread)
{
    AsyncPool& pool = AsyncPool::start(1);
    const std::thread::id caller = std::this_thread::get_id();
    int runs = 0;
    bool allOnCaller = true;
    const auto work = [&](size_t) {
        ++runs;
        allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
    };
    runInParallel(nullptr, 5, work);
    runInParallel(&pool, 1, work);
    runInParallel(&pool, 0, work);
    EXPECT_EQ(runs, 6);
    EXPECT_TRUE(allOnCaller);
    EXPECT_EQ(pool.getPendingTasks(), 0);
}

// A stopped pool runs what was queued, then its workers end and are joined: none of its threads
// is left.
TEST(AsyncPool, StopRunsWhatIsQueuedAndJoinsEveryWorker)
{
    constexpr int workers = 3;
    AsyncPool& pool = AsyncPool::start(workers);
    std::vector<pid_t> threads(workers);
    // The first three tasks on the fresh pool go to three different workers and note the thread
    // ids to look for after the stop.
    for (int k = 0; k < workers; ++k)
        pool.dispatchTask([&threads, k] { threads[size_t(k)] = gettid(); }, 0, PriorityClass::Fifo);
    std::atomic<int> ran { 0 };
    for (int index = 0; index < 300; ++index)
        pool.dispatchTask([&ran] { ++ran; }, 0.5f, PriorityClass::Low);
    // No barrier is needed before the checks: stop() returns after the queued tasks have run and
    // the workers have been joined.
    pool.stop();
    EXPECT_EQ(ran.load(), 300);
    EXPECT_EQ(pool.getPendingTasks(), 0);
    const std::vector<test::ProcessThread> listed = test::threadsOf(getpid());
    for (const pid_t thread : threads)
        EXPECT_TRUE(std::none_of(
            listed.begin(), listed.end(), [thread](const test::ProcessThread& entry) { return entry.id == thread; }))
            << "worker thread " << thread << " is still there";
}

TEST(AsyncPoolDeathTest, UnknownPriorityClassCrashes)
{
    // Pools of other tests may have threads in this process, and a plain fork would copy only the
    // calling thread. This style runs the test afresh in a new process instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AsyncPool& pool = AsyncPool::start(1);
    // The crash message is logged to stdout, while a death test matches stderr, so the child first
    // points stdout at stderr. The value 3 lies just past the three classes, 0 to 2.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            pool.dispatchTask([] {}, 0, PriorityClass(3));
        },
        "\\[CRASH\\] Invalid priority class!");
}

TEST(AsyncStartUp, ASettingOutsideTheRangeIsClampedWithAWarning)
{
    // Settings below 1 become 1 and those above the maximum become the maximum. The 8 hardware
    // threads passed along must not influence the result.
    const std::pair<int32_t, int> cases[] = { { 0, 1 }, { -5, 1 }, { 100000, maxAsyncThreads } };
    for (const auto& [setting, expected] : cases) {
        CaptureStdout capture;
        EXPECT_EQ(chooseAsyncThreadCount(setting, 8), expected);
        const std::string output = capture.finish();
        // Searched for and not compared as a whole, because a log line starts with a prefix that
        // holds the time.
        EXPECT_NE(output.find(formatString("[WARN] The 'numAsyncThreads' setting $+ is outside 1 to $+; using $+.\n",
                      setting, maxAsyncThreads, expected)),
            std::string::npos)
            << output;
    }
}

// A process that may start only a few threads gets a pool of those it could start, with each
// failure logged, and runs its tasks on them.
TEST(AsyncStartUpDeathTest, WorkersThatCannotStartAreReportedAndThePoolRunsWithTheRest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit below allows";
#endif
    // Runs in the child process, where the lowered limit cannot harm other tests. The 24 MiB on
    // top of what is in use would hold at most three stacks of 8 MiB, far fewer than the threads
    // asked for.
    const auto startLimited = [] {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // Room for the stacks of a few threads only (the address-space limit binds root too).
        const rlim_t room = addressSpaceInUse() + 24 * 1024 * 1024;
        const rlimit limit { room, room };
        setrlimit(RLIMIT_AS, &limit);
        // Each way to fail has its own exit code: 3 if the pool did not start at all, 1 if it
        // started but the task did not run.
        if (!initAsync(maxAsyncThreads))
            std::_Exit(3);
        TimedLatch ran(1);
        dispatchTask([&] { ran.countDown(); }, 0, PriorityClass::High);
        // Ends the process at once, without running destructors or exit handlers while workers are
        // still active.
        std::_Exit(ran.wait() ? 0 : 1);
    };
    EXPECT_EXIT(startLimited(), testing::ExitedWithCode(0), "Failed to start async thread [0-9]+ of 256: ");
}

// A setting wins even when the hardware is unknown. Without one, one thread fewer than the
// hardware offers is used, but at least 1: 8 gives 7, and both 2 and 1 give 1. A count of 0, which
// the standard library reports when it cannot tell, gives 2 and an error line.
TEST(AsyncStartUp, ThreadCountComesFromTheSettingOrTheHardware)
{
    struct Case {
        std::optional<int32_t> setting;
        unsigned hardwareThreads;
        int expected;
        std::string line;
    };
    const Case cases[] = {
        { 3, 8, 3, "[INFO] Using 3 async threads, based on the 'numAsyncThreads' setting.\n" },
        { 1, 0, 1, "[INFO] Using 1 async threads, based on the 'numAsyncThreads' setting.\n" },
        { std::nullopt, 8, 7, "[INFO] Using 7 async threads, based on hardware.\n" },
        { std::nullopt, 2, 1, "[INFO] Using 1 async threads, based on hardware.\n" },
        { std::nullopt, 1, 1, "[INFO] Using 1 async threads, based on hardware.\n" },
        { std::nullopt, 0, 2,
            "[ERROR] Failed to detect the number of hardware threads; will use 2 async threads as fallback.\n" },
    };
    for (const Case& test : cases) {
        CaptureStdout capture;
        const int count = chooseAsyncThreadCount(test.setting, test.hardwareThreads);
        const std::string output = capture.finish();
        EXPECT_EQ(count, test.expected);
        // Guards the subtraction below: with a shorter output the unsigned difference would wrap
        // and substr would throw.
        ASSERT_GE(output.size(), test.line.size());
        EXPECT_EQ(output.substr(output.size() - test.line.size()), test.line);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

// The process pool is started once per process, so each test of it runs in a child process.
TEST(AsyncStartUpDeathTest, ProcessPoolStartsFromTheSettingAndRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startAndRun = [](std::optional<int32_t> numAsyncThreads) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // The pending count may be asked for before the start and is 0 then, unlike dispatching,
        // which crashes at that point.
        if (getPendingTasks() != 0)
            std::_Exit(2);
        if (!initAsync(chooseAsyncThreadCount(numAsyncThreads, std::thread::hardware_concurrency())))
            std::_Exit(3);
        TimedLatch ran(2);
        const std::thread::id caller = std::this_thread::get_id();
        // Starts as true, so the child succeeds only if the barrier's function has run and has
        // found itself on another thread.
        std::atomic<bool> onCaller = true;
        dispatchTask([&] { ran.countDown(); }, 0, PriorityClass::High);
        afterAsyncBarrier(AsyncBarrier::AllTasks, [&] {
            onCaller = std::this_thread::get_id() == caller;
            ran.countDown();
        });
        std::_Exit(ran.wait() && !onCaller ? 0 : 1);
    };
    // The number of threads depends on the machine, so the pattern accepts any.
    EXPECT_EXIT(
        startAndRun(std::nullopt), testing::ExitedWithCode(0), "Using [0-9]+ async threads, based on hardware\\.");
    EXPECT_EXIT(
        startAndRun(3), testing::ExitedWithCode(0), "Using 3 async threads, based on the 'numAsyncThreads' setting\\.");
}

TEST(AsyncStartUpDeathTest, ProcessPoolIsStartedOnlyOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both calls belong to the same child, as the rule holds for one process. Other tests start
    // the pool in children of their own.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            initAsync(2);
            initAsync(2);
        },
        "Sanity check failed: initAsync called twice");
}

TEST(AsyncStartUpDeathTest, DispatchBeforeStartCrashes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            dispatchTask([] {}, 0, PriorityClass::Fifo);
        },
        "Sanity check failed: the async pool is used before initAsync");
}

} // namespace quarrytide
