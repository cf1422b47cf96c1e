/*
 * Walks an operator at the terminal through creating the server's world and its user database,
 * each only when its path is absent. The world comes first and the accounts second, and a step
 * that returns false ends the run. The helpers that ask questions pass the end of input up as an
 * empty optional or false, and the step that called them prints the message. A world finished
 * before the accounts step stops is kept, so the next run goes straight to the accounts.
 */
#include "net/ServerInit.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "foundation/Console.h"
#include "foundation/Log.h"
#include "net/ServerFiles.h"
#include "net/ServerLogin.h"
#include "net/UserDB.h"
#include "storage/AtomicDataStore.h"
#include "world/WorldIndex.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

namespace {
const char* const endOfInput = "The input ended before the server was initialized.";

// Flushes as well as ending the line, so a progress message is on the terminal before the work it
// announces begins.
void newLine() { std::cout << std::endl; }

// lead: the note's text up to the path.
void printNote(const char* lead, const char* path)
{
    // The lead brings its own leading space, and must read on into "<path> file and re-run
    // --init."
    std::cout << ConsoleColor::Yellow << "Note:" << ConsoleColor::Reset << lead << ConsoleColor::Magenta << path
              << ConsoleColor::Reset << " file and re-run " << ConsoleColor::Magenta << "--init" << ConsoleColor::Reset
              << ".";
    newLine();
    newLine();
}

void printError(const std::string& text)
{
    std::cout << ConsoleColor::Red << text << ConsoleColor::Reset;
    newLine();
}

// One line of standard input after the prompt; none when the input ends before a line end.
std::optional<std::string> readLine(const char* prompt)
{
    // The explicit flush is needed because the prompt has no line end and the reading goes through
    // C stdio, which lacks the tie that makes std::cin flush std::cout.
    std::cout << prompt << std::flush;
    std::string line;
    for (;;) {
        // Kept as an int until EOF is ruled out: narrowed to char first, a 0xFF byte could pass
        // for the end of input.
        const int character = std::getchar();
        if (character == EOF) {
            // The line is left unfinished on the terminal; the message after it needs its own.
            newLine();
            return std::nullopt;
        }
        if (character == '\n')
            return line;
        line += static_cast<char>(character);
    }
}

// A password line, typed without echo; none when the input ends before a line end.
std::optional<std::string> readPassword(const char* prompt)
{
    std::string password = inputPassword(prompt);
    // The returned string cannot tell an empty password from ended input, so the end flag of stdin
    // decides.
    if (std::feof(stdin))
        return std::nullopt;
    return password;
}

// The seed, or none for an empty line; false when the input ends.
bool askForSeed(std::optional<uint64_t>& seed)
{
    for (;;) {
        const std::optional<std::string> line
            = readLine("Enter the world seed to use (leave empty to auto-generate): ");
        if (!line)
            return false;
        if (line->empty()) {
            // An empty line is a valid answer: true with no seed, unlike the false of ended input.
            seed.reset();
            return true;
        }
        // Read as the world creation form reads its seed, and told the same way when more than
        // the number was typed.
        seed = readSeedText(*line);
        if (seed) {
            if (const std::string note = getSeedTextNote(*line); !note.empty()) {
                std::cout << ConsoleColor::Yellow << note << ConsoleColor::Reset;
                newLine();
            }
            return true;
        }
        printError("Please enter a number (or leave empty)");
    }
}

bool createWorld()
{
    std::cout << ConsoleColor::Yellow << "The world does not yet exist; will create now." << ConsoleColor::Reset;
    newLine();
    std::optional<uint64_t> seed;
    // Asked before the file is created: serverInit goes by the path's presence alone, so a file
    // left behind by ended input would make the next run skip this step.
    if (!askForSeed(seed)) {
        printError(endOfInput);
        return false;
    }
    std::cout << "Creating the world ...";
    newLine();
    if (!AtomicDataStore::create(serverWorldPath)) {
        printError("Could not create `server/world.quarrytide`.");
        return false;
    }
    AtomicDataStore store;
    if (const Result<void> opened = store.open(serverWorldPath, true); !opened) {
        printError(opened.error());
        return false;
    }
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:survival", *SurvivalWorldType::createServerWorldSettings(seed));
    AtomicDataStore::FileMap files;
    // The subscript inserts the entry and serialize fills it in place; the index is the only file
    // in this first update.
    index.serialize(files["windex.dat"]);
    if (const Result<void> committed = store.update(files, 0); !committed) {
        printError(committed.error());
        return false;
    }
    std::cout << ConsoleColor::Green << "World created." << ConsoleColor::Reset;
    newLine();
    newLine();
    return true;
}

// Returned only once both values have passed the checks in askForAdmin; the password is held as
// typed.
struct AdminAccount {
    std::string name;
    std::string password;
};

// Asks until a name and two matching passwords are typed; none when the input ends.
std::optional<AdminAccount> askForAdmin()
{
    // Every rejected entry starts over at the name, so mismatched passwords mean typing the name
    // again too.
    for (;;) {
        const std::optional<std::string> name = readLine("Enter a user name for the admin: ");
        if (!name)
            return std::nullopt;
        if (name->empty()) {
            printError("The username cannot be empty!");
            continue;
        }
        // A name the accounts refuse, or one too long to log in with, would end the start here.
        if (!UserDB::isUsernameValid(*name)) {
            printError(UserDB::illegalNameText);
            continue;
        }
        // Called with an empty password so that a fault in the name shows before any password is
        // typed.
        if (const std::string error = getCredentialsError(*name, ""); !error.empty()) {
            printError(error);
            continue;
        }
        const std::optional<std::string> password = readPassword("Enter the password: ");
        if (!password)
            return std::nullopt;
        const std::optional<std::string> confirmation = readPassword("Re-type password: ");
        if (!confirmation)
            return std::nullopt;
        // Tested before the comparison: two empty entries match each other and would otherwise
        // pass it.
        if (password->empty()) {
            printError("Password cannot be empty.");
            continue;
        }
        if (*password != *confirmation) {
            printError("Passwords did not match.");
            continue;
        }
        // The earlier call saw only the name; this one judges it with the real password.
        if (const std::string error = getCredentialsError(*name, *password); !error.empty()) {
            printError(error);
            continue;
        }
        return AdminAccount { *name, *password };
    }
}

// Returns false only when the input ends, which is before anything is written; later failures go
// to crash.
bool createUserDatabase()
{
    std::cout << ConsoleColor::Yellow << "The user database does not yet exist. Will create it now."
              << ConsoleColor::Reset;
    newLine();
    const std::optional<AdminAccount> admin = askForAdmin();
    if (!admin) {
        printError(endOfInput);
        return false;
    }
    std::cout << "Creating user database ...";
    newLine();
    std::error_code directoryError;
    // This overload reports through the error code instead of throwing, and a directory that
    // already exists is no error. The code is not read: the result of creating the store decides.
    std::filesystem::create_directories("server", directoryError);
    if (!AtomicDataStore::create(serverUsersPath)) {
        std::cout << ConsoleColor::Red << "Failed to create server/users.db.";
        newLine();
        crash("Failed to create the server/users.db file.");
    }
    std::cout << "Creating the admin user " << ConsoleColor::Magenta << admin->name << ConsoleColor::Reset << " ...";
    newLine();
    UserDB users(serverUsersPath);
    if (const Result<void> opened = users.open(); !opened)
        crash(opened.error());
    const auto [created, message] = users.createUser(admin->name, admin->password, true);
    if (!created) {
        std::cout << ConsoleColor::Red << "Failed to create admin user: " << message << ConsoleColor::Reset;
        newLine();
        crash("Failed to create admin user.");
    }
    std::cout << ConsoleColor::Green << "User database created." << ConsoleColor::Reset;
    newLine();
    newLine();
    return true;
}
} // namespace

// True once both paths are present, also when both were there before and nothing was asked. The
// paths are relative, so it must run in the directory the server will run in.
bool serverInit()
{
    std::cout << ConsoleColor::Cyan << "Welcome to the interactive server initialization tool." << ConsoleColor::Reset;
    newLine();
    newLine();
    // The check does not follow symbolic links, so even a dangling link counts as an existing
    // world and nothing is created.
    if (serverFileExists(serverWorldPath)) {
        std::cout << ConsoleColor::Green << "The world already exists." << ConsoleColor::Reset;
        newLine();
        printNote(" To create a brand new world, you can delete the ", serverWorldPath);
    } else if (!createWorld()) {
        return false;
    }
    if (serverFileExists(serverUsersPath)) {
        std::cout << ConsoleColor::Green << "The user database already exists." << ConsoleColor::Reset;
        newLine();
        printNote(" To wipe and re-create the user database, delete the ", serverUsersPath);
    } else if (!createUserDatabase()) {
        return false;
    }
    std::cout << "Server init tasks completed." << ConsoleColor::Reset;
    newLine();
    return true;
}

} // namespace quarrytide
