#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "foundation/Async.h"

namespace quarrytide {

namespace {
// The pool size that the hardware rule gives this machine, at least 1.
int hardwareWorkers() { return int(std::max(2u, std::thread::hardware_concurrency()) - 1); }

// Pools live until the process ends, so each size is started once and shared.
AsyncPool& benchPool(int numWorkers)
{
    static std::map<int, AsyncPool*> pools;
    AsyncPool*& pool = pools[numWorkers];
    if (!pool)
        pool = &AsyncPool::start(numWorkers);
    return *pool;
}

void waitForBarrier(AsyncPool& pool, AsyncBarrier barrier)
{
    std::atomic<bool> passed = false;
    pool.afterAsyncBarrier(barrier, [&passed] {
        passed = true;
        passed.notify_one();
    });
    passed.wait(false);
}

void onOneWorkerAndAll(benchmark::internal::Benchmark* benchmark, std::vector<int64_t> other)
{
    benchmark->ArgsProduct({ { 1, hardwareWorkers() }, other })->UseRealTime();
}
} // namespace

// Dispatches 1000 empty tasks in rotation over the workers, then waits until every worker has
// drained: the per-task cost of the pool itself, wake-ups included.
static void dispatchEmptyTasks(benchmark::State& state)
{
    AsyncPool& pool = benchPool(int(state.range(0)));
    const auto priorityClass = PriorityClass(state.range(1));
    constexpr int tasks = 1000;
    for (auto _ : state) {
        for (int i = 0; i < tasks; ++i)
            pool.dispatchTask([] {}, float(i % 32) / 32, priorityClass);
        waitForBarrier(pool, AsyncBarrier::AllTasks);
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(dispatchEmptyTasks)->ArgNames({ "workers", "class" })->Apply([](benchmark::internal::Benchmark* benchmark) {
    onOneWorkerAndAll(benchmark, { 0, 1, 2 });
});

// afterAsyncBarrier on an idle pool until its function has run on the last worker.
static void barrierRoundTrip(benchmark::State& state)
{
    AsyncPool& pool = benchPool(int(state.range(0)));
    const auto barrier = AsyncBarrier(state.range(1));
    for (auto _ : state)
        waitForBarrier(pool, barrier);
}
BENCHMARK(barrierRoundTrip)->ArgNames({ "workers", "barrier" })->Apply([](benchmark::internal::Benchmark* benchmark) {
    onOneWorkerAndAll(benchmark, { 0, 1 });
});

} // namespace quarrytide
