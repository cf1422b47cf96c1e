#pragma once
// The client's two exchanges with a server before any world exists: logging in, which ends with
// the connection data a remote world is built from, and asking for a new account. Each runs on the
// thread of the screen that waits for it, blocks until the server has answered or failed, and
// touches nothing else than its socket and the saved-login table: a session id the server grants
// is saved as soon as it arrives, even when the rest of the login data never comes.
//
// Every wait for the server is bounded by perWait (20 s unless a caller says otherwise).

#include <chrono>
#include <string>

#include "net/RemoteWorld.h"
#include "net/Socket.h"
#include "net/UserDB.h"

namespace quarrytide {

class Authenticator;

struct LoginOutcome {
    enum class Kind {
        // connection holds the open socket and the login data; whoever builds the world owns the
        // socket from now on.
        LoggedIn,
        // message says why; the socket is closed.
        Failed,
        // The saved session is no longer valid: the user must type the password. message holds the
        // text for the login form; the socket is closed.
        SessionExpired,
    };

    Kind kind = Kind::Failed;
    std::string message;
    // The user name always; the socket and login data only after LoggedIn.
    RemoteWorld::ConnectionData connection;
};

inline constexpr const char* sessionExpiredText = "Session expired. Please enter your password.";

// Connects, greets with a login request written by the authenticator and reads the server's
// answer. Failure texts: those of connectSocket, "Server disconnected.", "Invalid server
// greeting.", "Login failed.", "Incompatible server.\nYour version: a.b.c\nServer version: x.y.z",
// "Wrong username or password.", "You are banned from this server.", "Your account is awaiting
// approval from an admin.", "Too many failed logins. Please wait N seconds before trying again.",
// "Unrecognized greeting code: n", or why the login data was refused. stop ends every wait as
// SocketWait's does (the exchange then fails).
LoginOutcome logInToServer(const std::string& address, Authenticator& authenticator,
    std::chrono::milliseconds perWait = SocketWait::defaultPerWait, int stop = -1);

// Asks the server for an account and returns the text to show: the server's own message, or why
// the exchange failed (the texts of logInToServer that apply). An account the server created is
// saved as a known server without a session.
std::string registerOnServer(const std::string& address, const std::string& userName, const std::string& password,
    std::chrono::milliseconds perWait = SocketWait::defaultPerWait, int stop = -1);

} // namespace quarrytide
