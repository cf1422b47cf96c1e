#pragma once
// A counting semaphore that admits its waiters in the order they came: the slots of the password
// hashes, where a login that has waited longest goes next rather than whichever thread the
// scheduler happens to wake.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quarrytide {

class FairSlots {
public:
    explicit FairSlots(int slots)
        : free(slots)
    {
    }
    FairSlots(const FairSlots&) = delete;
    FairSlots& operator=(const FairSlots&) = delete;

    // Blocks until a slot is free and every earlier caller has had one.
    void acquire()
    {
        std::unique_lock lock(mutex);
        const uint64_t ticket = nextTicket++;
        changed.wait(lock, [&] { return ticket == nextAdmitted && free > 0; });
        ++nextAdmitted;
        --free;
        // The next ticket may be admitted too when another slot is free.
        changed.notify_all();
    }

    void release()
    {
        {
            std::lock_guard lock(mutex);
            ++free;
        }
        changed.notify_all();
    }

    // Callers blocked in acquire at this moment.
    int waiting() const
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(nextTicket - nextAdmitted);
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int free;
    uint64_t nextTicket = 0;
    uint64_t nextAdmitted = 0;
};

} // namespace quarrytide
