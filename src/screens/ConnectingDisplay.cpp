#include "screens/ConnectingDisplay.h"

#include <unistd.h>

#include <functional>
#include <utility>

#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/OwnedThreads.h"
#include "net/Handshake.h"
#include "net/RemoteWorld.h"
#include "net/ServerLogin.h"
#include "net/Socket.h"
#include "render/IGuiPainter.h"
#include "screens/LoginDisplay.h"
#include "screens/MessageDisplay.h"
#include "sprites/VoxelTree.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

ConnectingDisplay::ShowWorld ConnectingDisplay::showWorld;

namespace {
// A granted connection on its way to the main thread. Whoever takes the data owns the socket;
// when nobody does (the closure is dropped unrun), the socket is closed here.
struct PendingConnection {
    RemoteWorld::ConnectionData data;

    PendingConnection() = default;
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;
    ~PendingConnection()
    {
        if (data.socket >= 0)
            ::close(data.socket);
    }
};

// Builds the remote world from the connection and shows it in place of the current screen.
void showRemoteWorld(PendingConnection& pending)
{
    RemoteWorld::ConnectionData data = std::move(pending.data);
    pending.data.socket = -1;
    auto world = std::make_shared<RemoteWorld>(data);
    std::shared_ptr<Player> player = world->getOurPlayer();
    if (ConnectingDisplay::showWorld)
        ConnectingDisplay::showWorld(std::move(world), std::move(player));
    else
        Display::setCurrent<WorldDisplay>(std::move(world), std::move(player));
}

Widget* waitingLine(const char* text) { return new Center(new Label(text, IGuiPainter::opaqueWhite)); }

// A thread that cannot start leaves the screen waiting: the player can still go back.
void startOrReport(OwnedThreads& owner, std::function<void()> body)
{
    if (const std::string failed = owner.start(std::move(body)); !failed.empty())
        Log::error(formatString("Failed to start the connection's thread: $+", failed));
}
} // namespace

ConnectingDisplay::ConnectingDisplay(std::shared_ptr<Authenticator> authenticator, std::string address)
    : queue(std::make_shared<CommandQueue<ConnectingDisplay>>())
{
    setWidget(waitingLine("Connecting..."));
    // The thread makes the world's block leaf table once it is in, as a local world's opening
    // does, so that the world display finds it made instead of making it on the window's thread.
    // It works on a copy of the atlas's nodes (complete once loading has ended): nothing waits for
    // the thread, which may outlive the registry. The process's end stops its waits and joins it.
    OwnedThreads& owner = backgroundThreads();
    startOrReport(owner,
        [queue = queue, authenticator = std::move(authenticator), address = std::move(address),
            atlas = blockRegistry.getAtlasNodes(), stop = owner.getStopDescriptor()] {
            LoginOutcome outcome = logInToServer(address, *authenticator, SocketWait::defaultPerWait, stop);
            switch (outcome.kind) {
            case LoginOutcome::Kind::LoggedIn: {
                VoxelTree::prepareBlockLeafTable(atlas);
                auto pending = std::make_shared<PendingConnection>();
                pending->data = std::move(outcome.connection);
                queue->add([pending](ConnectingDisplay&) { showRemoteWorld(*pending); });
                break;
            }
            case LoginOutcome::Kind::SessionExpired:
                queue->add([message = outcome.message, address, userName = outcome.connection.userName](
                               ConnectingDisplay&) { Display::setCurrent<LoginDisplay>(message, address, userName); });
                break;
            case LoginOutcome::Kind::Failed:
                queue->add([message = outcome.message](ConnectingDisplay& display) { display.error(message); });
                break;
            }
        });
}

ConnectingDisplay::~ConnectingDisplay() = default;

void ConnectingDisplay::update()
{
    WidgetDisplay::update();
    while (queue->processNextCommand(*this)) { }
}

void ConnectingDisplay::error(const std::string& text) { Display::setCurrent<MessageDisplay>(text); }

RegisteringDisplay::RegisteringDisplay(std::string userName, std::string password, std::string address)
    : queue(std::make_shared<CommandQueue<RegisteringDisplay>>())
{
    setWidget(waitingLine("Registering..."));
    OwnedThreads& owner = backgroundThreads();
    startOrReport(owner,
        [queue = queue, userName = std::move(userName), password = std::move(password), address = std::move(address),
            stop = owner.getStopDescriptor()]() mutable {
            const std::string text = registerOnServer(address, userName, password, SocketWait::defaultPerWait, stop);
            wipeSecret(password);
            queue->add([text](RegisteringDisplay& display) { display.finish(text); });
        });
}

RegisteringDisplay::~RegisteringDisplay() = default;

void RegisteringDisplay::update()
{
    WidgetDisplay::update();
    while (queue->processNextCommand(*this)) { }
}

void RegisteringDisplay::finish(const std::string& text) { Display::setCurrent<MessageDisplay>(text); }

} // namespace quarrytide
