#pragma once
// Holds the server's accepted sockets until their 8-byte greeting and the whole request it
// announces (a login's or a registration's; none for a ping) have arrived, and then until it is
// their turn for a handshake. One thread polls them all and reads what arrives, so a connection
// that has sent nothing, part of a greeting, or a greeting without its request costs a socket and
// a few bytes rather than a handshake: thousands may wait, and idle or half-open ones from any
// number of addresses never keep a real client from logging in or pinging. A connection whose
// greeting is not whole within the context's greeting deadline, or whose request is not within
// its request deadline (both from the accept), or whose peer ends the connection, is closed.
//
// A whole opening that needs no handshake (a ping, another version: OpeningNeeds::Answer) is
// answered here at once. A password login from an address or of an account that waits after
// failed logins (loginWaitOf) is held here, costing no slot, until its wait is over, and then
// goes on; when its wait outlasts the request deadline it is answered TryAgainLater then. So a
// guesser pays for each try with a connection held for seconds, and nobody else pays. The others
// wait for a handshake slot (HandshakeSlots, within the context's limits) until the request
// deadline; whenever slots are free, they go in turn: first those whose address has the fewest
// handshakes running, then by addressStanding (addresses granted a login lately, then those
// without failed logins), then the oldest. A waiting connection whose peer has gone is closed
// before it costs a handshake.
//
// When maxWaiting sockets wait, the oldest of the address that holds the most of them is closed
// to make room; when maxPerAddress from one address (peerAddressKey) wait, the oldest of that
// address: a real client sends its greeting and request as soon as it has connected, so only
// connections that have stayed the longest are ever pushed out.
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

#include "net/Handshake.h"

namespace quarrytide {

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
    // Of them, those whose whole opening waits for a handshake slot.
    size_t getQueued() const;

    // The most sockets worth waiting on with this many descriptors allowed to the process: the
    // default, less a reserve for the world file, the players and the handshakes.
    static size_t fitToDescriptorLimit(size_t descriptorLimit);

private:
    enum class Stage : uint8_t {
        // Reading the greeting and the request.
        Opening,
        // Whole, held while its address or account waits after failed logins.
        Held,
        // Whole, waiting for a handshake slot.
        Queued,
    };

    struct Entry {
        int socket = -1;
        std::string address;
        // The order of the accepts.
        uint64_t arrival = 0;
        std::chrono::steady_clock::time_point greetingDeadline;
        std::chrono::steady_clock::time_point requestDeadline;
        // The greeting, and what has come of the request; it may hold a password, so it is wiped
        // when dropped.
        ConnectionOpening opening;
        size_t received = 0;
        Stage stage = Stage::Opening;
        std::chrono::steady_clock::time_point holdUntil;
        bool hashes = false;

        bool hasGreeting() const { return received == opening.greeting.size(); }
        std::chrono::steady_clock::time_point deadline() const
        {
            if (stage == Stage::Held)
                return holdUntil;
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
    uint64_t arrivals = 0;
    size_t waiting = 0;
    size_t queued = 0;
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
    // What comes of an entry at this pass; false when it is done with (answered or closed).
    bool advance(Entry& entry, short events, std::chrono::steady_clock::time_point now);
    // A whole opening: answered at once, held, or queued; false when it was answered.
    bool takeWhole(Entry& entry, std::chrono::steady_clock::time_point now);
    // Starts the handshakes of queued entries, in turn, while slots are free.
    void startQueued();
    // One round of it; true when another round may start more.
    bool startQueuedInTurn();
};

} // namespace quarrytide
