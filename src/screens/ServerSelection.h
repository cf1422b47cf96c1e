#pragma once
// The multi-player screen: the saved server logins as a list whose rows ping their servers, with
// the buttons that open the login and registration forms. A double click on a row logs in again
// with the row's saved session, or opens the login form for a row that never had one. Each row
// pings its server when the list is made, whenever the list is shown again and every 5 s while it
// is on top. The list follows the saved-login table: every fixed update
// compares the table's generation with the one last shown and copies the table again when it
// changed. A list file found damaged at the start was moved aside: a line under the list says
// what became of it (getServerListNotice). Main thread only; each row's ping runs on a thread of
// its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/ServerSession.h"
#include "screens/WidgetDisplay.h"
#include "ui/Containers.h"
#include "ui/Layout.h"

namespace quarrytide {

// One saved login: its ping picture, "user@address" in white and a status line that follows the
// ping: "Pinging..." while the first one runs, then the error or the server's motto, preceded by
// the server's version when it differs from this build's. The row pings again whenever the list's
// ping round passes the row's, once its last ping has ended; the last result stays on show until
// the new one has come, so a row does not flicker, yet a server that stopped shows it within one
// round.
class SessionRow : public CompoundWidget {
public:
    // Starts the first ping. pingRound belongs to the list and outlives the row.
    SessionRow(const ServerSession& session, const uint64_t& pingRound);
    ~SessionRow() override;

    // The ping whose result the row shows.
    const Pinger& getPinger() const { return *shown; }

    // The status line for a state of the pinger, a new widget; a state beyond the three stops the
    // program. The pinger's results are read only for the states that have them.
    static Widget* makeStatusLine(Pinger::State state, const Pinger& pinger);

private:
    // Starts the next ping when a round has passed, and shows it once it has ended; the pinger
    // whose result is on show.
    Pinger* followPings();
    Widget* makeContent(Pinger& pinger) const;

    std::string address;
    std::string label;
    const uint64_t& pingRound;
    uint64_t rowRound = 0;
    // The pinger on show, the one running for the next round, and the one last shown, kept until
    // the content made from it has been replaced.
    std::unique_ptr<Pinger> shown;
    std::unique_ptr<Pinger> next;
    std::unique_ptr<Pinger> retired;
};

class ServerSelection : public WidgetDisplay {
public:
    ServerSelection();
    ~ServerSelection() override;

    // Copies the saved logins again when a store changed them since the last copy, and starts a
    // new round of pings every pingInterval.
    void update() override;
    // The list is shown again: every row pings again.
    void onExposed() override;

    static constexpr uint32_t pingIntervalMs = 5000;

    const std::vector<ServerSession>& getShownSessions() const { return shownSessions; }
    const ServerSession& getSelected() const { return selected; }

    // Logs in with the id saved for the session's address and user name on a connecting screen
    // pushed above this one.
    static void connectWith(const ServerSession& session);

private:
    std::vector<ServerSession> shownSessions;
    ServerSession selected;
    uint64_t shownGeneration = 0;
    // Raised for every round of pings the rows are to make; the rows read it.
    uint64_t pingRound = 0;
    uint32_t lastPingTicks = 0;
};

} // namespace quarrytide
