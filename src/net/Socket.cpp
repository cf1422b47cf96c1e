/*
 * Opens, accepts and uses TCP sockets with waits that can time out or be cancelled. Connecting,
 * accepting, reading and writing all wait in waitForSocket, which applies the per-wait limit, the
 * deadline and the stop descriptor and leaves the reason for a failed wait in errno. connectSocket
 * and listenSocket split their address with parseNetAddr and hand back a descriptor the caller
 * must close. The address keys turn a peer's address into a text under which related addresses
 * compare equal.
 */
#include "net/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "foundation/Format.h"

namespace quarrytide {

namespace {

// "[::1]" becomes "::1". The size test keeps a lone "[" from being taken for a pair.
void unwrapBrackets(std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
}

// The time poll may wait: the per-wait time-out, cut at the deadline. Negative when the deadline
// has passed.
int pollTimeoutMilliseconds(const SocketWait& wait)
{
    using namespace std::chrono;
    milliseconds limit = wait.perWait;
    // The largest time point stands for "no deadline". Otherwise the shorter limit wins: 5000 ms
    // per wait with 1200 ms left gives 1200.
    if (wait.deadline != steady_clock::time_point::max()) {
        const auto left = duration_cast<milliseconds>(wait.deadline - steady_clock::now());
        if (left.count() < 0)
            return -1;
        limit = std::min(limit, left);
    }
    // poll takes an int and waits forever on a negative one, so a negative limit becomes 0 and a
    // huge one is cut to what an int holds.
    return static_cast<int>(std::clamp<int64_t>(limit.count(), 0, INT32_MAX));
}

// Asks for IPv6 only; with the mapped flags, IPv4 hosts come back as IPv6 addresses too, so
// connectTo handles one family. The caller frees the list with freeaddrinfo.
addrinfo* resolve(const std::string& host, const std::string& port, int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &results) != 0)
        return nullptr;
    return results;
}

// One candidate address: the connected non-blocking socket, or -1.
int connectTo(const addrinfo& candidate, const SocketWait& wait)
{
    const int fd = socket(candidate.ai_family, candidate.ai_socktype, candidate.ai_protocol);
    if (fd < 0)
        return -1;
    const int off = 0;
    // Lets the IPv6 socket reach IPv4-mapped addresses. The result isn't checked; if it matters,
    // connect fails and the next candidate is tried.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (!setSocketBlocking(fd, false)) {
        close(fd);
        return -1;
    }
    // A non-blocking connect normally reports EINPROGRESS, which means it is under way and not
    // that it failed.
    if (connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0 && errno != EAGAIN && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    int socketError = 0;
    socklen_t length = sizeof socketError;
    // The socket becomes writable when the attempt ends, whether it worked or not; SO_ERROR tells
    // which.
    if (!waitForSocket(fd, POLLOUT, wait) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0
        || socketError != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// "[::1]:4000" gives host "::1" and port "4000", and ":4000" an empty host. The last colon splits,
// so an IPv6 address must be in brackets: a bare "::1" would become host ":" and port "1".
void parseNetAddr(const std::string& address, std::string& host, std::string& port)
{
    port = defaultServerPort;
    host = address;
    // Handled before the search for a colon, which would otherwise find one inside the brackets.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        unwrapBrackets(host);
        return;
    }
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return;
    port = address.substr(colon + 1);
    host = address.substr(0, colon);
    unwrapBrackets(host);
}

Result<int> connectSocket(const std::string& address, std::chrono::milliseconds perWait, int stop)
{
    if (address.size() > maxServerAddressBytes)
        return Failure { formatString("The server address may be at most $+ bytes long.", maxServerAddressBytes) };
    std::string host;
    std::string port;
    parseNetAddr(address, host, port);
    // AI_ADDRCONFIG refuses every address on a host whose only interface is loopback, "127.0.0.1"
    // included, so a failure is retried without it.
    addrinfo* results = resolve(host, port, AI_V4MAPPED | AI_ALL | AI_ADDRCONFIG);
    if (!results)
        results = resolve(host, port, AI_V4MAPPED | AI_ALL);
    if (!results)
        return Failure { "Failed to resolve the server address." };
    int connected = -1;
    // Tries the addresses in order until one connects. perWait holds for each of them, so three
    // silent addresses at 5 s can take 15 s; the name lookup is not covered by it. The socket
    // returned is non-blocking.
    for (const addrinfo* candidate = results; candidate && connected < 0; candidate = candidate->ai_next)
        connected = connectTo(*candidate, SocketWait { .perWait = perWait, .stop = stop });
    freeaddrinfo(results);
    if (connected < 0)
        return Failure { "Connection failed." };
    return connected;
}

Result<int> listenSocket(const std::string& address)
{
    std::string host;
    std::string port;
    parseNetAddr(address, host, port);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AI_PASSIVE an empty host means all local addresses; AI_NUMERICHOST rules out a name
    // lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &results) != 0 || !results)
        return Failure { formatString("Cannot listen on '$+': not a numeric address and port.", address) };
    const int fd = socket(results->ai_family, results->ai_socktype, results->ai_protocol);
    const int on = 1;
    // Stops at the first step that fails, so nothing runs on a descriptor that wasn't made.
    // SO_REUSEADDR lets a restarted server bind while old connections on the port are still
    // winding down.
    const bool bound = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
        && bind(fd, results->ai_addr, results->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0;
    freeaddrinfo(results);
    if (!bound) {
        // The text is made before close, which may change errno.
        Failure failure { formatString("Cannot listen on '$+': $+", address, std::strerror(errno)) };
        if (fd >= 0)
            close(fd);
        return failure;
    }
    return fd;
}

// Gives the port the system chose when the socket was bound to port 0; 0 means the lookup failed.
uint16_t localPort(int socket)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

int acceptSocket(int listening, const SocketWait& wait)
{
    if (!waitForSocket(listening, POLLIN, wait))
        return -1;
    // The peer's address isn't taken here; peerAddressKey reads it from the accepted socket.
    return accept(listening, nullptr, nullptr);
}

std::string addressKeyOf(const std::string& numericAddress)
{
    char text[INET6_ADDRSTRLEN] = {};
    in_addr version4 {};
    if (inet_pton(AF_INET, numericAddress.c_str(), &version4) == 1)
        return inet_ntop(AF_INET, &version4, text, sizeof text) ? text : "";
    in6_addr address {};
    if (inet_pton(AF_INET6, numericAddress.c_str(), &address) != 1)
        return "";
    if (IN6_IS_ADDR_V4MAPPED(&address))
        return inet_ntop(AF_INET, address.s6_addr + 12, text, sizeof text) ? text : "";
    // Clears the lower 64 bits, as one host can usually pick any address within its /64. "::1"
    // gives "::/64".
    std::fill(address.s6_addr + 8, address.s6_addr + 16, 0);
    if (!inet_ntop(AF_INET6, &address, text, sizeof text))
        return "";
    return std::string(text) + "/64";
}

std::string peerAddressKey(int socket)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(storage);
        return inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? text : "";
    }
    if (storage.ss_family != AF_INET6)
        return "";
    const auto& address = reinterpret_cast<const sockaddr_in6&>(storage);
    return inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text) ? addressKeyOf(text) : "";
}

bool setSocketBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Only the one flag changes; the descriptor's other flags are written back as read.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) == 0;
}

bool prepareAcceptedSocket(int socket, std::chrono::milliseconds sendTimeout)
{
    timeval limit {};
    limit.tv_sec = static_cast<time_t>(sendTimeout.count() / 1000);
    // The remainder goes in as microseconds: 2500 ms is 2 s and 500000 µs. A time-out of 0 means
    // no limit to the system.
    limit.tv_usec = static_cast<suseconds_t>((sendTimeout.count() % 1000) * 1000);
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return setSocketBlocking(socket, true) && setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

bool waitForSocket(int socket, short events, const SocketWait& wait)
{
    pollfd entries[2] { { socket, events, 0 }, { wait.stop, POLLIN, 0 } };
    // A negative stop descriptor means there is none, and its entry is left out of the poll.
    const nfds_t count = wait.stop >= 0 ? 2 : 1;
    for (;;) {
        const int timeout = pollTimeoutMilliseconds(wait);
        if (timeout < 0) {
            errno = ETIMEDOUT;
            return false;
        }
        const int ready = poll(entries, count, timeout);
        // After a signal the time-out is worked out anew: the per-wait limit starts over, while
        // the deadline stays where it was.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            errno = ETIMEDOUT;
        // Checked before the socket's own result, so a stop wins when both are ready.
        if (ready > 0 && count == 2 && entries[1].revents != 0) {
            errno = ECANCELED;
            return false;
        }
        // A hang-up or error counts as ready: the transfer that follows reports it.
        return ready > 0;
    }
}

bool peerHasGone(int socket)
{
    pollfd entry { socket, POLLRDHUP, 0 };
    // Looks without waiting and reads no data. POLLRDHUP has to be asked for, the other three are
    // reported anyway; it also shows when the peer has closed just its sending side.
    return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Returns 0 when the peer has ended the stream and -1 on failure. The capacity must not be 0, or
// the result would look like that end.
long readSomeFromSocket(int socket, char* buffer, size_t capacity, const SocketWait& wait)
{
    for (;;) {
        if (!waitForSocket(socket, POLLIN, wait))
            return -1;
        const ssize_t got = recv(socket, buffer, capacity, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return static_cast<long>(got);
    }
}

// Collects partial reads: of 10 bytes wanted, 4 may come first and 6 are then asked for. The
// per-wait limit starts anew for each piece, so only the deadline bounds the whole. On false,
// bytes already read are gone from the stream.
bool readSocket(int socket, char* buffer, uint32_t count, const SocketWait& wait)
{
    uint32_t done = 0;
    while (done < count) {
        const long got = readSomeFromSocket(socket, buffer + done, count - done, wait);
        if (got <= 0)
            return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

bool writeSocket(int socket, const char* data, uint32_t count, const SocketWait& wait)
{
    uint32_t done = 0;
    while (done < count) {
        if (!waitForSocket(socket, POLLOUT, wait))
            return false;
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the process; now send just fails.
        const ssize_t sent = send(socket, data + done, count - done, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A blocking socket's send time-out also ends here; the next wait decides.
            continue;
        }
        if (sent <= 0)
            return false;
        done += static_cast<uint32_t>(sent);
    }
    return true;
}

std::string durationText(std::chrono::milliseconds duration)
{
    // Whole seconds are shown as such: 3000 ms gives "3 s", 1500 ms gives "1500 ms".
    if (duration.count() % 1000 == 0)
        return formatString("$+ s", duration.count() / 1000);
    return formatString("$+ ms", duration.count());
}

} // namespace quarrytide
