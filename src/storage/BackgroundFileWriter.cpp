/*
 * Paths and bytes queue under one mutex, and at most one drain loop runs at a time. A write that
 * finds no loop running sets the writing flag and starts one; the loop clears the flag under the
 * same lock in which it finds the queue empty. So an entry is either seen by the running loop or
 * makes its own caller start another. The disk write and the failure report run with the lock
 * released, so callers can keep queuing meanwhile.
 */
#include "storage/BackgroundFileWriter.h"

#include <algorithm>
#include <atomic>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/Result.h"
#include "storage/ReplaceFile.h"

namespace quarrytide {

BackgroundFileWriter::BackgroundFileWriter(FailureReport onFailure)
    : onFailure(std::move(onFailure))
{
}

BackgroundFileWriter::~BackgroundFileWriter() { waitUntilWritten(); }

void BackgroundFileWriter::write(const std::string& path, std::string bytes)
{
    {
        const std::lock_guard lock(mutex);
        const auto same
            = std::find_if(pending.begin(), pending.end(), [&](const auto& entry) { return entry.first == path; });
        // A replaced entry keeps its place: with a and b queued, new bytes for a still go out
        // before b.
        if (same != pending.end())
            same->second = std::move(bytes);
        else
            pending.emplace_back(path, std::move(bytes));
        if (writing)
            return;
        writing = true;
    }
    const std::string failed = backgroundThreads().start([this] { writeUntilNothingIsLeft(); });
    if (failed.empty())
        return;
    Log::warn(formatString("Failed to start the file writer's thread ($+); writing on this thread.", failed));
    writeUntilNothingIsLeft();
}

void BackgroundFileWriter::waitUntilWritten()
{
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return !writing; });
}

void BackgroundFileWriter::setHold(TestHold newHold)
{
    const std::lock_guard lock(mutex);
    hold = std::move(newHold);
}

void BackgroundFileWriter::writeUntilNothingIsLeft()
{
    static const std::atomic<bool> neverAbandoned { false };
    for (;;) {
        TestHold held;
        {
            const std::lock_guard lock(mutex);
            // Copied so that the wait below runs without the lock, leaving write and setHold free
            // to proceed.
            held = hold;
        }
        if (held)
            waitWhileHeld([&held] { return held() && !backgroundThreads().isStopping(); }, neverAbandoned);
        std::pair<std::string, std::string> next;
        {
            const std::lock_guard lock(mutex);
            if (pending.empty()) {
                // The last touch of this object: a waiter may destroy it once the lock is free.
                writing = false;
                finished.notify_all();
                return;
            }
            // Taken out before the write, so bytes handed over for this path meanwhile form a new
            // entry, written afterwards.
            next = std::move(pending.front());
            pending.erase(pending.begin());
        }
        if (const Result<void> written = replaceFile(next.first, next.second); !written && onFailure)
            onFailure(next.first, written.error());
    }
}

} // namespace quarrytide
