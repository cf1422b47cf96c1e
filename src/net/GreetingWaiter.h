#pragma once
// Holds the server's accepted sockets until their 8-byte greeting and the whole request it
// announces (a login's or a registration's; none for a ping) have arrived. One thread polls them
// all and reads what arrives, so a connection that has sent nothing, part of a greeting, or a
// greeting without its request costs a socket and a few bytes rather than a handshake: thousands
// may wait, and idle or half-open ones from any number of addresses never keep a real client from
// logging in or pinging. A socket whose greeting and request are whole goes on to startHandshake,
// which only answers, within its own limits on the handshakes that run (and the user database
// bounds the password hashes); one whose greeting is not whole within the context's greeting
// deadline, or whose request is not within its request deadline (both from the accept), or whose
// peer ends the connection, is closed.
//
// When maxWaiting sockets wait, or maxPerAddress from one address (peerAddressKey), the oldest of
// them is closed to make room: a real client sends its greeting and request as soon as it has
// connected, so only connections that have stayed idle the longest are ever pushed out.
//
// add may be called from any thread; the destructor closes what still waits and joins the thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarrytide {

struct HandshakeContext;

class GreetingWaiter {
public:
    static constexpr size_t defaultMaxWaiting = 4096;
    static constexpr size_t defaultMaxPerAddress = 64;

    explicit GreetingWaiter(std::shared_ptr<HandshakeContext> context, size_t maxWaiting = defaultMaxWaiting,
        size_t maxPerAddress = defaultMaxPerAddress);
    ~GreetingWaiter();
    GreetingWaiter(const GreetingWaiter&) = delete;
    GreetingWaiter& operator=(const GreetingWaiter&) = delete;

    // Takes over an accepted socket.
    void add(int socket);
    // Sockets waiting at this moment.
    size_t getWaiting() const;

    // The most sockets worth waiting on with this many descriptors allowed to the process: the
    // default, less a reserve for the world file, the players and the handshakes.
    static size_t fitToDescriptorLimit(size_t descriptorLimit);

private:
    struct Entry {
        int socket = -1;
        std::string address;
        std::chrono::steady_clock::time_point greetingDeadline;
        std::chrono::steady_clock::time_point requestDeadline;
        std::array<char, 8> greeting {};
        size_t received = 0;
        // What has come of the request; it may hold a password, so it is wiped when dropped.
        std::string request;

        bool hasGreeting() const { return received == greeting.size(); }
        std::chrono::steady_clock::time_point deadline() const
        {
            return hasGreeting() ? requestDeadline : greetingDeadline;
        }
    };

    const std::shared_ptr<HandshakeContext> context;
    const size_t maxWaiting;
    const size_t maxPerAddress;
    // Oldest first; the poll thread's alone. New sockets come through `incoming`.
    std::deque<Entry> entries;
    std::unordered_map<std::string, size_t> perAddress;
    mutable std::mutex mutex;
    std::vector<int> incoming;
    size_t waiting = 0;
    bool stopping = false;
    int wakeDescriptor = -1;
    std::thread thread;

    void threadMain();
    // Moves the incoming sockets into entries, pushing out the oldest where a limit is reached.
    void takeIncoming();
    void closeOldest(const std::string& fromAddress);
    void forget(const Entry& entry);
    // Closes the entry's socket and wipes what it received.
    void drop(Entry& entry);
    // Reads what has arrived of the entry's greeting and request, never past the request's end;
    // false when the peer ended the connection.
    bool readOpening(Entry& entry);
    // The greeting and the request it announces have come whole.
    static bool isOpeningWhole(const Entry& entry);
};

} // namespace quarrytide
