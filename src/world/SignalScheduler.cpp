/*
 * Keeps block signals in tick order by moving pool indices between linked lists. A signal enters
 * through append, which takes a pool slot and links it into both its tick's list and its
 * position's chain. It leaves through dispatch or cancel, which undo both links before the slot
 * goes back to the free chain. Links are indices, not pointers, because the pool may move when it
 * grows. Changes only mark the map behind getSignals as stale.
 */
#include "world/SignalScheduler.h"

#include <algorithm>
#include <utility>

namespace quarrytide {

void SignalScheduler::assign(SignalMap loaded)
{
    entries.clear();
    firstFreeEntry = none;
    listByTick.clear();
    chainByPosition.clear();
    // A tick loaded without signals still gets its empty list. The map is handed over last because
    // listAt and append mark it stale.
    for (const auto& [tick, loadedEntries] : loaded) {
        listAt(tick);
        for (const ScheduledSignal& entry : loadedEntries)
            append(tick, listAt(tick), entry);
    }
    shown = std::move(loaded);
    shownCurrent = true;
}

bool SignalScheduler::schedule(uint64_t tick, const ScheduledSignal& entry)
{
    // The list lookup comes first, so a tick without a list skips the walk along the position's
    // chain.
    if (listByTick.find(tick) && waitsAt(entry.pos, tick))
        return false;
    append(tick, listAt(tick), entry);
    return true;
}

void SignalScheduler::cancel(glm::ivec3 pos)
{
    const uint32_t* const chain = chainByPosition.find(pos);
    if (!chain)
        return;
    uint32_t index = *chain;
    // The whole chain goes at once, so the loop mends only the tick lists.
    chainByPosition.erase(pos);
    while (index != none) {
        const uint32_t next = entries[index].nextAtPosition;
        unlinkFromList(index);
        freeEntry(index);
        index = next;
    }
    shownCurrent = false;
}

void SignalScheduler::dispatch(uint64_t tick, const Deliver& deliver)
{
    if (!listByTick.find(tick))
        return;
    shownCurrent = false;
    // deliver may schedule and cancel, also in this list, which may move the lists in their
    // index; so the list is found afresh at every step.
    for (;;) {
        const uint32_t index = listByTick.find(tick)->first;
        if (index == none)
            break;
        // A copy, since the slot is freed before deliver runs and a signal scheduled there may
        // reuse it.
        const ScheduledSignal entry = entries[index].signal;
        unlinkFromList(index);
        unlinkFromPosition(index);
        freeEntry(index);
        // A signal refused at tick 10 joins the end of tick 11's list, behind those already
        // waiting there.
        if (!deliver(entry))
            append(tick + 1, listAt(tick + 1), entry);
    }
    listByTick.erase(tick);
}

const SignalScheduler::SignalMap& SignalScheduler::getSignals() const
{
    if (shownCurrent)
        return shown;
    std::vector<std::pair<uint64_t, uint32_t>> order;
    order.reserve(listByTick.size());
    listByTick.forEach([&](uint64_t tick, const TickList& list) { order.emplace_back(tick, list.first); });
    // The index has no order of its own; ticks are unique, so they alone decide the sort.
    std::sort(order.begin(), order.end());
    SignalMap built;
    for (const auto& [tick, first] : order) {
        std::vector<ScheduledSignal> signals;
        for (uint32_t index = first; index != none; index = entries[index].next)
            signals.push_back(entries[index].signal);
        built.emplace_hint(built.end(), tick, std::move(signals));
    }
    shown = std::move(built);
    shownCurrent = true;
    return shown;
}

SignalScheduler::TickList& SignalScheduler::listAt(uint64_t tick)
{
    shownCurrent = false;
    return listByTick.findOrAdd(tick, TickList {});
}

void SignalScheduler::append(uint64_t tick, TickList& list, const ScheduledSignal& signal)
{
    const uint32_t index = newEntry();
    Entry& entry = entries[index];
    entry.signal = signal;
    entry.tick = tick;
    entry.previous = list.last;
    entry.next = none;
    if (list.last != none)
        entries[list.last].next = index;
    else
        list.first = index;
    list.last = index;
    const uint32_t* const chain = chainByPosition.find(signal.pos);
    entry.nextAtPosition = chain ? *chain : none;
    // The newest entry heads the chain. findOrAdd returns an existing head unchanged, so the
    // assignment is what replaces it.
    chainByPosition.findOrAdd(signal.pos, index) = index;
    shownCurrent = false;
}

bool SignalScheduler::waitsAt(glm::ivec3 pos, uint64_t tick) const
{
    const uint32_t* const chain = chainByPosition.find(pos);
    for (uint32_t index = chain ? *chain : none; index != none; index = entries[index].nextAtPosition) {
        if (entries[index].tick == tick)
            return true;
    }
    return false;
}

void SignalScheduler::unlinkFromList(uint32_t index)
{
    const Entry& entry = entries[index];
    // The list exists as long as an entry is linked in it: dispatch erases a list only once it is
    // empty.
    TickList& list = *listByTick.find(entry.tick);
    if (entry.previous != none)
        entries[entry.previous].next = entry.next;
    else
        list.first = entry.next;
    if (entry.next != none)
        entries[entry.next].previous = entry.previous;
    else
        list.last = entry.previous;
}

void SignalScheduler::unlinkFromPosition(uint32_t index)
{
    const glm::ivec3 pos = entries[index].signal.pos;
    uint32_t* const chain = chainByPosition.find(pos);
    const uint32_t after = entries[index].nextAtPosition;
    if (*chain == index) {
        // The last entry's key must be erased, not set to none, which marks a vacant slot in the
        // index.
        if (after == none)
            chainByPosition.erase(pos);
        else
            *chain = after;
        return;
    }
    // The chain is linked one way, so the predecessor has to be searched for.
    for (uint32_t at = *chain; at != none; at = entries[at].nextAtPosition) {
        if (entries[at].nextAtPosition == index) {
            entries[at].nextAtPosition = after;
            return;
        }
    }
}

uint32_t SignalScheduler::newEntry()
{
    if (firstFreeEntry == none) {
        entries.emplace_back();
        return static_cast<uint32_t>(entries.size() - 1);
    }
    // A reused slot still holds its old fields; append overwrites them all.
    const uint32_t index = firstFreeEntry;
    firstFreeEntry = entries[index].next;
    return index;
}

void SignalScheduler::freeEntry(uint32_t index)
{
    // Overwrites next, so the entry must be unlinked from its list first. Slots are reused last
    // in, first out: after freeing 3, then 5, newEntry gives 5, then 3.
    entries[index].next = firstFreeEntry;
    firstFreeEntry = index;
}

} // namespace quarrytide
