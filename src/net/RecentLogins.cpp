/*
 * Maps each address to its last grant time under one mutex; age is checked at lookup, and expired
 * entries are erased only when a new address finds the table full.
 */
#include "net/RecentLogins.h"

#include <algorithm>

namespace quarrytide {

// A limit of 0 becomes 1: otherwise makeRoom would erase end() of an empty table.
RecentLogins::RecentLogins(std::chrono::milliseconds remembered, size_t maxAddresses)
    : remembered(remembered)
    , maxAddresses(std::max<size_t>(maxAddresses, 1))
{
}

void RecentLogins::record(const std::string& address, Clock::time_point now)
{
    std::lock_guard guard(mutex);
    const auto found = granted.find(address);
    // A known address needs no new slot, so nothing is evicted.
    if (found != granted.end()) {
        found->second = now;
        return;
    }
    makeRoom(now);
    granted.emplace(address, now);
}

bool RecentLogins::contains(const std::string& address, Clock::time_point now) const
{
    std::lock_guard guard(mutex);
    const auto found = granted.find(address);
    // At exactly the remembered age an entry no longer counts, matching makeRoom.
    return found != granted.end() && now - found->second < remembered;
}

size_t RecentLogins::size() const
{
    std::lock_guard guard(mutex);
    return granted.size();
}

void RecentLogins::makeRoom(Clock::time_point now)
{
    if (granted.size() < maxAddresses)
        return;
    std::erase_if(granted, [&](const auto& item) { return now - item.second >= remembered; });
    if (granted.size() < maxAddresses)
        return;
    // Nothing had expired, so a full scan frees one slot.
    const auto oldest = std::min_element(
        granted.begin(), granted.end(), [](const auto& left, const auto& right) { return left.second < right.second; });
    granted.erase(oldest);
}

} // namespace quarrytide
