#pragma once
// The addresses that logged in lately (peerAddressKey), so that while a crowd of logins waits
// for its turn, a player who was granted a login from there a moment ago goes first. An address
// is remembered for a while after its last granted login; the table is bounded, and when it is
// full the address granted longest ago goes.
//
// Any thread may call any operation.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarrytide {

class RecentLogins {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes defaultRemembered { 15 };
    static constexpr size_t defaultMaxAddresses = 10000;

    explicit RecentLogins(
        std::chrono::milliseconds remembered = defaultRemembered, size_t maxAddresses = defaultMaxAddresses);

    void record(const std::string& address, Clock::time_point now);
    // Whether the address was granted a login within the remembered time before now.
    bool contains(const std::string& address, Clock::time_point now) const;
    size_t size() const;

private:
    const std::chrono::milliseconds remembered;
    const size_t maxAddresses;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Clock::time_point> granted;

    // Called with the mutex held, before a new address goes in.
    void makeRoom(Clock::time_point now);
};

} // namespace quarrytide
