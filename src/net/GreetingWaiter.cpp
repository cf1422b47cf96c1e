#include "net/GreetingWaiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "foundation/Log.h"
#include "net/Handshake.h"
#include "net/Socket.h"

namespace quarrytide {

namespace {
// Descriptors kept for everything else a server holds open: the world file, the listening
// socket, the players' connections and the running handshakes.
constexpr size_t reservedDescriptors = 512;
static_assert(greetingSize == 8);
} // namespace

size_t GreetingWaiter::fitToDescriptorLimit(size_t descriptorLimit)
{
    if (descriptorLimit <= reservedDescriptors * 2)
        return std::max<size_t>(descriptorLimit / 4, 16);
    return std::min(defaultMaxWaiting, descriptorLimit - reservedDescriptors);
}

GreetingWaiter::GreetingWaiter(std::shared_ptr<HandshakeContext> context, size_t maxWaiting, size_t maxPerAddress)
    : context(std::move(context))
    , maxWaiting(std::max<size_t>(maxWaiting, 1))
    , maxPerAddress(std::max<size_t>(maxPerAddress, 1))
    , wakeDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeDescriptor < 0)
        crash("Failed to create the event descriptor of the greeting waiter.");
    // A slot given back wakes the thread, so that the next queued connection goes in at once.
    this->context->slots.setWakeDescriptor(wakeDescriptor);
    thread = std::thread([this] { threadMain(); });
}

GreetingWaiter::~GreetingWaiter()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    const uint64_t one = 1;
    (void)!write(wakeDescriptor, &one, sizeof one);
    thread.join();
    context->slots.setWakeDescriptor(-1);
    close(wakeDescriptor);
}

void GreetingWaiter::add(int socket)
{
    {
        std::lock_guard lock(mutex);
        if (stopping) {
            close(socket);
            return;
        }
        incoming.push_back(socket);
    }
    const uint64_t one = 1;
    (void)!write(wakeDescriptor, &one, sizeof one);
}

size_t GreetingWaiter::getWaiting() const
{
    std::lock_guard lock(mutex);
    return waiting;
}

size_t GreetingWaiter::getQueued() const
{
    std::lock_guard lock(mutex);
    return queued;
}

void GreetingWaiter::forget(const Entry& entry)
{
    const auto found = perAddress.find(entry.address);
    if (found != perAddress.end() && --found->second == 0)
        perAddress.erase(found);
}

void GreetingWaiter::drop(Entry& entry)
{
    forget(entry);
    close(entry.socket);
    entry.socket = -1;
    wipeSecret(entry.opening.request);
}

void GreetingWaiter::closeOldest(const std::string& fromAddress)
{
    // With no address given, room is made at the address that holds the most.
    std::string address = fromAddress;
    if (address.empty() && !perAddress.empty())
        address = std::max_element(perAddress.begin(), perAddress.end(), [](const auto& left, const auto& right) {
            return left.second < right.second;
        })->first;
    const auto oldest
        = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.address == address; });
    if (oldest == entries.end())
        return;
    drop(*oldest);
    entries.erase(oldest);
}

void GreetingWaiter::takeIncoming()
{
    std::vector<int> arrived;
    {
        std::lock_guard lock(mutex);
        arrived.swap(incoming);
    }
    // A real client sends its request right after its greeting; the request has its limit from
    // the accept, as a handshake's has from its start.
    const auto now = std::chrono::steady_clock::now();
    const auto requestDeadline = now + context->requestDeadline;
    const auto greetingDeadline = now + std::min(context->greetingDeadline, context->requestDeadline);
    for (const int socket : arrived) {
        // Replies written here must never wait for the peer.
        setSocketBlocking(socket, false);
        std::string address = peerAddressKey(socket);
        if (perAddress[address] >= maxPerAddress)
            closeOldest(address);
        if (entries.size() >= maxWaiting)
            closeOldest({});
        ++perAddress[address];
        Entry entry;
        entry.socket = socket;
        entry.address = std::move(address);
        entry.arrival = arrivals++;
        entry.greetingDeadline = greetingDeadline;
        entry.requestDeadline = requestDeadline;
        entries.push_back(std::move(entry));
    }
}

bool GreetingWaiter::isOpeningWhole(const Entry& entry)
{
    if (!entry.hasGreeting())
        return false;
    const std::optional<size_t> length = requestLengthAfter(entry.opening.greeting, entry.opening.request);
    return length && entry.opening.request.size() == *length;
}

bool GreetingWaiter::readOpening(Entry& entry)
{
    std::string& request = entry.opening.request;
    while (!isOpeningWhole(entry)) {
        const bool greeted = entry.hasGreeting();
        const size_t had = request.size();
        if (greeted) {
            // Up to the request's end, or up to its head while the head decides its length. The
            // request's longest form (a registration) is 512 bytes: reserved at once, so that no
            // copy of a password is left behind in a freed buffer.
            const std::optional<size_t> length = requestLengthAfter(entry.opening.greeting, request);
            request.reserve(2 + 2 * 255);
            request.resize(length ? *length : size_t(2));
        }
        char* const into = greeted ? request.data() + had : entry.opening.greeting.data() + entry.received;
        const size_t wanted = greeted ? request.size() - had : entry.opening.greeting.size() - entry.received;
        const ssize_t count = recv(entry.socket, into, wanted, MSG_DONTWAIT);
        if (greeted)
            request.resize(had + static_cast<size_t>(std::max<ssize_t>(count, 0)));
        if (count == 0)
            return false;
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!greeted)
            entry.received += static_cast<size_t>(count);
    }
    return true;
}

bool GreetingWaiter::takeWhole(Entry& entry, std::chrono::steady_clock::time_point now)
{
    const OpeningNeeds needs = openingNeeds(entry.opening.greeting, entry.opening.request);
    if (needs == OpeningNeeds::Answer) {
        // The socket's send buffer is empty: the short answer never waits.
        answerWithoutHandshake(entry.socket, entry.opening.greeting, *context, SocketWait { {} });
        return false;
    }
    entry.hashes = needs == OpeningNeeds::HashingHandshake;
    const std::chrono::milliseconds wait = loginWaitOf(entry.opening, entry.address, *context, now);
    if (wait.count() > 0) {
        entry.stage = Stage::Held;
        entry.holdUntil = std::min(now + wait, entry.requestDeadline);
        return true;
    }
    entry.stage = Stage::Queued;
    return true;
}

bool GreetingWaiter::advance(Entry& entry, short events, std::chrono::steady_clock::time_point now)
{
    if (entry.stage == Stage::Opening) {
        if (events != 0 && !readOpening(entry))
            return false;
        if (isOpeningWhole(entry))
            return takeWhole(entry, now);
        return now < entry.deadline();
    }
    // A whole opening is only watched for its peer's end: one that has gone costs nothing more.
    if ((events & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
        return false;
    if (entry.stage == Stage::Queued)
        return now < entry.requestDeadline;
    if (now < entry.holdUntil)
        return true;
    // The wait may have grown meanwhile, through the address's other logins.
    const std::chrono::milliseconds wait = loginWaitOf(entry.opening, entry.address, *context, now);
    if (wait.count() == 0) {
        entry.stage = Stage::Queued;
        return now < entry.requestDeadline;
    }
    if (now < entry.requestDeadline) {
        entry.holdUntil = std::min(now + wait, entry.requestDeadline);
        return true;
    }
    writeTryAgainLater(entry.socket, wait, SocketWait { {} });
    return false;
}

void GreetingWaiter::startQueued()
{
    while (startQueuedInTurn()) { }
}

bool GreetingWaiter::startQueuedInTurn()
{
    const HandshakeSlots::Limits limits = context->limits();
    const HandshakeSlots& slots = context->slots;
    if (slots.running() >= limits.total)
        return false;
    const bool hashesFit = slots.runningHashes() < limits.hashing;
    struct Turn {
        int running;
        int standing;
        uint64_t arrival;
        size_t index;
        auto operator<=>(const Turn&) const = default;
    };
    std::vector<Turn> turns;
    const auto now = LoginBackoff::Clock::now();
    for (size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        if (entry.stage != Stage::Queued || (entry.hashes && !hashesFit))
            continue;
        turns.push_back(
            { slots.runningFrom(entry.address), addressStanding(*context, entry.address, now), entry.arrival, index });
    }
    std::sort(turns.begin(), turns.end());
    bool started = false;
    bool deferred = false;
    for (const Turn& turn : turns) {
        Entry& entry = entries[turn.index];
        // The turns were taken before any of them went in: one whose address has started a
        // handshake since goes behind the others, in the next round.
        if (slots.runningFrom(entry.address) > turn.running) {
            deferred = true;
            continue;
        }
        if (!tryStartHandshake(entry.socket, context, entry.opening))
            continue;
        // The handshake owns the socket and the opening now.
        forget(entry);
        wipeSecret(entry.opening.request);
        entry.socket = -1;
        started = true;
        if (slots.running() >= limits.total)
            break;
    }
    if (started)
        std::erase_if(entries, [](const Entry& entry) { return entry.socket < 0; });
    return started && deferred;
}

void GreetingWaiter::threadMain()
{
    std::vector<pollfd> polled;
    for (;;) {
        takeIncoming();
        startQueued();
        {
            std::lock_guard lock(mutex);
            waiting = entries.size();
            queued = size_t(std::count_if(
                entries.begin(), entries.end(), [](const Entry& entry) { return entry.stage == Stage::Queued; }));
            if (stopping)
                break;
        }
        polled.assign(1, { wakeDescriptor, POLLIN, 0 });
        for (const Entry& entry : entries)
            polled.push_back({ entry.socket, short(entry.stage == Stage::Opening ? POLLIN : POLLRDHUP), 0 });
        int timeout = -1;
        if (!entries.empty()) {
            auto soonest = entries.front().deadline();
            for (const Entry& entry : entries)
                soonest = std::min(soonest, entry.deadline());
            const auto left = soonest - std::chrono::steady_clock::now();
            timeout = static_cast<int>(
                std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, 60000));
        }
        if (poll(polled.data(), polled.size(), timeout) < 0)
            continue;
        if (polled[0].revents != 0) {
            uint64_t count = 0;
            (void)!read(wakeDescriptor, &count, sizeof count);
        }
        // Entries are oldest first; the poll list follows them.
        const auto now = std::chrono::steady_clock::now();
        std::deque<Entry> kept;
        for (size_t index = 0; index < entries.size(); ++index) {
            Entry& entry = entries[index];
            if (!advance(entry, polled[index + 1].revents, now)) {
                drop(entry);
                continue;
            }
            kept.push_back(std::move(entry));
        }
        entries.swap(kept);
    }
    for (Entry& entry : entries)
        drop(entry);
    entries.clear();
    std::lock_guard lock(mutex);
    for (const int socket : incoming)
        close(socket);
    incoming.clear();
    waiting = 0;
    queued = 0;
}

} // namespace quarrytide
