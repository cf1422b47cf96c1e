#pragma once
// Threads that end on their own, each joined by one owner before what it uses goes: no thread is
// detached. A finished thread is joined when the owner next starts one or reaps (a join that does
// not wait for work: the thread has returned), the others when the owner stops them all, which
// makes the stop descriptor readable so that a thread waiting on a socket (SocketWait's stop)
// gives up at once, waits for each to return, and then clears the descriptor again.
//
// start and reapFinished may be called from any thread but the owned ones; stopAll and the
// destructor from the owner's thread, never from an owned one.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarrytide {

class OwnedThreads {
public:
    OwnedThreads();
    // Stops and joins every thread.
    ~OwnedThreads();
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;

    // Runs body on a new thread (its captures are destroyed on that thread, before it counts as
    // finished). Fails with why when no thread can be started; body is then dropped unrun. While
    // stopAll runs, body still runs: it finds the stop descriptor readable.
    std::string start(std::function<void()> body);
    // Joins the threads that have returned.
    void reapFinished();
    // Makes the stop descriptor readable and joins every thread, those that threads start
    // meanwhile included; then clears the descriptor.
    void stopAll();

    // Readable while stopAll runs; -1 when none could be made (the threads then end only by their
    // own waits). Threads pass it to their socket waits.
    int getStopDescriptor() const { return stopDescriptor; }
    bool isStopping() const { return stopping.load(); }
    // Threads started and not yet joined.
    size_t size() const;

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    // Raised by each thread as it returns, so that reaping costs nothing while none has.
    std::shared_ptr<std::atomic<size_t>> returned = std::make_shared<std::atomic<size_t>>(0);
    std::atomic<bool> stopping { false };
    int stopDescriptor = -1;

    // Takes the finished entries out under the lock; the caller joins them.
    std::vector<Entry> takeFinished();
};

// The process's background threads that end on their own and serve no one owner that outlives
// them (a connecting screen's login, a ping, a remote world's reader): joined when the session
// ends (QuarrytideSession), before the process's globals go.
OwnedThreads& backgroundThreads();

} // namespace quarrytide
