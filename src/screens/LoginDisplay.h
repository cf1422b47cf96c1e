#pragma once
// The two forms of the multi-player road. The login form asks for a server address, a user name
// and a password, then logs in on a connecting screen; the login saves the pair of address and
// name as a known server once the server has granted it a session. The registration form asks for an address, a name
// and a password typed twice, and asks the server for the account on a registering screen. Both
// replace themselves with their waiting screen, so the screen below (the server list) is where
// the road leads back to. Passwords are typed into masked fields and wiped when the form dies.
// Main thread only.

#include <string>

#include "screens/WidgetDisplay.h"

namespace quarrytide {

// What either form says instead of connecting when the request could not carry the credentials:
// a login announces the name and the password together in one length byte, a registration each
// of them in one.
inline constexpr const char* credentialsTooLongText = "The user name or password is too long.";
// Over the login form opened for a saved login that has no session to reuse.
inline constexpr const char* passwordNeededText = "Please enter your password.";

class LoginDisplay : public WidgetDisplay {
public:
    // The message is shown once above the fields; the password starts empty.
    explicit LoginDisplay(const std::string& message = "", std::string address = "", std::string userName = "");
    ~LoginDisplay() override;

    bool canLogIn() const { return !address.empty() && !userName.empty() && !password.empty(); }
    // Replaces the form by a connecting screen; nothing while a field is empty.
    void onLogin();

    const std::string& getAddress() const { return address; }
    const std::string& getUserName() const { return userName; }
    bool isPasswordEmpty() const { return password.empty(); }

private:
    std::string address;
    std::string userName;
    std::string password;
};

class RegisterDisplay : public WidgetDisplay {
public:
    explicit RegisterDisplay(std::string message = "", std::string address = "", std::string userName = "");
    ~RegisterDisplay() override;

    // Replaces the form by a registering screen when the two passwords match; says so when they
    // do not; nothing while the address, the name or the first password is empty.
    void onRegister();

    const std::string& getMessage() const { return message; }
    const std::string& getAddress() const { return address; }
    const std::string& getUserName() const { return userName; }

private:
    std::string message;
    std::string address;
    std::string userName;
    std::string password;
    std::string passwordAgain;
};

} // namespace quarrytide
