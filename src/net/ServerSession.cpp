#include "net/ServerSession.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "foundation/Utilities.h"
#include "net/Handshake.h"
#include "storage/DamagedCopies.h"
#include "storage/ReplaceFile.h"

namespace quarrytide {

namespace {
const char* const sessionsFileName = "servers.dat";

std::vector<ServerSession> sessions;
std::mutex sessionsMutex;
std::atomic<uint64_t> sessionsGeneration { 0 };
// Guarded by sessionsMutex: a damaged file that could not be moved aside is not written over.
bool damagedFileInPlace = false;
// What became of a damaged file at the start, to show where the list is shown. A lock of its own,
// so that the screen never waits for a save of the list.
std::mutex noticeMutex;
std::string listNotice;

bool holdsZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

// The bytes of one entry in the file.
size_t encodedSize(const ServerSession& session)
{
    return session.address.size() + 1 + session.userName.size() + 1 + session.sessionId.bytes.size();
}

// Called with sessionsMutex held: the file's bytes, or none when the damaged file stays in place.
// An entry whose address or name holds a 0 byte could not be read back, and would make the whole
// file unreadable: it stays in memory for this run only, as do the oldest entries past what a
// file that is read back may hold.
std::optional<std::vector<uint8_t>> sessionsFileBytes()
{
    if (damagedFileInPlace)
        return std::nullopt;
    std::vector<ServerSession> storable;
    size_t size = sizeof(uint32_t);
    size_t leftOut = 0;
    for (const ServerSession& session : sessions) {
        if (holdsZeroByte(session.address) || holdsZeroByte(session.userName))
            continue;
        if (size + encodedSize(session) > maxServerSessionsFileBytes) {
            ++leftOut;
            continue;
        }
        size += encodedSize(session);
        storable.push_back(session);
    }
    if (leftOut > 0)
        Log::warn(formatString("The server list keeps $+ of its logins for this run only: with them the file would "
                               "be larger than $+ KiB.",
            leftOut, maxServerSessionsFileBytes >> 10));
    std::vector<uint8_t> bytes;
    serializeInto(bytes, storable);
    return bytes;
}

// Writes the list as it stood at `generation`, unless a later one is written already. The screen
// that shows the list reads it under sessionsMutex, so the write goes under a lock of its own,
// which only the threads that log in take: the screen never waits for the disk.
std::mutex fileMutex;
uint64_t writtenGeneration = 0;
std::mutex holdMutex;
TestHold writeHold;

void writeSessionsFile(uint64_t generation, const std::vector<uint8_t>& bytes)
{
    TestHold hold;
    {
        const std::lock_guard lock(holdMutex);
        hold = writeHold;
    }
    static const std::atomic<bool> neverStopped { false };
    waitWhileHeld(hold, neverStopped);
    const std::lock_guard lock(fileMutex);
    if (generation <= writtenGeneration)
        return;
    writtenGeneration = generation;
    if (const Result<void> saved
        = replaceFile(sessionsFileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        !saved) {
        Log::warn(formatString("Failed to save the server list: $+", saved.error()));
        return;
    }
    // A fresh list stands where the damaged one was: what the notice said of the start is over.
    const std::lock_guard noticeLock(noticeMutex);
    listNotice.clear();
}
// Moves a server list that cannot be read whole to the first free name of "servers.dat.damaged",
// "servers.dat.damaged.2", ..., before the next save replaces it, and says so: what is wrong with
// it follows "The server list 'servers.dat' ". The text, for the screen that shows the list. A
// file that cannot be moved is left in place and not written this run.
std::string keepDamagedList(const std::string& fault, size_t logins)
{
    const KeptAside kept = keepDamagedFileAside(sessionsFileName);
    damagedFileInPlace = kept.keptAs.empty();
    std::string list = logins == 0
        ? std::string("the list starts empty")
        : formatString("the list starts with the $+ login$+ read before the damage", logins, logins == 1 ? "" : "s");
    if (damagedFileInPlace)
        list += " and is not saved this run";
    const std::string text
        = formatString("The server list '$+' $+; $+, and $+.", sessionsFileName, fault, kept.text, list);
    Log::warn(text);
    return text;
}
} // namespace

std::string ServerSession::getLabel() const { return formatString("$+@$+", userName, address); }

void SerialCodec<ServerSession>::encode(std::vector<uint8_t>& out, const ServerSession& session)
{
    serializeInto(out, session.address, session.userName, session.sessionId.bytes);
}

size_t SerialCodec<ServerSession>::decode(const uint8_t* data, size_t length, ServerSession& session)
{
    ServerSession decoded;
    const size_t used = deserialize(data, length, decoded.address, decoded.userName, decoded.sessionId.bytes);
    if (used == 0)
        return 0;
    session = std::move(decoded);
    return used;
}

void initServerSessionTable()
{
    std::lock_guard lock(sessionsMutex);
    std::vector<ServerSession> loaded;
    std::vector<uint8_t> bytes;
    damagedFileInPlace = false;
    std::string notice;
    switch (readFileWithin(sessionsFileName, maxServerSessionsFileBytes, bytes)) {
    case FileReadResult::Failed:
        Log::info("Failed to open `servers.dat`, assuming server list empty.");
        break;
    case FileReadResult::TooLarge:
        notice = keepDamagedList(formatString("is larger than $+ KiB, more than any list this program writes",
                                     maxServerSessionsFileBytes >> 10),
            0);
        break;
    case FileReadResult::NotRegular:
        notice = keepDamagedList(notRegularFileText, 0);
        break;
    case FileReadResult::Ok: {
        // A file cut short or filled with other bytes (a zero-filled one, as a crash may leave, reads
        // as an empty list followed by zeros) is damage: nothing but the entries is ever written.
        const size_t used = deserialize(bytes.data(), bytes.size(), loaded);
        if (used == 0) {
            loaded.clear();
            notice = keepDamagedList("is damaged", 0);
        } else if (used != bytes.size()) {
            const size_t extra = bytes.size() - used;
            notice = keepDamagedList(
                formatString("is damaged ($+ $+ its last entry)", extra, extra == 1 ? "byte follows" : "bytes follow"),
                loaded.size());
        }
        break;
    }
    }
    sessions = std::move(loaded);
    const std::lock_guard noticeLock(noticeMutex);
    listNotice = std::move(notice);
}

std::string getServerListNotice()
{
    const std::lock_guard lock(noticeMutex);
    return listNotice;
}

void setServerSession(const std::string& address, const std::string& userName, const UserDB::SessionID& sessionId)
{
    uint64_t generation = 0;
    std::optional<std::vector<uint8_t>> bytes;
    {
        const std::lock_guard lock(sessionsMutex);
        generation = ++sessionsGeneration;
        const ServerSession key { address, userName, {} };
        auto found = std::find(sessions.begin(), sessions.end(), key);
        if (found == sessions.end()) {
            sessions.push_back(ServerSession { address, userName, sessionId });
            found = std::prev(sessions.end());
        } else {
            found->sessionId = sessionId;
        }
        std::iter_swap(found, sessions.begin());
        bytes = sessionsFileBytes();
    }
    if (bytes)
        writeSessionsFile(generation, *bytes);
}

UserDB::SessionID getLastKnownSessionID(const std::string& address, const std::string& userName)
{
    std::lock_guard lock(sessionsMutex);
    const auto found = std::find(sessions.begin(), sessions.end(), ServerSession { address, userName, {} });
    return found == sessions.end() ? UserDB::SessionID {} : found->sessionId;
}

std::vector<ServerSession> getServerSessions()
{
    std::lock_guard lock(sessionsMutex);
    return sessions;
}

uint64_t getServerSessionsGeneration() { return sessionsGeneration.load(); }

void holdServerSessionWrites(TestHold hold)
{
    const std::lock_guard lock(holdMutex);
    writeHold = std::move(hold);
}

namespace {
// Fails with the query thread's text for the step that failed.
Result<void> pingServer(
    int socket, Pinger::PingState& state, std::chrono::steady_clock::time_point start, const SocketWait& wait)
{
    const auto greeting = makeGreeting(Version::ofThisBuild, static_cast<uint8_t>(GreetingKind::Ping));
    std::array<char, greetingSize> reply {};
    if (!writeSocket(socket, greeting.data(), greetingSize, wait)
        || !readSocket(socket, reply.data(), greetingSize, wait))
        return Failure { "Connection interrupted." };
    if (!std::equal(greetingMagic.begin(), greetingMagic.end(), reply.begin())
        || reply[7] != static_cast<char>(GreetingStatus::PingOk))
        return Failure { "Invalid server greeting." };
    std::array<char, mottoFieldSize> motto {};
    if (!readSocket(socket, motto.data(), mottoFieldSize, wait))
        return Failure { "Connection interrupted." };
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    state.timeMs = static_cast<uint32_t>(elapsed.count());
    state.motto.assign(motto.begin(), std::find(motto.begin(), motto.end(), '\0'));
    state.version
        = Version { static_cast<uint8_t>(reply[4]), static_cast<uint8_t>(reply[5]), static_cast<uint8_t>(reply[6]) };
    return {};
}

void runPingQuery(
    std::shared_ptr<Pinger::PingState> state, std::string address, std::chrono::milliseconds perWait, int stop)
{
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (const Result<int> socket = connectSocket(address, perWait, stop); !socket) {
        error = socket.error();
    } else {
        if (const Result<void> answered
            = pingServer(*socket, *state, start, SocketWait { .perWait = perWait, .stop = stop });
            !answered)
            error = answered.error();
        ::close(*socket);
    }
    state->error = std::move(error);
    state->done.exchange(true);
}

// Starts the query threads for the threads that make pingers. Starting a thread costs the
// starting thread far more than queueing a closure, and the server list makes fifty pingers in one
// frame; the launcher takes that cost off the main thread. Its thread and the queries are the
// process's background threads: the launcher's ends when they are stopped, at the process's end,
// and a start queued after that is dropped. The launcher itself is never destroyed, so that no
// static destructor pulls it from under its thread.
class PingLauncher {
public:
    using Start = std::function<void()>;

    static PingLauncher& instance()
    {
        static PingLauncher* const launcher = new PingLauncher();
        return *launcher;
    }

    void add(Start start)
    {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(start));
        }
        const uint64_t one = 1;
        (void)!write(added, &one, sizeof one);
    }

private:
    PingLauncher()
        : added(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (added < 0)
            crash("Failed to create the event descriptor of the ping launcher.");
        const std::string failed = backgroundThreads().start([this] { run(); });
        if (!failed.empty())
            Log::error(formatString("Failed to start the ping launcher's thread: $+", failed));
    }

    void run()
    {
        const int stop = backgroundThreads().getStopDescriptor();
        for (;;) {
            pollfd entries[2] { { added, POLLIN, 0 }, { stop, POLLIN, 0 } };
            if (poll(entries, stop >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
                return;
            if (stop >= 0 && entries[1].revents != 0)
                return;
            uint64_t count = 0;
            (void)!read(added, &count, sizeof count);
            std::deque<Start> starting;
            {
                std::lock_guard lock(mutex);
                starting.swap(pending);
            }
            for (Start& start : starting)
                start();
        }
    }

    const int added;
    std::mutex mutex;
    std::deque<Start> pending;
};
} // namespace

Pinger::Pinger(std::string address, std::chrono::milliseconds perWait)
    : pingState(std::make_shared<PingState>())
    , addr(std::move(address))
{
    PingLauncher::instance().add([state = pingState, address = addr, perWait] {
        OwnedThreads& owner = backgroundThreads();
        const std::string failed = owner.start([state, address, perWait, stop = owner.getStopDescriptor()] {
            runPingQuery(state, address, perWait, stop);
        });
        if (failed.empty())
            return;
        state->error = "Connection failed.";
        state->done.exchange(true);
    });
}

Pinger::~Pinger() = default;

Pinger::State Pinger::getState() const
{
    if (!pingState->done.load())
        return State::Pending;
    return pingState->error.empty() ? State::Answered : State::Failed;
}

uint32_t Pinger::getServerVersion() const
{
    const Version& version = pingState->version;
    return static_cast<uint32_t>(version.patch) << 16 | static_cast<uint32_t>(version.minor) << 8 | version.major;
}

} // namespace quarrytide
