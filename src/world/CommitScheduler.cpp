#include "world/CommitScheduler.h"

#include <SDL2/SDL_timer.h>

#include <memory>
#include <utility>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/TaskGroup.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

namespace {
CommitScheduler::TickClock orSdlTicks(CommitScheduler::TickClock clock)
{
    if (clock)
        return clock;
    return [] { return static_cast<uint32_t>(SDL_GetTicks()); };
}
} // namespace

CommitScheduler::CommitScheduler(AtomicDataStore& store, TaskGroup& tasks, TickClock clock)
    : store(store)
    , tasks(tasks)
    , tickClock(orSdlTicks(std::move(clock)))
{
    lastCommitTicks = tickClock();
}

bool CommitScheduler::isDue() const
{
    if (commitInFlight.load())
        return false;
    return static_cast<uint32_t>(tickClock() - lastCommitTicks.load()) >= commitIntervalMs;
}

void CommitScheduler::start(FileMap files, uint64_t generation)
{
    commitInFlight.exchange(true);
    auto shared = std::make_shared<FileMap>(std::move(files));
    tasks.dispatch(
        [this, shared, generation] {
            run(std::move(*shared), generation);
            lastCommitTicks = tickClock();
            commitInFlight.exchange(false);
        },
        1.0f, PriorityClass::Fifo);
}

void CommitScheduler::startFinal(FileMap files, uint64_t generation)
{
    auto shared = std::make_shared<FileMap>(std::move(files));
    tasks.afterBarrier(AsyncBarrier::AllTasks, [this, shared, generation] { run(std::move(*shared), generation); });
}

void CommitScheduler::run(FileMap files, uint64_t generation)
{
    {
        const std::lock_guard lock(failedCommitMutex);
        for (auto& [name, bytes] : failedCommitFiles)
            files.try_emplace(name, std::move(bytes));
        failedCommitFiles.clear();
    }
    const std::string error = store.update(files, generation);
    if (error.empty())
        return;
    Log::error(formatString("Saving the world failed: $+", error));
    // A commit that went through with some names refused stored all it could: its generation has
    // passed, and the refused names would only be refused again.
    if (store.hasGenerationPassed(generation))
        return;
    // The writes of an abandoned commit are kept for the next one, and the chunks they carry stay
    // loaded until a commit stores them: their generation passes only then.
    const std::lock_guard lock(failedCommitMutex);
    failedCommitFiles = std::move(files);
}

}  // namespace quarrytide
