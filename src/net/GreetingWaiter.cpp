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
    wipeSecret(entry.request);
}

void GreetingWaiter::closeOldest(const std::string& fromAddress)
{
    const auto oldest = fromAddress.empty() ? entries.begin()
                                            : std::find_if(entries.begin(), entries.end(),
                                                [&](const Entry& entry) { return entry.address == fromAddress; });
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
        std::string address = peerAddressKey(socket);
        if (perAddress[address] >= maxPerAddress)
            closeOldest(address);
        if (entries.size() >= maxWaiting)
            closeOldest({});
        ++perAddress[address];
        Entry entry;
        entry.socket = socket;
        entry.address = std::move(address);
        entry.greetingDeadline = greetingDeadline;
        entry.requestDeadline = requestDeadline;
        entries.push_back(std::move(entry));
    }
}

bool GreetingWaiter::isOpeningWhole(const Entry& entry)
{
    if (!entry.hasGreeting())
        return false;
    const std::optional<size_t> length = requestLengthAfter(entry.greeting, entry.request);
    return length && entry.request.size() == *length;
}

bool GreetingWaiter::readOpening(Entry& entry)
{
    while (!isOpeningWhole(entry)) {
        const bool greeted = entry.hasGreeting();
        const size_t had = entry.request.size();
        if (greeted) {
            // Up to the request's end, or up to its head while the head decides its length. The
            // request's longest form (a registration) is 512 bytes: reserved at once, so that no
            // copy of a password is left behind in a freed buffer.
            const std::optional<size_t> length = requestLengthAfter(entry.greeting, entry.request);
            entry.request.reserve(2 + 2 * 255);
            entry.request.resize(length ? *length : size_t(2));
        }
        char* const into = greeted ? entry.request.data() + had : entry.greeting.data() + entry.received;
        const size_t wanted = greeted ? entry.request.size() - had : entry.greeting.size() - entry.received;
        const ssize_t count = recv(entry.socket, into, wanted, MSG_DONTWAIT);
        if (greeted)
            entry.request.resize(had + static_cast<size_t>(std::max<ssize_t>(count, 0)));
        if (count == 0)
            return false;
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!greeted)
            entry.received += static_cast<size_t>(count);
    }
    return true;
}

void GreetingWaiter::threadMain()
{
    std::vector<pollfd> polled;
    for (;;) {
        takeIncoming();
        {
            std::lock_guard lock(mutex);
            waiting = entries.size();
            if (stopping)
                break;
        }
        polled.assign(1, { wakeDescriptor, POLLIN, 0 });
        for (const Entry& entry : entries)
            polled.push_back({ entry.socket, POLLIN, 0 });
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
            const short events = polled[index + 1].revents;
            if (events != 0 && !readOpening(entry)) {
                drop(entry);
                continue;
            }
            if (isOpeningWhole(entry)) {
                forget(entry);
                // Moved, not copied: the request's one buffer goes on to the handshake, which wipes it.
                ConnectionOpening opening { entry.greeting, std::move(entry.request) };
                wipeSecret(entry.request);
                startHandshake(entry.socket, context, std::move(opening));
                continue;
            }
            if (now >= entry.deadline()) {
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
}

} // namespace quarrytide
