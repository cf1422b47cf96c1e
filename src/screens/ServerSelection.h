#pragma once
// The multi-player screen: the saved server logins as a list whose rows ping their servers, with
// the buttons that open the login and registration forms. A double click on a row logs in again
// with the row's saved session. The list follows the saved-login table: every fixed update
// compares the table's generation with the one last shown and copies the table again when it
// changed. Main thread only; each row's ping runs on a thread of its own.

#include <cstdint>
#include <vector>

#include "net/ServerSession.h"
#include "screens/WidgetDisplay.h"
#include "ui/Layout.h"

namespace quarrytide {

// One saved login: its ping picture, "user@address" in white and a status line that follows the
// ping: "Pinging..." while it runs, then the error or the server's motto, preceded by the server's
// version when it differs from this build's.
class SessionRow : public Row {
public:
    // Starts the ping.
    explicit SessionRow(const ServerSession& session);

    const Pinger& getPinger() const { return pinger; }

    // The status line for a state of the pinger, a new widget; a state beyond the three stops the
    // program. The pinger's results are read only for the states that have them.
    static Widget* makeStatusLine(Pinger::State state, const Pinger& pinger);

private:
    // Made before the widgets that show it; its thread starts here.
    Pinger pinger;
};

class ServerSelection : public WidgetDisplay {
public:
    ServerSelection();
    ~ServerSelection() override;

    // Copies the saved logins again when a store changed them since the last copy.
    void update() override;

    const std::vector<ServerSession>& getShownSessions() const { return shownSessions; }
    const ServerSession& getSelected() const { return selected; }

    // Logs in with the id saved for the session's address and user name on a connecting screen
    // pushed above this one.
    static void connectWith(const ServerSession& session);

private:
    std::vector<ServerSession> shownSessions;
    ServerSession selected;
    uint64_t shownGeneration = 0;
};

} // namespace quarrytide
