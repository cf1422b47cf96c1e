/*
 * Keeps one record of failures, last failure time and end of wait per key, with every time point
 * passed in by the caller rather than read from a clock. A failure updates the record and computes
 * the wait, a query only compares times, and a success erases the record. Records and policy share
 * one mutex, which the public operations take; the two private helpers expect it to be held
 * already.
 */
#include "net/LoginBackoff.h"

#include <algorithm>

namespace quarrytide {

using std::chrono::milliseconds;

LoginBackoff::LoginBackoff()
    : LoginBackoff(Policy {})
{
}

LoginBackoff::LoginBackoff(Policy policy)
    : policy(policy)
{
}

void LoginBackoff::setPolicy(Policy newPolicy)
{
    std::lock_guard guard(mutex);
    policy = newPolicy;
}

bool LoginBackoff::isForgotten(const Entry& entry, Clock::time_point now) const
{
    // Both conditions count: under a policy whose delays outlast forgetAfter, the quiet time alone
    // would drop a key still waiting.
    return now >= entry.waitUntil && now - entry.lastFailure >= policy.forgetAfter;
}

milliseconds LoginBackoff::waitFor(const std::string& key, Clock::time_point now) const
{
    std::lock_guard guard(mutex);
    const auto found = entries.find(key);
    if (found == entries.end() || now >= found->second.waitUntil)
        return milliseconds(0);
    // Rounded up, so that a wait shorter than a millisecond is not reported as none.
    return std::chrono::ceil<milliseconds>(found->second.waitUntil - now);
}

milliseconds LoginBackoff::recordFailure(const std::string& key, Clock::time_point now)
{
    std::lock_guard guard(mutex);
    auto found = entries.find(key);
    if (found == entries.end()) {
        // Runs before the insertion, so that the new key cannot be evicted itself and the iterator
        // below stays valid.
        makeRoom(now);
        found = entries.emplace(key, Entry {}).first;
    }
    Entry& entry = found->second;
    if (isForgotten(entry, now))
        entry = Entry {};
    ++entry.failures;
    entry.lastFailure = now;
    const int beyond = entry.failures - policy.freeFailures;
    if (beyond <= 0)
        return milliseconds(0);
    // Doubling stops at the cap long before the shift could overflow.
    milliseconds delay = policy.firstDelay;
    // With the default policy the sixth failure gives 1000 ms, the seventh 2000 and the fourteenth
    // 256000; the fifteenth doubles to 512000 and is cut to 300000 below.
    for (int step = 1; step < beyond && delay < policy.maxDelay; ++step)
        delay *= 2;
    delay = std::min(delay, policy.maxDelay);
    entry.waitUntil = now + delay;
    return delay;
}

void LoginBackoff::recordSuccess(const std::string& key)
{
    std::lock_guard guard(mutex);
    entries.erase(key);
}

int LoginBackoff::failuresOf(const std::string& key, Clock::time_point now) const
{
    std::lock_guard guard(mutex);
    const auto found = entries.find(key);
    return found == entries.end() || isForgotten(found->second, now) ? 0 : found->second.failures;
}

size_t LoginBackoff::size() const
{
    std::lock_guard guard(mutex);
    return entries.size();
}

void LoginBackoff::makeRoom(Clock::time_point now)
{
    if (entries.size() < policy.maxKeys)
        return;
    std::erase_if(entries, [&](const auto& item) { return isForgotten(item.second, now); });
    // The empty check matters when maxKeys is 0: there would be no element to erase.
    if (entries.size() < policy.maxKeys || entries.empty())
        return;
    const auto quietest = std::min_element(entries.begin(), entries.end(),
        [](const auto& left, const auto& right) { return left.second.lastFailure < right.second.lastFailure; });
    entries.erase(quietest);
}

} // namespace quarrytide
