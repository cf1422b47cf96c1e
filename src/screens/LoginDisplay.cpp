#include "screens/LoginDisplay.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "net/Handshake.h"
#include "net/ServerLogin.h"
#include "net/ServerSession.h"
#include "net/Socket.h"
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
// The forms' width, and the lines their message keeps whatever it says: every message a form
// shows (the credentials' limits, "Session expired. ...", "Passwords did not match!") fits them,
// so no message moves a field or a button.
constexpr int formWidth = 150;
constexpr int messageLines = 3;

Widget* whiteLabel(const std::string& text) { return new Label(text, IGuiPainter::opaqueWhite); }
Widget* messageLine(const std::string& text)
{
    return (new Label(text, IGuiPainter::opaqueWhite, Label::Wrap::AtSpaces, formWidth))
        ->withWidth(formWidth)
        ->withLines(messageLines);
}
TextField* addressField(std::string& address, std::function<void()> submit)
{
    return (new TextField(address, std::move(submit)))->withLimit(maxServerAddressBytes);
}
TextField* nameField(std::string& userName, std::function<void()> submit)
{
    return (new TextField(userName, std::move(submit)))->withLimit(maxUserNameBytes);
}
TextField* passwordField(std::string& password, std::function<void()> submit)
{
    return (new TextField(password, std::move(submit), true))->withLimit(maxPasswordBytes);
}
// The first of the fields whose text is empty takes the keyboard focus, so the player types
// where the form still wants something.
void focusFirstEmpty(std::initializer_list<TextField*> fields)
{
    for (TextField* const field : fields)
        if (field->getText().empty()) {
            field->focus();
            return;
        }
}
} // namespace

LoginDisplay::LoginDisplay(std::string message, std::string address, std::string userName)
    : message(std::move(message))
    , address(std::move(address))
    , userName(std::move(userName))
{
    const auto submit = [this] { onLogin(); };
    auto* const addressInput = addressField(this->address, submit);
    auto* const nameInput = nameField(this->userName, submit);
    auto* const passwordInput = passwordField(password, submit);
    auto* const fields
        = new Column(new Builder<std::string>(this->message, [](const std::string& text) { return messageLine(text); }),
            makeSpacer({ formWidth, 2 }), whiteLabel("Server:"), addressInput, makeSpacer({ 0, 2 }),
            whiteLabel("User name:"), nameInput, makeSpacer({ 0, 2 }), whiteLabel("Password:"), passwordInput);
    setWidget(new Center(new Form("Login", fields, Layout::WithProportion<1> {},
        (new Button("Log in", submit))->enabledIf([this] { return canLogIn(); }), Layout::WithProportion<1> {},
        new BackButton("Cancel"))));
    focusFirstEmpty({ addressInput, nameInput, passwordInput });
}

LoginDisplay::~LoginDisplay() { wipeSecret(password); }

void LoginDisplay::onLogin()
{
    if (!canLogIn())
        return;
    // The form stays with what was typed and says why.
    if (std::string error = getCredentialsError(userName, password); !error.empty()) {
        message = std::move(error);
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
    auto* const addressInput = addressField(this->address, submit);
    auto* const nameInput = nameField(this->userName, submit);
    auto* const passwordInput = passwordField(password, submit);
    auto* const againInput = passwordField(passwordAgain, submit);
    auto* const column = new Column(new Center(whiteLabel("Register")), makeSpacer({ formWidth, 0 }),
        new HorizontalSeparator(),
        new Builder<std::string>(this->message, [](const std::string& text) { return messageLine(text); }),
        makeSpacer({ formWidth, 2 }), whiteLabel("Server:"), addressInput, whiteLabel("User name:"), nameInput,
        whiteLabel("Password:"), passwordInput, whiteLabel("Re-type password:"), againInput, new HorizontalSeparator(),
        new Row(Layout::WithProportion<1> {}, new Button("Register", submit), Layout::WithProportion<1> {},
            new BackButton("Cancel")));
    setWidget(new Center(column));
    focusFirstEmpty({ addressInput, nameInput, passwordInput, againInput });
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
    if (std::string error = getCredentialsError(userName, password); !error.empty()) {
        message = std::move(error);
        return;
    }
    Display::setCurrent<RegisteringDisplay>(userName, password, address);
}

} // namespace quarrytide
