#pragma once
// The tasks that one owner puts on the process's worker pool, counted so that the owner can wait
// for every one of them before it goes away: a task may hold a plain reference to its owner, and
// must never run after it. Dispatch and wait from the owner's thread; never wait from inside one
// of the group's own tasks, which would wait for itself.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/Async.h"

namespace quarrytide {

class TaskGroup {
public:
    TaskGroup();
    // Waits for the group's tasks.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // dispatchTask and afterAsyncBarrier for a task of this group.
    void dispatch(AsyncTask task, float priority, PriorityClass priorityClass);
    void afterBarrier(AsyncBarrier barrier, AsyncTask task);
    // Blocks until every task dispatched through the group so far has finished and released what
    // it captured.
    void wait();

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable finished;
        int32_t pending = 0;
    };

    AsyncTask counted(AsyncTask task);

    // Shared with the queued tasks, which count themselves out even if they outlive the group.
    std::shared_ptr<State> state;
};

// Blocks until every task queued on the process's pool so far has finished: a program waits here
// before it exits, so no task runs while the process tears down. Not from a worker.
void waitForAllAsyncTasks();

} // namespace quarrytide
