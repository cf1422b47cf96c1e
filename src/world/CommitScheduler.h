#pragma once
// When a local world's write plan goes into its world file: one commit at a time, as a task of the
// world's task group, no sooner than 2001 ms after the previous one ended; the files of a commit
// that failed to write go into the next one. The final commit of a closing world that fails is
// tried again with its files every few seconds until it goes through or is given up, since no
// later commit would take them. A commit that meets damage in the file's tables is not tried
// again: no later one could go through, and getDamage says why. A commit that fails logs its
// reason ("Saving the world failed: <reason>") once while the following ones fail for the same
// reason; each later try of the final commit logs "Waiting to save the world: <reason>", and the
// commit that goes through after failures says after how many. getSaveState tells the world the
// same, so that it can tell its players. The world's thread starts commits; the task runs on a
// worker.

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
    // The least time between the end of a failed final commit and its next try.
    static constexpr uint32_t finalRetryIntervalMs = 3000;

    // How the saves stand.
    struct SaveState {
        // The reason of the failed commits since the last one that went through; empty while the
        // last commit went through (or none has ended).
        std::string failure;
        // The failed commits of the last run of failures that a commit ended.
        int failedTriesBeforeLastSave = 0;
    };

    // The interval starts now.
    CommitScheduler(AtomicDataStore& store, TaskGroup& tasks, TickClock tickClock);
    CommitScheduler(const CommitScheduler&) = delete;
    CommitScheduler& operator=(const CommitScheduler&) = delete;

    // No commit is in flight and the interval has passed since the last one ended.
    bool isDue() const;
    bool isCommitInFlight() const { return commitInFlight.load(); }
    // Commits the files, which carry the plan's generation, as one task.
    void start(FileMap files, uint64_t generation);
    // The world's last commit: it runs once every worker has finished all its tasks. Called again
    // once the last one went through, for what a closed world planned after it.
    void startFinal(FileMap files, uint64_t generation);
    bool isFinalAbandoned() const;
    // The final commit has ended and gone through, or was given up. Any thread.
    bool isFinalDone() const;
    // Why the final commit has not gone through, while its files wait for another try; empty
    // before it ends, once it succeeded, and after abandonFinal. Any thread.
    std::string getFinalError() const;
    // Once the final commit failed and finalRetryIntervalMs has passed since its last try ended,
    // logs "Waiting to save the world: <reason>" and commits its files again as one task.
    void retryFinal();
    // Gives the final commit up: its files are dropped and no try starts after this one; a try in
    // flight still ends as it will.
    void abandonFinal();
    // Why the world file can take no more commits: the reason of the first commit that met damage
    // in it, whose files were dropped; empty while none has. A final commit that met it counts
    // as done. Any thread.
    std::string getDamage() const;
    // Any thread.
    SaveState getSaveState() const;

private:
    // Commits the files with those a failed commit left; the reason when they are kept for
    // another try, else empty.
    std::string run(FileMap files, uint64_t generation);
    void startTask(FileMap files, uint64_t generation, bool final);
    // The end of a commit task: records a final commit's outcome and starts the interval.
    void finish(std::string error, bool final);
    // A commit went through: the end of a run of failed ones is logged.
    void noteSaved();

    AtomicDataStore& store;
    TaskGroup& tasks;
    const TickClock tickClock;
    std::atomic<bool> commitInFlight { false };
    std::atomic<uint32_t> lastCommitTicks { 0 };
    // Files of a commit that the store refused, handed back by the commit task and written again
    // by the next commit unless a newer plan replaces them.
    mutable std::mutex failedCommitMutex;
    FileMap failedCommitFiles;
    // The final commit, guarded by failedCommitMutex: its generation once started, whether a try
    // has ended, the reason the last one failed, and whether it was given up.
    bool finalStarted = false;
    bool finalEnded = false;
    uint64_t finalGeneration = 0;
    std::string finalError;
    bool finalAbandoned = false;
    std::string damage;
    // The commits that failed since the last one went through, and the reason last logged of
    // them: a save that keeps failing for one reason logs it once.
    int failedTries = 0;
    std::string failureLogged;
    int failedTriesBeforeLastSave = 0;
};

} // namespace quarrytide
