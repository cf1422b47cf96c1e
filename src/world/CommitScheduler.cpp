/*
 * Writes batches of files to the store in tasks, one at a time as long as the caller asks isDue
 * before start, which checks nothing itself. Each commit passes through run, which adds the files
 * an earlier failure left behind, and then finish, which restarts the interval and lowers the
 * in-flight flag. The final commit is queued behind a barrier and, when it fails, repeated by
 * retryFinal until it ends without an error or is abandoned. failedCommitMutex guards the kept
 * files, the final commit's state and the failure reports.
 */
#include "world/CommitScheduler.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/SdlFunctions.h"
#include "foundation/TaskGroup.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace {
CommitScheduler::TickClock orSdlTicks(CommitScheduler::TickClock clock)
{
    if (clock)
        return clock;
    return [] { return static_cast<uint32_t>(sdl::SDL_GetTicks()); };
}
} // namespace

CommitScheduler::CommitScheduler(AtomicDataStore& store, TaskGroup& tasks, TickClock clock)
    : store(store)
    , tasks(tasks)
    , tickClock(orSdlTicks(std::move(clock)))
{
    // The first interval counts from construction, so nothing is due at once.
    lastCommitTicks = tickClock();
}

bool CommitScheduler::isDue() const
{
    if (commitInFlight.load())
        return false;
    // The unsigned difference survives a wrap of the clock: a last commit at 4294967290 and a
    // clock at 10 give 16 ms.
    return static_cast<uint32_t>(tickClock() - lastCommitTicks.load()) >= commitIntervalMs;
}

void CommitScheduler::start(FileMap files, uint64_t generation) { startTask(std::move(files), generation, false); }

void CommitScheduler::startTask(FileMap files, uint64_t generation, bool final)
{
    commitInFlight.exchange(true);
    auto shared = std::make_shared<FileMap>(std::move(files));
    tasks.dispatch([this, shared, generation, final] { finish(run(std::move(*shared), generation), final); }, 1.0f,
        PriorityClass::Fifo);
}

void CommitScheduler::finish(std::string error, bool final)
{
    if (final) {
        const std::lock_guard lock(failedCommitMutex);
        finalEnded = true;
        finalError = finalAbandoned ? std::string() : std::move(error);
    }
    lastCommitTicks = tickClock();
    // Lowered last: whoever sees the flag down also finds the new ticks and the final outcome in
    // place.
    commitInFlight.exchange(false);
}

void CommitScheduler::startFinal(FileMap files, uint64_t generation)
{
    {
        const std::lock_guard lock(failedCommitMutex);
        finalStarted = true;
        finalEnded = false;
        finalError.clear();
        finalGeneration = generation;
    }
    commitInFlight.exchange(true);
    auto shared = std::make_shared<FileMap>(std::move(files));
    tasks.afterBarrier(
        AsyncBarrier::AllTasks, [this, shared, generation] { finish(run(std::move(*shared), generation), true); });
}

bool CommitScheduler::isFinalDone() const
{
    const std::lock_guard lock(failedCommitMutex);
    // A retry leaves finalEnded and the old error standing while it runs, so this stays false
    // until finish stores an empty error.
    return finalAbandoned || (finalEnded && finalError.empty());
}

bool CommitScheduler::isFinalAbandoned() const
{
    const std::lock_guard lock(failedCommitMutex);
    return finalAbandoned;
}

std::string CommitScheduler::getFinalError() const
{
    const std::lock_guard lock(failedCommitMutex);
    return finalError;
}

void CommitScheduler::retryFinal()
{
    if (commitInFlight.load())
        return;
    // The wait counts from the end of the last try, where finish set the ticks.
    if (static_cast<uint32_t>(tickClock() - lastCommitTicks.load()) < finalRetryIntervalMs)
        return;
    uint64_t generation = 0;
    {
        const std::lock_guard lock(failedCommitMutex);
        if (!finalStarted || finalAbandoned || finalError.empty())
            return;
        Log::warn(formatString("Waiting to save the world: $+", finalError));
        generation = finalGeneration;
    }
    // The kept files join the empty commit in run.
    startTask({}, generation, true);
}

void CommitScheduler::abandonFinal()
{
    const std::lock_guard lock(failedCommitMutex);
    finalAbandoned = true;
    finalError.clear();
    // Drops the files already kept; a commit still running drops its own when run sees
    // finalAbandoned.
    failedCommitFiles.clear();
}

std::string CommitScheduler::run(FileMap files, uint64_t generation)
{
    {
        const std::lock_guard lock(failedCommitMutex);
        // try_emplace leaves a name that is already present alone, so the newer commit's bytes win
        // over those kept from the failed one.
        for (auto& [name, bytes] : failedCommitFiles)
            files.try_emplace(name, std::move(bytes));
        failedCommitFiles.clear();
    }
    AtomicDataStore::UpdateFailure failure = AtomicDataStore::UpdateFailure::None;
    const Result<void> committed = store.update(files, generation, &failure);
    if (committed) {
        // noteSaved takes failedCommitMutex itself, so it is called before run locks it again
        // below.
        noteSaved();
        return {};
    }
    if (failure == AtomicDataStore::UpdateFailure::NamesRefused) {
        noteSaved();
        // The commit went through with all it could store: its generation has passed, and the
        // refused names would only be refused again, so they are named once, here.
        std::string names = committed.error();
        std::replace(names.begin(), names.end(), '\n', ' ');
        Log::error(formatString("Saved the world without the files the world file refused: $+", names));
        return {};
    }
    const std::lock_guard lock(failedCommitMutex);
    if (failure == AtomicDataStore::UpdateFailure::Damaged) {
        // No later commit could go through: the world stops rather than lose its play unseen.
        if (damage.empty())
            damage = committed.error();
        failedCommitFiles.clear();
        // The empty error lets a final commit count as done instead of being retried; getDamage
        // carries the reason.
        return {};
    }
    // The reason once, not at every try: the tries that follow say they wait (retryFinal).
    if (committed.error() != failureLogged) {
        Log::error(formatString("Saving the world failed: $+", committed.error()));
        failureLogged = committed.error();
    }
    ++failedTries;
    // The writes of an abandoned commit are kept for the next one, and the chunks they carry stay
    // loaded until a commit stores them: their generation passes only then.
    if (finalAbandoned)
        return {};
    failedCommitFiles = std::move(files);
    return committed.error();
}

void CommitScheduler::noteSaved()
{
    const std::lock_guard lock(failedCommitMutex);
    if (failedTries > 0) {
        Log::info(formatString("Saved the world after $+ failed $+.", failedTries, failedTries == 1 ? "try" : "tries"));
        failedTriesBeforeLastSave = failedTries;
    }
    failedTries = 0;
    failureLogged.clear();
}

std::string CommitScheduler::getDamage() const
{
    const std::lock_guard lock(failedCommitMutex);
    return damage;
}

CommitScheduler::SaveState CommitScheduler::getSaveState() const
{
    const std::lock_guard lock(failedCommitMutex);
    // After three failed tries and a save this gives an empty reason and 3; later saves without
    // failures leave the 3 in place.
    return { failedTries > 0 ? failureLogged : std::string(), failedTriesBeforeLastSave };
}

} // namespace quarrytide
