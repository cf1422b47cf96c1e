#pragma once
// The two forms of the multi-player road. The login form asks for a server address, a user name
// and a password, then logs in on a connecting screen; the login saves the pair of address and
// name as a known server once the server has granted it a session. The registration form asks for an address, a name
// and a password typed twice, and asks the server for the account on a registering screen. Both
// replace themselves with their waiting screen, so the screen below (the server list) is where
// the road leads back to. Passwords are typed into masked fields and wiped when the form dies.
// Each field stops at the longest text a request carries; a name and a password too long
// together keep the form open with the reason in its message line, which keeps its place
// whatever it says. The first empty field has the keyboard focus when a form opens.
// Main thread only.

#include <string>

#include "screens/WidgetDisplay.h"

namespace quarrytide {

// Over the login form opened for a saved login that has no session to reuse.
inline constexpr const char* passwordNeededText = "Please enter your password.";

class LoginDisplay : public WidgetDisplay {
public:
    // The message is shown above the fields; the password starts empty.
    explicit LoginDisplay(std::string message = "", std::string address = "", std::string userName = "");
    ~LoginDisplay() override;

    bool canLogIn() const { return !address.empty() && !userName.empty() && !password.empty(); }
    // Replaces the form by a connecting screen; nothing while a field is empty; says why when the
    // name and password cannot be carried.
    void onLogin();

    const std::string& getMessage() const { return message; }
    const std::string& getAddress() const { return address; }
    const std::string& getUserName() const { return userName; }
    bool isPasswordEmpty() const { return password.empty(); }

private:
    std::string message;
    std::string address;
    std::string userName;
    std::string password;
};

class RegisterDisplay : public WidgetDisplay {
public:
    explicit RegisterDisplay(std::string message = "", std::string address = "", std::string userName = "");
    ~RegisterDisplay() override;

    // Replaces the form by a registering screen when the two passwords match and could log in;
    // says why not otherwise; nothing while the address, the name or the first password is empty.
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
