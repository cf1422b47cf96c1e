#pragma once
// When a local world's write plan goes into its world file: one commit at a time, as a task of the
// world's task group, no sooner than 2001 ms after the previous one ended; the files of a commit
// that the store refused go into the next one. The world's thread starts commits; the task runs
// on a worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarrytide {

class AtomicDataStore;
class TaskGroup;

class CommitScheduler {
public:
    // Milliseconds of a monotonic counter that may wrap; SDL's tick counter unless a caller
    // passes its own. It is read on the world's thread and by the commit task on a worker.
    using TickClock = std::function<uint32_t()>;
    // The same map as the store's FileMap: file names to their new contents.
    using FileMap = std::unordered_map<std::string, std::vector<uint8_t>>;

    static constexpr uint32_t commitIntervalMs = 2001;

    // The interval starts now.
    CommitScheduler(AtomicDataStore& store, TaskGroup& tasks, TickClock tickClock);
    CommitScheduler(const CommitScheduler&) = delete;
    CommitScheduler& operator=(const CommitScheduler&) = delete;

    // No commit is in flight and the interval has passed since the last one ended.
    bool isDue() const;
    bool isCommitInFlight() const { return commitInFlight.load(); }
    // Commits the files, which carry the plan's generation, as one task.
    void start(FileMap files, uint64_t generation);
    // The world's last commit: it runs once every worker has finished all its tasks.
    void startFinal(FileMap files, uint64_t generation);

private:
    void run(FileMap files, uint64_t generation);

    AtomicDataStore& store;
    TaskGroup& tasks;
    const TickClock tickClock;
    std::atomic<bool> commitInFlight { false };
    std::atomic<uint32_t> lastCommitTicks { 0 };
    // Files of a commit that the store refused, handed back by the commit task and written again
    // by the next commit unless a newer plan replaces them.
    std::mutex failedCommitMutex;
    FileMap failedCommitFiles;
};

}  // namespace quarrytide
