#pragma once
// Slows password guessing against one kind of key (an account name, or an address): after a few
// failed logins, each further failure makes the key wait before its next login is checked, twice
// as long each time up to a cap. A key forgets its failures after a quiet spell; a success clears
// it. The table of keys is bounded: when full, forgotten keys go first, then the quietest.
//
// Any thread may call any operation.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarrytide {

class LoginBackoff {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        // Failures that cost nothing: a person mistyping a password a few times is not held up.
        int freeFailures = 5;
        std::chrono::milliseconds firstDelay { 1000 };
        std::chrono::milliseconds maxDelay { 300000 };
        // A key with no failure for this long starts again from nothing.
        std::chrono::milliseconds forgetAfter { 900000 };
        size_t maxKeys = 10000;
    };

    LoginBackoff();
    explicit LoginBackoff(Policy policy);

    // Replaces the policy; keys already counted keep their current wait.
    void setPolicy(Policy newPolicy);

    // How long the key must still wait before a login is checked; zero when it may go on now.
    std::chrono::milliseconds waitFor(const std::string& key, Clock::time_point now) const;
    // Counts a failed login; the wait it now imposes (zero while failures are free).
    std::chrono::milliseconds recordFailure(const std::string& key, Clock::time_point now);
    void recordSuccess(const std::string& key);
    // The failures counted against the key and not yet forgotten.
    int failuresOf(const std::string& key, Clock::time_point now) const;

    // Keys remembered at this moment.
    size_t size() const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point waitUntil;
    };

    Policy policy;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> entries;

    bool isForgotten(const Entry& entry, Clock::time_point now) const;
    // Called with mutex held, before a new key goes in.
    void makeRoom(Clock::time_point now);
};

} // namespace quarrytide
