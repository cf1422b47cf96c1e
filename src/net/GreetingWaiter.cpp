#include "net/GreetingWaiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

void GreetingWaiter::closeOldest(const std::string& fromAddress)
{
    const auto oldest = fromAddress.empty() ? entries.begin()
                                            : std::find_if(entries.begin(), entries.end(),
                                                [&](const Entry& entry) { return entry.address == fromAddress; });
    if (oldest == entries.end())
        return;
    close(oldest->socket);
    forget(*oldest);
    entries.erase(oldest);
}

void GreetingWaiter::takeIncoming()
{
    std::vector<int> arrived;
    {
        std::lock_guard lock(mutex);
        arrived.swap(incoming);
    }
    const auto deadline = std::chrono::steady_clock::now() + context->greetingDeadline;
    for (const int socket : arrived) {
        std::string address = peerAddressKey(socket);
        if (perAddress[address] >= maxPerAddress)
            closeOldest(address);
        if (entries.size() >= maxWaiting)
            closeOldest({});
        ++perAddress[address];
        entries.push_back({ socket, std::move(address), deadline });
    }
}

bool GreetingWaiter::readGreeting(Entry& entry)
{
    const ssize_t count = recv(
        entry.socket, entry.greeting.data() + entry.received, entry.greeting.size() - entry.received, MSG_DONTWAIT);
    if (count > 0) {
        entry.received += static_cast<size_t>(count);
        return true;
    }
    return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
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
            const auto left = entries.front().deadline - std::chrono::steady_clock::now();
            timeout = static_cast<int>(
                std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, 60000));
        }
        if (poll(polled.data(), polled.size(), timeout) < 0)
            continue;
        if (polled[0].revents != 0) {
            uint64_t count = 0;
            (void)!read(wakeDescriptor, &count, sizeof count);
        }
        // Entries are oldest first, and so in deadline order; the poll list follows them.
        const auto now = std::chrono::steady_clock::now();
        std::deque<Entry> kept;
        for (size_t index = 0; index < entries.size(); ++index) {
            Entry& entry = entries[index];
            const short events = polled[index + 1].revents;
            if (events != 0 && !readGreeting(entry)) {
                forget(entry);
                close(entry.socket);
                continue;
            }
            if (entry.received == entry.greeting.size()) {
                forget(entry);
                startHandshake(entry.socket, context, entry.greeting);
                continue;
            }
            if (now >= entry.deadline) {
                forget(entry);
                close(entry.socket);
                continue;
            }
            kept.push_back(std::move(entry));
        }
        entries.swap(kept);
    }
    for (const Entry& entry : entries)
        close(entry.socket);
    entries.clear();
    std::lock_guard lock(mutex);
    for (const int socket : incoming)
        close(socket);
    incoming.clear();
    waiting = 0;
}

} // namespace quarrytide
