#pragma once
// The two waiting screens of the multi-player road: one white line ("Connecting..." or
// "Registering...") and no control, while a detached thread of the screen's own logs in to a
// server (and then makes the block leaf table the world's display draws with) or asks it for an
// account. The thread touches no widget and no screen: it posts its outcome as a closure into the
// screen's command queue, which the screen runs in its update on the main thread. Every outcome replaces the screen:
// with a message screen, with the login form when a saved session has expired, or with the world display on the new
// remote world. Nothing is logged by these screens.
//
// The thread shares ownership of the queue with the screen, so a program that quits while the
// thread still waits for the server leaves it posting into a queue nobody runs; a granted
// connection that is never shown is closed when its closure is dropped.

#include <functional>
#include <memory>
#include <string>

#include "foundation/CommandQueue.h"
#include "screens/WidgetDisplay.h"

namespace quarrytide {

class Authenticator;
class Player;
class World;

class ConnectingDisplay : public WidgetDisplay {
public:
    // Starts the connecting thread with the authenticator and the address.
    ConnectingDisplay(std::shared_ptr<Authenticator> authenticator, std::string address);
    ~ConnectingDisplay() override;

    // The widgets, then every closure the thread has posted.
    void update() override;
    // Replaces the current screen with a message screen showing the text.
    void error(const std::string& text);

    // Shows the world just logged in to, with its player, in place of the current screen. The
    // client sets it once at start, to a world display with the application's settings and key
    // bindings that gives the player the view distance of the settings; while it is empty, a world
    // display with the default settings.
    using ShowWorld = std::function<void(std::shared_ptr<World>, std::shared_ptr<Player>)>;
    static ShowWorld showWorld;

private:
    std::shared_ptr<CommandQueue<ConnectingDisplay>> queue;
};

class RegisteringDisplay : public WidgetDisplay {
public:
    // Starts the registering thread with the address, the name and the password.
    RegisteringDisplay(std::string userName, std::string password, std::string address);
    ~RegisteringDisplay() override;

    void update() override;
    // Replaces the current screen with a message screen showing the text.
    void finish(const std::string& text);

private:
    std::shared_ptr<CommandQueue<RegisteringDisplay>> queue;
};

} // namespace quarrytide
