#pragma once
// The socket helpers every connecting and serving thread uses: address parsing, connecting with a
// time-out, blocking mode, and moving exactly n bytes. Each wait for the peer is bounded by a
// per-wait time-out (a slow but steady peer never times out) and, optionally, by a deadline for
// the whole exchange. Waits use poll, so descriptors of any number work.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Result.h"

namespace quarrytide {

// The port a server listens on when the address names none.
inline constexpr const char* defaultServerPort = "14201";

// How long a read or write waits for the peer before each transfer, and the moment after which
// no wait may end (time_point::max() for none).
struct SocketWait {
    static constexpr std::chrono::milliseconds defaultPerWait { 20000 };

    std::chrono::milliseconds perWait = defaultPerWait;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // A descriptor that becomes readable when the waiting thread must give up (its owner stops
    // it: OwnedThreads); -1 for none. A wait it ends fails with errno ECANCELED.
    int stop = -1;
};

// The longest server address: a host name of the longest a name service keeps (253 bytes), a
// colon and a port.
inline constexpr size_t maxServerAddressBytes = 253 + 6;

// Splits "host", "host:port", "[v6]" or "[v6]:port" into host and port; the port defaults to
// "14201".
void parseNetAddr(const std::string& address, std::string& host, std::string& port);

// Resolves and connects; the socket (non-blocking), or fails with "The server address may be at
// most 259 bytes long.", "Failed to resolve the server address." or "Connection failed.". stop
// ends the wait for the connection as SocketWait's does.
Result<int> connectSocket(
    const std::string& address, std::chrono::milliseconds perWait = SocketWait::defaultPerWait, int stop = -1);

// Binds a listening socket to "host:port" (a numeric address; port 0 picks a free one) with the
// socket options a server wants; fails with the reason when it cannot.
Result<int> listenSocket(const std::string& address);
// The port a bound socket listens on; 0 when it cannot be asked.
uint16_t localPort(int socket);
// The next accepted connection, or -1 when none came within the wait or accept failed.
int acceptSocket(int listening, const SocketWait& wait = {});

// The address a connection comes from, as limits count it: an IPv4 address (also one mapped into
// IPv6) whole, an IPv6 address by its /64 network, which one host usually holds whole. Empty
// when the socket has no peer.
std::string peerAddressKey(int socket);
// The same key for a numeric address ("192.0.2.7", "2001:db8::1"); empty for anything else.
std::string addressKeyOf(const std::string& numericAddress);

// Clears or sets O_NONBLOCK, keeping the other status flags; false when fcntl fails.
bool setSocketBlocking(int socket, bool blocking);

// Makes an accepted socket blocking, with a send time-out so that a peer that stops reading cannot
// hold a blocked send (and whoever joins the sender) for longer than that.
bool prepareAcceptedSocket(int socket, std::chrono::milliseconds sendTimeout = SocketWait::defaultPerWait);

// Reads exactly count bytes; false on time-out, deadline, error or end of stream.
bool readSocket(int socket, char* buffer, uint32_t count, const SocketWait& wait = {});

// Writes exactly count bytes; false on time-out, deadline or error. A closed peer makes it fail,
// never raise SIGPIPE.
bool writeSocket(int socket, const char* data, uint32_t count, const SocketWait& wait = {});

// Whether the peer has ended the connection (closed it or shut down its sending half) or the
// connection has failed, at this moment and without reading anything.
bool peerHasGone(int socket);

// Waits until the socket is readable (events POLLIN) or writable (POLLOUT); false on time-out or
// deadline (errno then ETIMEDOUT), a stop (ECANCELED) or error.
bool waitForSocket(int socket, short events, const SocketWait& wait);

// Reads whatever is there, at most capacity bytes, after one wait: the count, 0 at end of stream,
// -1 on time-out (errno ETIMEDOUT) or error.
long readSomeFromSocket(int socket, char* buffer, size_t capacity, const SocketWait& wait = {});

// A wait as log lines and reasons give it: "20 s", or "1500 ms" for a wait of no whole seconds.
std::string durationText(std::chrono::milliseconds duration);

} // namespace quarrytide
