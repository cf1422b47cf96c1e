#pragma once
// Holds the server's accepted sockets until their 8-byte greeting has arrived. One thread polls
// them all and reads what arrives, so a connection that has sent nothing (or part of a greeting)
// costs a socket and a few bytes rather than a handshake thread: thousands may wait, and idle
// ones from many addresses never keep a real client from logging in or pinging. A socket whose
// greeting is whole goes on to startHandshake, whose own limits bound the handshakes that run (and
// the user database bounds the password hashes); one whose greeting is not whole within the
// context's greeting deadline, or whose peer ends the connection, is closed.
//
// When maxWaiting sockets wait, or maxPerAddress from one address (peerAddressKey), the oldest of
// them is closed to make room: a real client sends its greeting as soon as it has connected, so
// only connections that have stayed idle the longest are ever pushed out.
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
        std::chrono::steady_clock::time_point deadline;
        std::array<char, 8> greeting {};
        size_t received = 0;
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
    // Reads what has arrived of the entry's greeting; false when the peer ended the connection or
    // sent something else than a greeting's worth of bytes could hold.
    bool readGreeting(Entry& entry);
};

} // namespace quarrytide
