#pragma once
// The process's worker pool for tests: one worker, started once however many tests of a program
// use it, so that a gate task can decide when the other tasks run.

#include <memory>

#include "support/TimedLatch.h"

namespace quarrytide {

void startTestPool();

// Waits until every task queued so far, and every task those queue before the pool drains, has
// run. False when the limit passed first.
bool waitForTestPool();

// A task that holds the pool's worker from its construction until it is opened or destroyed.
class WorkerGate {
public:
    WorkerGate();
    ~WorkerGate() { open(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    bool waitUntilEntered() { return state->entered.wait(); }
    void open()
    {
        if (!state->opened.isDone())
            state->opened.countDown();
    }

private:
    struct State {
        TimedLatch entered;
        TimedLatch opened;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace quarrytide
