#pragma once
// The block signals a local world has scheduled. Every signal is an entry of one pool, linked into
// its tick's list (in the order the signals came) and into a chain of the entries of its position,
// and two flat indices find a tick's list and a position's chain. So scheduling, cancelling and
// dispatching a signal cost a few array reads and no allocation once the pool has grown, however
// many signals wait. Used on the world's thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "world/LocalWorldRecordTypes.h"
#include "world/SignalSchedulerIndex.h"

namespace quarrytide {

class SignalScheduler {
public:
    using ScheduledSignal = LocalWorldRecords::ScheduledSignal;
    using SignalMap = LocalWorldRecords::SignalMap;
    // Answers whether the signal was delivered; one that was not waits for the next tick.
    using Deliver = std::function<bool(const ScheduledSignal&)>;

    // Replaces every scheduled signal, as read from a world file.
    void assign(SignalMap loaded);
    // Appends the signal to the tick's list unless that list already holds one for its position;
    // answers whether it was appended.
    bool schedule(uint64_t tick, const ScheduledSignal& entry);
    // Drops every scheduled signal for the position, keeping the order of the others. Lists it
    // empties stay until their tick is dispatched.
    void cancel(glm::ivec3 pos);
    // Hands the tick's signals to deliver in order, then drops the tick's list. A signal deliver
    // refuses goes to the end of the next tick's list without the duplicate test. deliver may
    // schedule (for later ticks) and cancel, also signals of the list being dispatched.
    void dispatch(uint64_t tick, const Deliver& deliver);

    // Every scheduled signal by tick. The map is built from the lists when it is asked for after
    // a change (a save, a debug query), not kept up to date by every schedule and cancel.
    const SignalMap& getSignals() const;

private:
    static constexpr uint32_t none = UINT32_MAX;

    // One scheduled signal: its tick, its neighbours in the tick's list and the next entry of its
    // position. Free entries are chained through next.
    struct Entry {
        ScheduledSignal signal;
        uint64_t tick = 0;
        uint32_t previous = none;
        uint32_t next = none;
        uint32_t nextAtPosition = none;
    };

    // The ends of a tick's list, kept in the tick index itself so that finding a list is one
    // read. A list may be empty: it stays from its first signal until its tick is dispatched.
    struct TickList {
        uint32_t first = none;
        uint32_t last = none;

        bool operator==(const TickList&) const = default;
    };
    // No list has a first entry without a last one.
    static constexpr TickList vacantList { none, 0 };

    struct TickHash {
        uint64_t operator()(uint64_t tick) const { return tick; }
    };
    struct PositionKeyHash {
        uint64_t operator()(glm::ivec3 pos) const { return PositionHash {}(pos); }
    };

    TickList& listAt(uint64_t tick);
    void append(uint64_t tick, TickList& list, const ScheduledSignal& signal);
    bool waitsAt(glm::ivec3 pos, uint64_t tick) const;
    void unlinkFromList(uint32_t index);
    void unlinkFromPosition(uint32_t index);
    uint32_t newEntry();
    void freeEntry(uint32_t index);

    std::vector<Entry> entries;
    uint32_t firstFreeEntry = none;
    // A tick's list by the tick; the first entry of a position's chain by the position.
    SignalSchedulerIndex<uint64_t, TickList, TickHash, vacantList> listByTick;
    SignalSchedulerIndex<glm::ivec3, uint32_t, PositionKeyHash, none> chainByPosition;

    // What getSignals answered last, and whether a change has made it stale since.
    mutable SignalMap shown;
    mutable bool shownCurrent = true;
};

} // namespace quarrytide
