#pragma once
// Hands closures to the thread that owns an object of type T: any thread adds commands, the
// owning thread runs them one at a time, oldest first, with a reference to the object. The lock
// is held only to add or take a command, never while one runs, so a command may post to any
// queue, its own included.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "foundation/Log.h"

namespace quarrytide {

template <typename T> class CommandQueue {
public:
    using Command = std::function<void(T&)>;

    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    // Commands still queued are destroyed unrun, releasing what they captured.
    ~CommandQueue() = default;

    // Callable from any thread.
    void add(Command command)
    {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        commandAdded.notify_one();
    }

    // Appends without waking a waiter: a later add or wake does. A producer that queues a burst
    // wakes the owning thread once instead of once per command. Callable from any thread.
    void addWithoutWaking(Command command)
    {
        std::lock_guard lock(mutex);
        commands.push_back(std::move(command));
    }

    // Wakes one waiter, which finds every command added so far.
    void wake() { commandAdded.notify_one(); }

    // Runs the oldest command with target; false when there was none. A command added while this
    // call runs is left for a later call. Called by the owning thread.
    bool processNextCommand(T& target)
    {
        Command command;
        {
            std::lock_guard lock(mutex);
            if (commands.empty())
                return false;
            command = std::move(commands.front());
            commands.pop_front();
        }
        if (!command)
            crash("Sanity check failed: an empty command in a command queue");
        command(target);
        return true;
    }

    // Blocks while the queue is running and empty.
    void waitForCommands()
    {
        std::unique_lock lock(mutex);
        commandAdded.wait(lock, [this] { return !isRunning.load() || !commands.empty(); });
    }

    // Clears the running flag and wakes every waiter. The flag is cleared under the lock so that a
    // thread between its test and its wait in waitForCommands cannot miss the wake-up.
    void stop()
    {
        {
            std::lock_guard lock(mutex);
            isRunning = false;
        }
        commandAdded.notify_all();
    }

    bool running() const { return isRunning.load(); }

private:
    std::mutex mutex;
    std::deque<Command> commands;
    std::condition_variable commandAdded;
    std::atomic<bool> isRunning { true };
};

} // namespace quarrytide
