#include "world/SignalScheduler.h"

#include <algorithm>
#include <utility>

namespace quarrytide {

void SignalScheduler::assign(SignalMap loaded)
{
    signals = std::move(loaded);
    cancelled.clear();
    slots.clear();
    for (const auto& [tick, list] : signals) {
        for (size_t i = 0; i < list.size(); ++i)
            slots[list[i].pos].push_back({ tick, i });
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

void SignalScheduler::append(uint64_t tick, const ScheduledSignal& entry)
{
    std::vector<ScheduledSignal>& list = signals[tick];
    slots[entry.pos].push_back({ tick, list.size() });
    list.push_back(entry);
}

void SignalScheduler::cancel(glm::ivec3 pos)
{
    const auto found = slots.find(pos);
    if (found == slots.end())
        return;
    const std::vector<Slot> waiting = std::move(found->second);
    slots.erase(found);
    for (const Slot& slot : waiting) {
        Cancelled& marks = cancelled[slot.tick];
        const size_t listSize = signals[slot.tick].size();
        marks.marks.resize(listSize, false);
        marks.marks[slot.index] = true;
        ++marks.count;
    }
    // A list is compacted once half of it is cancelled, so its dead entries never outnumber the
    // live ones and the work of compacting is paid for by the cancels before it.
    for (const Slot& slot : waiting) {
        const auto marks = cancelled.find(slot.tick);
        if (marks != cancelled.end() && marks->second.count * 2 >= signals[slot.tick].size())
            compact(slot.tick);
    }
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

bool SignalScheduler::isCancelled(uint64_t tick, size_t index) const
{
    if (cancelled.empty())
        return false;
    const auto marks = cancelled.find(tick);
    return marks != cancelled.end() && index < marks->second.marks.size() && marks->second.marks[index];
}

void SignalScheduler::compact(uint64_t tick) const
{
    const auto marks = cancelled.find(tick);
    if (marks == cancelled.end())
        return;
    std::vector<ScheduledSignal>& list = signals[tick];
    const std::vector<bool>& dead = marks->second.marks;
    const bool walked = dispatching && tick == dispatchTick;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i < dead.size() && dead[i]) {
            // An entry removed before the dispatch cursor moves the cursor back with the rest.
            if (walked && i < dispatchPosition)
                --dispatchPosition;
            continue;
        }
        if (kept != i) {
            // Entries already dispatched have left the index.
            if (const auto found = slots.find(list[i].pos); found != slots.end()) {
                for (Slot& slot : found->second) {
                    if (slot.tick == tick && slot.index == i)
                        slot.index = kept;
                }
            }
            list[kept] = list[i];
        }
        ++kept;
    }
    list.resize(kept);
    cancelled.erase(marks);
}

void SignalScheduler::dispatch(uint64_t tick, const Deliver& deliver)
{
    const auto current = signals.find(tick);
    if (current == signals.end())
        return;
    dispatching = true;
    dispatchTick = tick;
    dispatchPosition = 0;
    // deliver may schedule (always for later ticks) and cancel (also in this list), so the list is
    // read afresh at every step; the map's nodes never move.
    while (dispatchPosition < current->second.size()) {
        const size_t index = dispatchPosition++;
        if (isCancelled(tick, index))
            continue;
        const ScheduledSignal entry = current->second[index];
        removeSlot(entry.pos, tick, index);
        if (!deliver(entry))
            append(tick + 1, entry);
    }
    dispatching = false;
    cancelled.erase(tick);
    signals.erase(current);
}

const SignalScheduler::SignalMap& SignalScheduler::getSignals() const
{
    while (!cancelled.empty())
        compact(cancelled.begin()->first);
    return signals;
}

}  // namespace quarrytide
