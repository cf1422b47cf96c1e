#include "screens/LoginDisplay.h"

#include <memory>
#include <utility>

#include "net/Handshake.h"
#include "net/ServerSession.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/ConnectingDisplay.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace quarrytide {

namespace {
// The longest name plus password a login request can announce: its one length byte counts both
// and the byte that separates them.
constexpr size_t loginCredentialsLimit = 254;
// The longest name or password a registration request can announce, each in a length byte.
constexpr size_t registrationFieldLimit = 255;

Widget* whiteLabel(const std::string& text) { return new Label(text, IGuiPainter::opaqueWhite); }
// A message above a form may come from a server, of any length: it wraps.
Widget* messageLabel(const std::string& text)
{
    return new Label(text, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces);
}
} // namespace

LoginDisplay::LoginDisplay(const std::string& message, std::string address, std::string userName)
    : address(std::move(address))
    , userName(std::move(userName))
{
    const auto submit = [this] { onLogin(); };
    auto* const fields = new Column(messageLabel(message), makeSpacer({ 100, 2 }), whiteLabel("Server:"),
        new TextField(this->address, submit), makeSpacer({ 0, 2 }), whiteLabel("User name:"),
        new TextField(this->userName, submit), makeSpacer({ 0, 2 }), whiteLabel("Password:"),
        new TextField(password, submit, true));
    setWidget(new Center(new Form("Login", fields, Layout::WithProportion<1> {},
        (new Button("Log in", submit))->enabledIf([this] { return canLogIn(); }), Layout::WithProportion<1> {},
        new BackButton("Cancel"))));
}

LoginDisplay::~LoginDisplay() { wipeSecret(password); }

void LoginDisplay::onLogin()
{
    if (!canLogIn())
        return;
    if (userName.size() + password.size() > loginCredentialsLimit) {
        // The form again with the reason, keeping what fits and dropping the password.
        Display::setCurrent<LoginDisplay>(credentialsTooLongText, address, userName);
        return;
    }
    // Nothing is remembered yet: the login saves the server with its session once the server
    // granted one, so a mistyped address or a refused password leaves no row behind.
    auto authenticator = std::make_shared<PasswordAuthenticator>(userName, password);
    Display::setCurrent<ConnectingDisplay>(std::move(authenticator), address);
}

RegisterDisplay::RegisterDisplay(std::string message, std::string address, std::string userName)
    : message(std::move(message))
    , address(std::move(address))
    , userName(std::move(userName))
{
    const auto submit = [this] { onRegister(); };
    auto* const column = new Column(new Center(whiteLabel("Register")), makeSpacer({ 100, 0 }),
        new HorizontalSeparator(),
        new Builder<std::string>(this->message, [](const std::string& text) { return messageLabel(text); }),
        makeSpacer({ 100, 2 }), whiteLabel("Server:"), new TextField(this->address, submit), whiteLabel("User name:"),
        new TextField(this->userName, submit), whiteLabel("Password:"), new TextField(password, submit, true),
        whiteLabel("Re-type password:"), new TextField(passwordAgain, submit, true), new HorizontalSeparator(),
        new Row(Layout::WithProportion<1> {}, new Button("Register", submit), Layout::WithProportion<1> {},
            new BackButton("Cancel")));
    setWidget(new Center(column));
}

RegisterDisplay::~RegisterDisplay()
{
    wipeSecret(password);
    wipeSecret(passwordAgain);
}

void RegisterDisplay::onRegister()
{
    if (address.empty() || userName.empty() || password.empty())
        return;
    if (password != passwordAgain) {
        message = "Passwords did not match!";
        return;
    }
    if (userName.size() > registrationFieldLimit || password.size() > registrationFieldLimit) {
        message = credentialsTooLongText;
        return;
    }
    Display::setCurrent<RegisteringDisplay>(userName, password, address);
}

} // namespace quarrytide
