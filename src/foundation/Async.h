#pragma once
// The async worker pool: a fixed set of worker threads that run background work (chunk loading
// and generation, chunk encoding, component loading, world commits) so that the world's thread
// never stalls. Each worker owns its queues; tasks are handed out in strict rotation.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarrytide {

// How a task is queued on its worker. Fifo tasks keep arrival order; High and Low tasks go into
// 32 priority buckets each, and every High bucket is served before any Low bucket.
enum class PriorityClass : int32_t {
    Fifo = 0,
    High = 1,
    Low = 2,
};

// The point every worker must pass before an afterAsyncBarrier function runs.
enum class AsyncBarrier : int32_t {
    // Passed when the worker finishes the task it is running, or at once when it has none.
    CurrentTasks = 0,
    // Passed when none of the worker's queues holds a task any more.
    AllTasks = 1,
};

using AsyncTask = std::function<void()>;

// How a pool's workers are scheduled beside the thread that starts the pool.
enum class WorkerPriority : int32_t {
    // As that thread.
    SameAsStarter = 0,
    // Below it (lowerThisThreadPriority), so that on a busy host the starting thread, whose ticks
    // others wait for (a server's world thread), gets a core before the pool's own workers.
    BelowStarter = 1,
};

class AsyncPool;

// The most async threads a setting may ask for.
constexpr int maxAsyncThreads = 256;

// Starts the process's pool with numWorkers workers (at least 1; see chooseAsyncThreadCount),
// scheduled as priority says beside the calling thread. Called once. A worker whose thread cannot
// start is logged and the pool runs with those that did; false, after logging, when none could
// start.
bool initAsync(int numWorkers, WorkerPriority priority = WorkerPriority::SameAsStarter);

// Queues a task on the next worker in rotation. priority runs from 0 to 1, lower first; Fifo
// ignores it. Callable from any thread, including from inside a task.
void dispatchTask(AsyncTask task, float priority, PriorityClass priorityClass);
// Runs fn once, on a worker thread, after every worker has passed the barrier. Returns at once.
void afterAsyncBarrier(AsyncBarrier barrier, AsyncTask fn);
// Tasks dispatched and not yet finished over all workers, barrier passes included while they run.
int32_t getPendingTasks();
// The process's end: the workers of the process's pool run what is queued and end, and are
// joined. Nothing may be dispatched afterwards (it would never run). Called once, by the thread
// that started the pool.
void stopAsync();

// The process's pool once initAsync has started it; null before.
AsyncPool* findProcessPool();

// Runs work(0) to work(count - 1), each once, on the calling thread and on the pool's workers, and
// returns when all have run. The calling thread takes items too, so the call
// finishes even when every worker is busy or the caller is itself a worker of the pool; a helper
// task that starts after the items ran out returns at once. A null pool or a count below 2 runs
// everything on the calling thread without touching a pool.
void runInParallel(AsyncPool* pool, size_t count, const std::function<void(size_t)>& work);

// The hardware threads this process may run on: those of its processor affinity (a process pinned
// to some cores, by taskset or a container, gets only those), or all that the platform reports
// when the affinity cannot be read; 0 when neither is known.
unsigned availableHardwareThreads();
// Chooses the pool size from the setting (unset means automatic) and the number of hardware
// threads the platform reports (0 when unknown), and logs the choice.
int chooseAsyncThreadCount(std::optional<int32_t> numAsyncThreadsSetting, unsigned hardwareThreads);
// How many workers take new tasks while a rasteriser on the host's processor draws the frames: it
// runs threads of its own on every core, so the workers keep to half of the cores beside the
// window's thread (at least 1).
int workersBesideSoftwareRasteriser(unsigned hardwareThreads);

// One pool of workers. The process's pool is one of these; tests and benchmarks may start their
// own. A pool is only ever created by start() and never destroyed: its workers run until stop()
// joins them (the process's pool at the session's end), or until the process ends.
class AsyncPool {
public:
    // Starts numWorkers (at least 1) workers, named "worker-N" and scheduled as priority says
    // beside the calling thread. The rotation begins at firstTaskNum.
    static AsyncPool& start(
        int numWorkers, uint32_t firstTaskNum = 0, WorkerPriority priority = WorkerPriority::SameAsStarter);

    AsyncPool(const AsyncPool&) = delete;
    AsyncPool& operator=(const AsyncPool&) = delete;

    void dispatchTask(AsyncTask task, float priority, PriorityClass priorityClass);
    void afterAsyncBarrier(AsyncBarrier barrier, AsyncTask fn);
    int32_t getPendingTasks() const { return numPendingTasks.load(); }
    int getNumWorkers() const { return numWorkers; }
    // Hands new tasks to the first `limit` workers only (clamped to 1 to the pool's size), in the
    // same rotation; the others finish what they were given and then only pass barriers. The
    // pool's size lifts the limit.
    void limitWorkers(int limit);
    // Tells every worker to end once its queues are empty, and joins them. Once.
    void stop();
    int getWorkerLimit() const { return workerLimit.load(); }

    // The worker that the task numbered taskNum goes to. The rotation counter is unsigned, so
    // its wrap-around keeps the index within 0 to numWorkers - 1.
    static int workerIndexOf(uint32_t taskNum, int numWorkers) { return int(taskNum % uint32_t(numWorkers)); }

    class Worker;

private:
    AsyncPool(int numWorkers, uint32_t firstTaskNum, WorkerPriority priority);
    ~AsyncPool() = delete;

    std::vector<std::unique_ptr<Worker>> workers;
    int32_t numWorkers = 0;
    std::atomic<int32_t> workerLimit { 0 };
    std::atomic<int32_t> numPendingTasks { 0 };
    std::atomic<uint32_t> nextTaskNum { 0 };
};

} // namespace quarrytide
