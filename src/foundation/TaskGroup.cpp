#include "foundation/TaskGroup.h"

#include <utility>

namespace quarrytide {

TaskGroup::TaskGroup()
    : state(std::make_shared<State>())
{
}

TaskGroup::~TaskGroup() { wait(); }

AsyncTask TaskGroup::counted(AsyncTask task)
{
    {
        const std::lock_guard lock(state->mutex);
        ++state->pending;
    }
    return [state = state, task = std::move(task)]() mutable {
        {
            // The task and what it captured go before the count does: a waiting owner may be
            // destroyed the moment the count reaches 0.
            AsyncTask running = std::move(task);
            running();
        }
        const std::lock_guard lock(state->mutex);
        if (--state->pending == 0)
            state->finished.notify_all();
    };
}

void TaskGroup::dispatch(AsyncTask task, float priority, PriorityClass priorityClass)
{
    dispatchTask(counted(std::move(task)), priority, priorityClass);
}

void TaskGroup::afterBarrier(AsyncBarrier barrier, AsyncTask task)
{
    afterAsyncBarrier(barrier, counted(std::move(task)));
}

void TaskGroup::wait()
{
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [this] { return state->pending == 0; });
}

void waitForAllAsyncTasks()
{
    // Nothing queued or running (also when the pool was never started): nothing to wait for.
    if (getPendingTasks() == 0)
        return;
    TaskGroup barrier;
    barrier.afterBarrier(AsyncBarrier::AllTasks, [] {});
    barrier.wait();
}

} // namespace quarrytide
