#include "foundation/Async.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/ThreadScheduling.h"

namespace quarrytide {

namespace {
constexpr int numBuckets = 32;
// Once a FIFO task waits, at most this many bucket picks go before it.
constexpr int32_t picksBeforeFifo = 4;

// One afterAsyncBarrier call, shared by every worker's waiter list.
struct BarrierWaiter {
    BarrierWaiter(int32_t numWorkers, AsyncTask fn)
        : remaining(numWorkers)
        , onPassed(std::move(fn))
    {
    }

    std::atomic<int32_t> remaining;
    AsyncTask onPassed;
};

// 32 x priority truncated, capped at the last bucket. Priorities below 0 or not a number go to
// bucket 0 rather than through an undefined conversion.
size_t bucketIndexOf(float priority)
{
    const float scaled = float(numBuckets) * priority;
    if (!(scaled >= 1.0f))
        return 0;
    if (scaled >= float(numBuckets - 1))
        return numBuckets - 1;
    return size_t(scaled);
}

AsyncPool* processPool = nullptr;

// Once per process: every worker would meet the same refusal.
void reportPriorityFailure(const std::string& error)
{
    static std::once_flag reported;
    if (!error.empty())
        std::call_once(reported, [&] {
            Log::warn(formatString("The workers run at the priority of the thread that started them: $+", error));
        });
}

AsyncPool& getProcessPool()
{
    if (!processPool)
        crash("Sanity check failed: the async pool is used before initAsync");
    return *processPool;
}
} // namespace

// One worker thread with its own queues. Only this worker's thread waits on wakeUp, so one
// notification per dispatch is enough.
class AsyncPool::Worker {
public:
    explicit Worker(AsyncPool& pool);
    // Starts the worker's thread, the index-th of its pool; the error text when it cannot start.
    std::string startThread(int index, WorkerPriority priority);

    void dispatch(AsyncTask task, float priority, PriorityClass priorityClass);
    // Returns true when the waiter was queued, false when the worker passed it at once.
    bool dispatchBarrierWaiter(AsyncBarrier barrier, std::shared_ptr<BarrierWaiter> waiter, bool isLast);
    // Tells the thread to end once its queues are empty, and joins it.
    void stopAndJoin();

private:
    using TaskList = std::deque<AsyncTask>;
    using Buckets = std::array<TaskList, numBuckets>;

    std::optional<AsyncTask> getNextTask();
    std::optional<AsyncTask> tryPopNext(Buckets& buckets);
    std::optional<AsyncTask> tryPassBarrier(AsyncBarrier barrier);
    // None once the worker is stopping and has nothing left to run.
    std::optional<AsyncTask> waitForNextTask();
    void helperLoop();

    std::mutex mutex;
    std::condition_variable wakeUp;
    TaskList fifoTasks;
    Buckets highBuckets;
    Buckets lowBuckets;
    int32_t picksSinceFifo = 0;
    // Tasks queued here plus the one running; lowered outside the lock after a task has run.
    std::atomic<int32_t> numTasks { 0 };
    std::array<std::vector<std::shared_ptr<BarrierWaiter>>, 2> barrierWaiters;
    bool stopping = false;
    AsyncPool& pool;
    std::thread thread;
};

AsyncPool::Worker::Worker(AsyncPool& pool)
    : pool(pool)
{
}

std::string AsyncPool::Worker::startThread(int index, WorkerPriority priority)
{
    // The process may be out of threads (a limit, or a setting far above what it may start); that
    // is reported to the caller instead of ending the program without a word.
    try {
        thread = std::thread([this, index, priority] {
            nameThisThread(formatString("worker-$+", index + 1));
            // Before the first task, so that no task runs at the starter's priority.
            if (priority == WorkerPriority::BelowStarter)
                reportPriorityFailure(lowerThisThreadPriority());
            helperLoop();
        });
    } catch (const std::system_error& error) {
        return error.what();
    }
    return "";
}

void AsyncPool::Worker::dispatch(AsyncTask task, float priority, PriorityClass priorityClass)
{
    {
        std::lock_guard lock(mutex);
        switch (priorityClass) {
        case PriorityClass::Fifo:
            fifoTasks.push_back(std::move(task));
            break;
        case PriorityClass::High:
            highBuckets[bucketIndexOf(priority)].push_back(std::move(task));
            break;
        case PriorityClass::Low:
            lowBuckets[bucketIndexOf(priority)].push_back(std::move(task));
            break;
        default:
            crash("Invalid priority class!");
        }
        ++numTasks;
    }
    wakeUp.notify_one();
}

bool AsyncPool::Worker::dispatchBarrierWaiter(AsyncBarrier barrier, std::shared_ptr<BarrierWaiter> waiter, bool isLast)
{
    {
        std::lock_guard lock(mutex);
        // The last worker always queues the waiter, so the count can only reach 0 inside a pass
        // task: fn never runs on the caller's thread.
        if (!isLast && numTasks.load() == 0) {
            --waiter->remaining;
            return false;
        }
        barrierWaiters[size_t(barrier)].push_back(std::move(waiter));
    }
    wakeUp.notify_one();
    return true;
}

std::optional<AsyncTask> AsyncPool::Worker::getNextTask()
{
    if (!barrierWaiters[size_t(AsyncBarrier::CurrentTasks)].empty())
        return tryPassBarrier(AsyncBarrier::CurrentTasks);
    if (!fifoTasks.empty() && picksSinceFifo >= picksBeforeFifo) {
        picksSinceFifo = 0;
        AsyncTask task = std::move(fifoTasks.front());
        fifoTasks.pop_front();
        return task;
    }
    picksSinceFifo = fifoTasks.empty() ? 1 : picksSinceFifo + 1;
    if (auto task = tryPopNext(highBuckets))
        return task;
    if (auto task = tryPopNext(lowBuckets))
        return task;
    if (!fifoTasks.empty()) {
        picksSinceFifo = 0;
        AsyncTask task = std::move(fifoTasks.front());
        fifoTasks.pop_front();
        return task;
    }
    return tryPassBarrier(AsyncBarrier::AllTasks);
}

std::optional<AsyncTask> AsyncPool::Worker::tryPopNext(Buckets& buckets)
{
    for (TaskList& bucket : buckets) {
        if (bucket.empty())
            continue;
        AsyncTask task = std::move(bucket.front());
        bucket.pop_front();
        return task;
    }
    return std::nullopt;
}

std::optional<AsyncTask> AsyncPool::Worker::tryPassBarrier(AsyncBarrier barrier)
{
    auto& list = barrierWaiters[size_t(barrier)];
    if (list.empty())
        return std::nullopt;
    std::vector<std::shared_ptr<BarrierWaiter>> waiters = std::move(list);
    list.clear();
    ++numTasks;
    ++pool.numPendingTasks;
    return AsyncTask([waiters = std::move(waiters)] {
        for (const auto& waiter : waiters) {
            if (--waiter->remaining == 0)
                waiter->onPassed();
        }
    });
}

std::optional<AsyncTask> AsyncPool::Worker::waitForNextTask()
{
    std::unique_lock lock(mutex);
    std::optional<AsyncTask> task = getNextTask();
    while (!task && !stopping) {
        wakeUp.wait(lock);
        task = getNextTask();
    }
    return task;
}

void AsyncPool::Worker::helperLoop()
{
    for (;;) {
        std::optional<AsyncTask> task = waitForNextTask();
        if (!task)
            return;
        (*task)();
        --pool.numPendingTasks;
        --numTasks;
        // The task and what it captured are released here, after the counts were lowered.
    }
}

void AsyncPool::Worker::stopAndJoin()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wakeUp.notify_one();
    if (thread.joinable())
        thread.join();
}

AsyncPool& AsyncPool::start(int numWorkers, uint32_t firstTaskNum, WorkerPriority priority)
{
    if (numWorkers < 1)
        crash(formatString("Sanity check failed: an async pool of $+ workers", numWorkers));
    return *new AsyncPool(numWorkers, firstTaskNum, priority);
}

AsyncPool::AsyncPool(int numWorkers, uint32_t firstTaskNum, WorkerPriority priority)
    : nextTaskNum(firstTaskNum)
{
    std::vector<std::unique_ptr<Worker>> created;
    created.reserve(size_t(numWorkers));
    for (int i = 0; i < numWorkers; ++i) {
        auto worker = std::make_unique<Worker>(*this);
        const std::string error = worker->startThread(i, priority);
        if (!error.empty()) {
            Log::error(formatString("Failed to start async thread $+ of $+: $+", i + 1, numWorkers, error));
            break;
        }
        created.push_back(std::move(worker));
    }
    workers = std::move(created);
    this->numWorkers = static_cast<int32_t>(workers.size());
    workerLimit = this->numWorkers;
}

void AsyncPool::limitWorkers(int limit) { workerLimit = std::clamp(limit, 1, numWorkers); }

void AsyncPool::stop()
{
    for (const std::unique_ptr<Worker>& worker : workers)
        worker->stopAndJoin();
}

void AsyncPool::dispatchTask(AsyncTask task, float priority, PriorityClass priorityClass)
{
    ++numPendingTasks;
    const uint32_t taskNum = nextTaskNum++;
    workers[size_t(workerIndexOf(taskNum, workerLimit.load()))]->dispatch(std::move(task), priority, priorityClass);
}

void AsyncPool::afterAsyncBarrier(AsyncBarrier barrier, AsyncTask fn)
{
    const auto waiter = std::make_shared<BarrierWaiter>(numWorkers, std::move(fn));
    for (int32_t i = 0; i < numWorkers; ++i)
        workers[size_t(i)]->dispatchBarrierWaiter(barrier, waiter, i == numWorkers - 1);
}

unsigned availableHardwareThreads()
{
    // More workers than the cores the process may use only take turns on them: a worker that is
    // switched out while it holds the last item of a parallel run holds up its caller.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0)
            return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

int workersBesideSoftwareRasteriser(unsigned hardwareThreads)
{
    return std::max(1, (static_cast<int>(hardwareThreads) - 1) / 2);
}

int chooseAsyncThreadCount(std::optional<int32_t> numAsyncThreadsSetting, unsigned hardwareThreads)
{
    if (numAsyncThreadsSetting) {
        const int count = std::clamp(*numAsyncThreadsSetting, 1, maxAsyncThreads);
        if (count != *numAsyncThreadsSetting)
            Log::warn(formatString("The 'numAsyncThreads' setting $+ is outside 1 to $+; using $+.",
                *numAsyncThreadsSetting, maxAsyncThreads, count));
        Log::info(formatString("Using $+ async threads, based on the 'numAsyncThreads' setting.", count));
        return count;
    }
    if (hardwareThreads != 0) {
        const int count = hardwareThreads > 1 ? int(hardwareThreads - 1) : 1;
        Log::info(formatString("Using $+ async threads, based on hardware.", count));
        return count;
    }
    Log::error("Failed to detect the number of hardware threads; will use 2 async threads as fallback.");
    return 2;
}

bool initAsync(int numWorkers, WorkerPriority priority)
{
    if (processPool)
        crash("Sanity check failed: initAsync called twice");
    AsyncPool& pool = AsyncPool::start(numWorkers, 0, priority);
    if (pool.getNumWorkers() == 0) {
        Log::error("No async thread could be started.");
        return false;
    }
    processPool = &pool;
    return true;
}

void dispatchTask(AsyncTask task, float priority, PriorityClass priorityClass)
{
    getProcessPool().dispatchTask(std::move(task), priority, priorityClass);
}

void afterAsyncBarrier(AsyncBarrier barrier, AsyncTask fn)
{
    getProcessPool().afterAsyncBarrier(barrier, std::move(fn));
}

int32_t getPendingTasks() { return processPool ? processPool->getPendingTasks() : 0; }

void stopAsync()
{
    if (processPool)
        processPool->stop();
}

AsyncPool* findProcessPool() { return processPool; }

namespace {
// The items of one runInParallel call, shared by the caller and its helper tasks. A helper that
// claims an index past the end never touches work, which may be gone by then.
struct ParallelRun {
    ParallelRun(size_t count, const std::function<void(size_t)>& work)
        : count(count)
        , work(&work)
    {
    }

    void takeItems()
    {
        for (;;) {
            const size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            (*work)(index);
            if (finished.fetch_add(1) + 1 == count) {
                // Under the lock, so that a waiter between its check and its wait is not missed.
                const std::lock_guard lock(mutex);
                allDone.notify_all();
            }
        }
    }

    void waitForAll()
    {
        std::unique_lock lock(mutex);
        allDone.wait(lock, [this] { return finished.load() == count; });
    }

    const size_t count;
    const std::function<void(size_t)>* const work;
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> finished { 0 };
    std::mutex mutex;
    std::condition_variable allDone;
};
} // namespace

void runInParallel(AsyncPool* pool, size_t count, const std::function<void(size_t)>& work)
{
    if (!pool || count < 2) {
        for (size_t index = 0; index < count; ++index)
            work(index);
        return;
    }
    const auto run = std::make_shared<ParallelRun>(count, work);
    const size_t helpers = std::min(count - 1, size_t(pool->getNumWorkers()));
    for (size_t i = 0; i < helpers; ++i)
        pool->dispatchTask([run] { run->takeItems(); }, 0.0f, PriorityClass::High);
    run->takeItems();
    run->waitForAll();
}

} // namespace quarrytide
