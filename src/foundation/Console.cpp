#include "foundation/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "foundation/Log.h"

namespace quarrytide {

std::ostream& operator<<(std::ostream& stream, ConsoleColor color)
{
    if (!isOutputtingToConsole())
        return stream;
    static const char* const escapes[]
        = { "\x1b[30m", "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[37m", "\x1b[0m" };
    const auto index = static_cast<unsigned>(color);
    if (index > static_cast<unsigned>(ConsoleColor::Reset))
        crash("Invalid console color!");
    return stream << escapes[index];
}

int getch()
{
    // When standard input is not a terminal both attribute calls fail and the read goes
    // through the ordinary input, which is what a redirected set-up wants.
    termios kept {};
    tcgetattr(STDIN_FILENO, &kept);
    termios quiet = kept;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    const int character = std::getchar();
    tcsetattr(STDIN_FILENO, TCSANOW, &kept);
    return character;
}

std::string inputPassword(std::string prompt)
{
    std::cout << prompt << std::flush;
    std::string password;
    for (;;) {
        const int character = getch();
        // Closed input ends the entry with what was typed; taken as a byte it would never
        // end the loop.
        if (character == EOF)
            break;
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '\n')
            break;
        if (byte == 127) {
            if (!password.empty()) {
                password.pop_back();
                std::cout << "\b \b" << std::flush;
            }
            continue;
        }
        password += static_cast<char>(byte);
        std::cout << '*' << std::flush;
    }
    std::cout << '\n' << std::flush;
    return password;
}

} // namespace quarrytide
