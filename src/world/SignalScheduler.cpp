#include "world/SignalScheduler.h"

#include <algorithm>
#include <utility>

namespace quarrytide {

void SignalScheduler::assign(SignalMap loaded)
{
    signals = std::move(loaded);
    lists.clear();
    lastList = nullptr;
    slots.clear();
    emptySlotLists = 0;
    for (auto& [tick, entries] : signals) {
        lists[tick].entries = &entries;
        for (size_t i = 0; i < entries.size(); ++i)
            slots[entries[i].pos].push_back({ tick, i });
    }
}

bool SignalScheduler::schedule(uint64_t tick, const ScheduledSignal& entry)
{
    if (const auto found = slots.find(entry.pos); found != slots.end()) {
        const std::vector<Slot>& waiting = found->second;
        if (std::any_of(waiting.begin(), waiting.end(), [tick](const Slot& slot) { return slot.tick == tick; }))
            return false;
    }
    append(tick, entry);
    return true;
}

SignalScheduler::TickList& SignalScheduler::listAt(uint64_t tick) const
{
    // Signals come in runs for one tick (a tick's neighbour updates, a burst of placements).
    if (lastList && lastTick == tick)
        return *lastList;
    TickList& list = lists[tick];
    if (!list.entries)
        list.entries = &signals[tick];
    lastTick = tick;
    lastList = &list;
    return list;
}

void SignalScheduler::append(uint64_t tick, const ScheduledSignal& entry)
{
    std::vector<ScheduledSignal>& entries = *listAt(tick).entries;
    const auto [found, inserted] = slots.try_emplace(entry.pos);
    if (!inserted && found->second.empty())
        --emptySlotLists;
    found->second.push_back({ tick, entries.size() });
    entries.push_back(entry);
}

void SignalScheduler::cancel(glm::ivec3 pos)
{
    const auto found = slots.find(pos);
    if (found == slots.end() || found->second.empty())
        return;
    std::vector<Slot>& waiting = found->second;
    // A list is compacted once half of it is cancelled, so its dead entries never outnumber the
    // live ones and the work of compacting is paid for by the cancels before it. Compacting
    // moves live entries only: a later slot of this position (a duplicate in the same list) has
    // its index moved in place before the loop reaches it.
    for (const Slot& slot : waiting) {
        TickList& list = listAt(slot.tick);
        list.cancelledMarks.resize(list.entries->size(), false);
        list.cancelledMarks[slot.index] = true;
        ++list.cancelledCount;
        if (list.cancelledCount * 2 >= list.entries->size())
            compact(slot.tick, list);
    }
    waiting.clear();
    ++emptySlotLists;
    if (emptySlotLists > 1024 && emptySlotLists * 2 > slots.size())
        dropEmptySlotLists();
}

void SignalScheduler::dropEmptySlotLists()
{
    std::erase_if(slots, [](const auto& entry) { return entry.second.empty(); });
    emptySlotLists = 0;
}

void SignalScheduler::removeSlot(glm::ivec3 pos, uint64_t tick, size_t index)
{
    const auto found = slots.find(pos);
    if (found == slots.end())
        return;
    std::vector<Slot>& waiting = found->second;
    const auto slot = std::find_if(
        waiting.begin(), waiting.end(), [&](const Slot& s) { return s.tick == tick && s.index == index; });
    if (slot == waiting.end())
        return;
    waiting.erase(slot);
    if (waiting.empty())
        slots.erase(found);
}

void SignalScheduler::compact(uint64_t tick, TickList& list) const
{
    if (list.cancelledCount == 0)
        return;
    std::vector<ScheduledSignal>& entries = *list.entries;
    const std::vector<bool>& dead = list.cancelledMarks;
    const bool walked = dispatching && tick == dispatchTick;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i < dead.size() && dead[i]) {
            // An entry removed before the dispatch cursor moves the cursor back with the rest.
            if (walked && i < dispatchPosition)
                --dispatchPosition;
            continue;
        }
        if (kept != i) {
            // Entries already dispatched have left the index.
            if (const auto found = slots.find(entries[i].pos); found != slots.end()) {
                for (Slot& slot : found->second) {
                    if (slot.tick == tick && slot.index == i)
                        slot.index = kept;
                }
            }
            entries[kept] = entries[i];
        }
        ++kept;
    }
    entries.resize(kept);
    list.cancelledMarks.clear();
    list.cancelledCount = 0;
}

void SignalScheduler::dispatch(uint64_t tick, const Deliver& deliver)
{
    const auto current = signals.find(tick);
    if (current == signals.end())
        return;
    // deliver may schedule (always for later ticks) and cancel (also in this list), so the list is
    // read afresh at every step; neither the map's nodes nor the index's elements move.
    TickList& list = listAt(tick);
    std::vector<ScheduledSignal>& entries = current->second;
    dispatching = true;
    dispatchTick = tick;
    dispatchPosition = 0;
    while (dispatchPosition < entries.size()) {
        const size_t index = dispatchPosition++;
        if (index < list.cancelledMarks.size() && list.cancelledMarks[index])
            continue;
        const ScheduledSignal entry = entries[index];
        removeSlot(entry.pos, tick, index);
        if (!deliver(entry))
            append(tick + 1, entry);
    }
    dispatching = false;
    if (lastTick == tick)
        lastList = nullptr;
    lists.erase(tick);
    signals.erase(current);
}

const SignalScheduler::SignalMap& SignalScheduler::getSignals() const
{
    for (auto& [tick, list] : lists)
        compact(tick, list);
    return signals;
}

}  // namespace quarrytide
