#include "screens/ServerSelection.h"

#include <memory>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/Handshake.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/ConnectingDisplay.h"
#include "screens/LoginDisplay.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/PingView.h"
#include "ui/WidgetPlatform.h"

namespace quarrytide {

namespace {
// The version a ping reports, packed as patch << 16 | minor << 8 | major.
Version unpackVersion(uint32_t packed)
{
    return Version { static_cast<uint8_t>(packed & 0xff), static_cast<uint8_t>((packed >> 8) & 0xff),
        static_cast<uint8_t>((packed >> 16) & 0xff) };
}

// The width of a row's texts: room for a motto that fills the ping's field. Every row is as wide
// as this whatever its lines hold, so a ping's answer never moves the list or the buttons beside
// it; a longer line is cut (a name, whose tool tip holds it whole) or wrapped (an error).
int sessionRowTextWidth()
{
    return IGuiPainter::measureText(Font::generic, std::string(mottoFieldSize, 'M'), false).x + 2;
}

// The list's width with any rows or none: a row's texts beside the widest ping picture, within
// the row's rim and beside the scroll bar. So the first server listed moves nothing.
int sessionListWidth() { return PingView::getWidestPicture() + sessionRowTextWidth() + 2 + ScrollPanel::barWidth; }
} // namespace

SessionRow::SessionRow(const ServerSession& session, const uint64_t& pingRound)
    : CompoundWidget(new Builder<Pinger*>(
        [this] { return followPings(); }, [this](Pinger* const& pinger) { return makeContent(*pinger); }))
    , address(session.address)
    , label(session.getLabel())
    , pingRound(pingRound)
    , rowRound(pingRound)
    , shown(std::make_unique<Pinger>(session.address))
{
}

SessionRow::~SessionRow()
{
    // The content refers to the pingers: it goes first.
    for (const Child& child : children)
        delete child.widget;
    children.clear();
}

Pinger* SessionRow::followPings()
{
    if (!next && rowRound != pingRound && shown->getState() != Pinger::State::Pending) {
        rowRound = pingRound;
        next = std::make_unique<Pinger>(address);
    }
    if (next && next->getState() != Pinger::State::Pending) {
        // The content made from the shown pinger is replaced right after this call returns.
        retired = std::move(shown);
        shown = std::move(next);
    }
    return shown.get();
}

Widget* SessionRow::makeContent(Pinger& pinger) const
{
    const int width = sessionRowTextWidth();
    return new Row(new Center(new PingView(pinger)),
        new Center(new Column((new Label(label, IGuiPainter::opaqueWhite, Label::Wrap::Cut, width))->withWidth(width),
            new Builder<Pinger::State>([&pinger] { return pinger.getState(); },
                [&pinger](const Pinger::State& state) { return makeStatusLine(state, pinger); }))));
}

Widget* SessionRow::makeStatusLine(Pinger::State state, const Pinger& pinger)
{
    switch (state) {
    case Pinger::State::Pending:
        return new Label("Pinging...", Color::faded);
    case Pinger::State::Failed:
        return new Label(pinger.getError(), Color::error, Label::Wrap::AtSpaces, sessionRowTextWidth());
    case Pinger::State::Answered: {
        const Version version = unpackVersion(pinger.getServerVersion());
        if (version == Version::ofThisBuild)
            return new Label(pinger.getMotto(), Color::faded, Label::Wrap::Cut, sessionRowTextWidth());
        auto* const versionLabel = new Label(formatString("$+", version), Color::warning);
        const int mottoWidth = sessionRowTextWidth() - versionLabel->getMinSize().x;
        return new Row(versionLabel, new Label(pinger.getMotto(), Color::faded, Label::Wrap::Cut, mottoWidth));
    }
    }
    crash("Unexpected state value.");
}

ServerSelection::ServerSelection()
    : lastPingTicks(IWidgetPlatform::current().getTicks())
{
    // The generation first: a store between the two reads then shows at the next update.
    shownGeneration = getServerSessionsGeneration();
    shownSessions = getServerSessions();
    auto* const list = new ListBox<ServerSession>(
        shownSessions, selected,
        [this](const ServerSession& session) { return static_cast<Widget*>(new SessionRow(session, pingRound)); },
        [](const ServerSession& session) { connectWith(session); });
    auto* const buttons = new Column(new Button("Log in", [] { Display::navPush<LoginDisplay>("", "", ""); }),
        makeSpacer({ 2, 1 }), new Button("Register", [] { Display::navPush<RegisterDisplay>("", "", ""); }));
    auto* const sized = new Column(makeSpacer({ sessionListWidth(), 0 }), Layout::WithProportion<1> {}, list);
    Widget* const choice = new Row(sized, new VerticalSeparator(), buttons);
    // A damaged list file was moved aside at the start: the list says what became of it, until a
    // fresh list is saved in its place.
    Widget* const shown = new Column(Layout::WithProportion<1> {}, choice,
        new Builder<std::string>(getServerListNotice, [](const std::string& notice) -> Widget* {
            if (notice.empty())
                return makeSpacer();
            return new Label(notice, Color::warning, Label::Wrap::AtSpaces, sessionRowTextWidth());
        }));
    setWidget(
        new Center(new Form("Select server", shown, Layout::WithProportion<1> {}, new Center(new BackButton("Back")))));
    list->focus();
}

ServerSelection::~ServerSelection() = default;

void ServerSelection::update()
{
    WidgetDisplay::update();
    const uint64_t generation = getServerSessionsGeneration();
    if (generation != shownGeneration) {
        shownGeneration = generation;
        shownSessions = getServerSessions();
    }
    const uint32_t now = IWidgetPlatform::current().getTicks();
    if (static_cast<uint32_t>(now - lastPingTicks) >= pingIntervalMs) {
        lastPingTicks = now;
        ++pingRound;
    }
}

void ServerSelection::onExposed()
{
    WidgetDisplay::onExposed();
    lastPingTicks = IWidgetPlatform::current().getTicks();
    ++pingRound;
}

void ServerSelection::connectWith(const ServerSession& session)
{
    // The id as saved now: a row keeps the session it was made for, and rows are made again only
    // when the address or the user name changes, so a login since then has left it a stale id.
    const UserDB::SessionID id = getLastKnownSessionID(session.address, session.userName);
    // A login that never had a session (an account just registered) has nothing to reuse: the
    // password form, without asking the server to refuse an empty session first.
    if (id == UserDB::SessionID {}) {
        Display::navPush<LoginDisplay>(passwordNeededText, session.address, session.userName);
        return;
    }
    Display::navPush<ConnectingDisplay>(std::make_shared<SessionAuthenticator>(session.userName, id), session.address);
}

} // namespace quarrytide
