#pragma once
// The block signals a local world has scheduled: one list per game tick in an ordered map, plus an
// index from each position to where its signals wait, so that finding a duplicate and cancelling
// a position cost the position's own signals, not a walk over every pending list. Used on the
// world's thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/PositionHash.h"
#include "world/LocalWorldRecordTypes.h"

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

    // Every scheduled signal by tick.
    const SignalMap& getSignals() const;

private:
    // Where one signal waits: its tick's list and its place in it.
    struct Slot {
        uint64_t tick = 0;
        size_t index = 0;
    };

    // A tick's list in the ordered map, reached without walking the map (its nodes never move),
    // and the entries of it that were cancelled but are still in place; removing them at once
    // would move every later entry and its slot.
    struct TickList {
        std::vector<ScheduledSignal>* entries = nullptr;
        std::vector<bool> cancelledMarks;
        size_t cancelledCount = 0;
    };

    // The tick's list, created empty when the tick has none.
    TickList& listAt(uint64_t tick) const;
    void append(uint64_t tick, const ScheduledSignal& entry);
    void removeSlot(glm::ivec3 pos, uint64_t tick, size_t index);
    // Removes the cancelled entries of a tick's list and moves the slots of the rest.
    void compact(uint64_t tick, TickList& list) const;
    // Forgets the positions whose slot lists a cancel emptied.
    void dropEmptySlotLists();

    // The lists hold cancelled entries until they are compacted, which getSignals does for every
    // list before it answers: the map it shows never holds them. Compacting changes nothing a
    // caller can see, so it runs on a const object too.
    mutable SignalMap signals;
    mutable std::unordered_map<uint64_t, TickList> lists;
    // The list listAt found last; elements of the unordered map stay in place until erased.
    mutable uint64_t lastTick = 0;
    mutable TickList* lastList = nullptr;
    // A cancel empties a position's slot list but keeps it, since most positions are scheduled
    // again at once; emptied lists are dropped in bulk once they are as many as the others.
    mutable std::unordered_map<glm::ivec3, std::vector<Slot>, PositionHash> slots;
    size_t emptySlotLists = 0;
    // While dispatch walks a list: its tick and the index of its next entry.
    bool dispatching = false;
    uint64_t dispatchTick = 0;
    mutable size_t dispatchPosition = 0;
};

}  // namespace quarrytide
