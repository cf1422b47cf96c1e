#pragma once
// The client's saved server logins and its server pings.
//
// The saved logins are one table per process: per server address and user name, the session id
// of the last login, the most recently stored entry first. The connecting and registering threads
// store into it while the main thread reads it; every operation takes the table's one lock, and a
// generation counter, raised on every store, tells readers when to read the table again. The
// file is written after that lock is let go, so the main thread never waits for the disk; a
// store's write is skipped when a later store's is made already. The table is kept in
// "servers.dat" in the working directory:
//
//   u32 entry count, little-endian, bit 31 clear
//   per entry: the address bytes and a 0 byte, the user name bytes and a 0 byte, 32 id bytes
//
// No header, version or checksum. The ids let anybody who
// reads the file log in as its users, so the file is readable by its owner only, and is replaced
// whole (written to a temporary file, synced, renamed over it) so that a crash leaves the old
// table or the new one. Ids are never logged.
//
// A Pinger asks one server for its motto and version on a thread of its own (one of the process's
// background threads) and measures the round trip. The thread shares the results with the
// Pinger, so the Pinger may be destroyed while the query runs; the query then finishes on its
// own, each socket wait bounded, and the process's end stops its waits and joins it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TestHold.h"
#include "foundation/Version.h"
#include "net/Socket.h"
#include "net/UserDB.h"
#include "storage/Serialization.h"

namespace quarrytide {

struct ServerSession {
    std::string address;
    std::string userName;
    // All zero: the server is known, but no login to reuse.
    UserDB::SessionID sessionId;

    // The key is the pair of address and user name; the id is not compared.
    bool operator==(const ServerSession& other) const { return address == other.address && userName == other.userName; }
    // "user@address".
    std::string getLabel() const;
};

template <> struct SerialCodec<ServerSession> {
    static void encode(std::vector<uint8_t>& out, const ServerSession& session);
    static size_t decode(const uint8_t* data, size_t length, ServerSession& session);
};

// The most bytes of "servers.dat" that are read; a larger file is not read at all.
inline constexpr uint64_t maxServerSessionsFileBytes = uint64_t(1) << 20;

// Loads "servers.dat" from the working directory into the table, replacing what it held. A file
// that cannot be opened is logged and gives an empty table. A file larger than
// maxServerSessionsFileBytes, one that does not decode, one with bytes after its last entry (a
// zero-filled file among them) and anything but a regular file (a FIFO, which is never opened to
// wait for a writer) are damaged: moved aside as "servers.dat.damaged" (then
// ".damaged.2", ...) and told in the log and by getServerListNotice; the table keeps the entries
// read before the damage. Called once at client start, before any thread uses the table.
void initServerSessionTable();

// What became of a damaged "servers.dat" at the start, to show with the list; empty when the file
// was sound or missing, and once a fresh list has been saved in its place. Any thread.
std::string getServerListNotice();

// Stores the id for the address and user name and moves their entry to the front: a found entry
// trades places with the first one, a new entry is appended and then trades places with the
// first. Raises the generation and rewrites the file; a failed write logs a warning and leaves
// the table in memory right. Any thread.
void setServerSession(const std::string& address, const std::string& userName, const UserDB::SessionID& sessionId);
// While it says so, each store waits before it writes the file, with the table already changed and
// its lock let go: a test reads the table while a write is held. No setting reaches it.
void holdServerSessionWrites(TestHold hold);

// The id stored for the pair, or 32 zero bytes. Any thread.
UserDB::SessionID getLastKnownSessionID(const std::string& address, const std::string& userName);

// A copy of the table, most recently stored first. Any thread.
std::vector<ServerSession> getServerSessions();

// Raised by one on every store, whether or not the id changed. Any thread.
uint64_t getServerSessionsGeneration();

class Pinger {
public:
    enum class State : uint8_t {
        Pending = 0,
        Failed = 1,
        Answered = 2,
    };

    // What the query thread writes. The results are written before done, and read only after
    // done has been seen set, so they need no lock.
    struct PingState {
        std::atomic<bool> done { false };
        std::string error;
        std::string motto;
        Version version;
        uint32_t timeMs = 0;
    };

    // Hands the start of the query to the process's ping launcher and returns at once. Each socket
    // wait of the query is bounded by perWait.
    explicit Pinger(std::string address, std::chrono::milliseconds perWait = SocketWait::defaultPerWait);
    ~Pinger();
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    State getState() const;
    // The results: read them only once getState has left Pending.
    const std::string& getError() const { return pingState->error; }
    const std::string& getMotto() const { return pingState->motto; }
    // patch << 16 | minor << 8 | major.
    uint32_t getServerVersion() const;
    // The round trip, connecting included.
    uint32_t getTimeMS() const { return pingState->timeMs; }
    const std::string& getAddr() const { return addr; }

private:
    std::shared_ptr<PingState> pingState;
    std::string addr;
};

} // namespace quarrytide
