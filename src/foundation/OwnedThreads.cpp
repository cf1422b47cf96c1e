/*
 * Runs each body on its own thread and keeps an entry for it until it is joined. A thread reports
 * its end through its finished flag and the shared returned count, which start and reapFinished
 * use to pick the entries they can join without waiting for work. stopAll instead signals the
 * event descriptor and joins everything.
 */
#include "foundation/OwnedThreads.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace quarrytide {

OwnedThreads::OwnedThreads()
    : stopDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

OwnedThreads::~OwnedThreads()
{
    stopAll();
    if (stopDescriptor >= 0)
        close(stopDescriptor);
}

// An empty result means the thread runs; otherwise it is the system's error text.
std::string OwnedThreads::start(std::function<void()> body)
{
    reapFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = std::thread([body = std::move(body), finished, returned = returned]() mutable {
            {
                // The captures go here, on this thread: a thread counts as finished only once
                // nothing of it is left to run but its return.
                std::function<void()> run = std::move(body);
                run();
            }
            // The flag goes up before the count, so a scan prompted by this thread's count finds
            // its flag set.
            finished->store(true);
            returned->fetch_add(1);
        });
    } catch (const std::system_error& error) {
        return error.what();
    }
    const std::lock_guard lock(mutex);
    entries.push_back({ std::move(thread), std::move(finished) });
    return {};
}

std::vector<OwnedThreads::Entry> OwnedThreads::takeFinished()
{
    std::vector<Entry> taken;
    const std::lock_guard lock(mutex);
    if (returned->load() == 0)
        return taken;
    for (size_t index = 0; index < entries.size();) {
        if (!entries[index].finished->load()) {
            ++index;
            continue;
        }
        taken.push_back(std::move(entries[index]));
        // The last entry fills the gap, so index stays put and the moved entry is tested next.
        entries[index] = std::move(entries.back());
        entries.pop_back();
        returned->fetch_sub(1);
    }
    return taken;
}

void OwnedThreads::reapFinished()
{
    for (Entry& entry : takeFinished())
        entry.thread.join();
}

void OwnedThreads::stopAll()
{
    if (!stopping.exchange(true) && stopDescriptor >= 0) {
        const uint64_t one = 1;
        (void)!write(stopDescriptor, &one, sizeof one);
    }
    // Joins happen without the lock, so a start meanwhile can still add its entry; rounds repeat
    // until one finds none.
    for (;;) {
        std::vector<Entry> all;
        {
            const std::lock_guard lock(mutex);
            all.swap(entries);
            returned->store(0);
        }
        if (all.empty())
            break;
        for (Entry& entry : all)
            entry.thread.join();
    }
    // Threads started from now on run until the next stop.
    uint64_t count = 0;
    // Reading sets the event counter back to zero; the descriptor is non-blocking, so this cannot
    // hang on a zero counter.
    if (stopDescriptor >= 0)
        (void)!read(stopDescriptor, &count, sizeof count);
    stopping = false;
}

size_t OwnedThreads::size() const
{
    const std::lock_guard lock(mutex);
    return entries.size();
}

OwnedThreads& backgroundThreads()
{
    static OwnedThreads threads;
    return threads;
}

} // namespace quarrytide
