/*
 * Looks up the command word in args[1] in one table and runs the matching row's lambda, which
 * passes the remaining words to a DevTool function. The session's start() calls acceptArguments(),
 * then usesRegisteredKinds() to decide whether the registries are filled, then run(). Each of
 * these steps repeats the lookup, so no chosen command is stored between the calls.
 */
#include "app/QuarrytideSession.h"

#include <functional>
#include <iostream>

#include "app/DevToolCommands.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
using Arguments = std::vector<std::string>;

// Whether a command meets the registered kinds (blocks, world types, ...), which the session
// then registers before it runs.
enum class Kinds { Registered, Unused };

struct Command {
    const char* word;
    // Counts only the words after the command word.
    size_t argumentCount;
    const char* usage;
    Kinds kinds;
    std::function<int(const Arguments&)> run;
};

// The lambdas index a[0] and a[1] unchecked, so argumentCount must cover the highest index a row
// uses.
const Command commands[] = {
    { "wcreate", 1, "Syntax: wcreate <filename>", Kinds::Unused,
        [](const Arguments& a) { return DevTool::createWorldFile(a[0]); } },
    { "wsetversion", 2, "SYNTAX: wsetversion <world-file> <version>", Kinds::Unused,
        [](const Arguments& a) { return DevTool::setWorldVersion(a[0], a[1]); } },
    { "wimportdir", 2, "Syntax: wimportdir <world-file> <directory>", Kinds::Unused,
        [](const Arguments& a) { return DevTool::importDirectory(a[0], a[1]); } },
    { "wunpack", 2, "SYNTAX: wunpack <world-file> <target-dir>", Kinds::Unused,
        [](const Arguments& a) { return DevTool::unpackWorldFile(a[0], a[1], std::cout); } },
    { "wdump", 1, "SYNTAX: wdump <world-file>", Kinds::Registered,
        [](const Arguments& a) { return DevTool::dumpWorldFile(a[0], std::cout, std::cerr); } },
    { "wtest", 1, "SYNTAX: wtest <world-file>", Kinds::Registered,
        [](const Arguments& a) { return DevTool::testWorldFile(a[0], std::cout, std::cerr); } },
    { "terraindump", 2, "SYNTAX: terraindump <survival-world-file> <output-png>", Kinds::Registered,
        [](const Arguments& a) { return DevTool::dumpTerrain(a[0], a[1]); } },
};

const Command* findCommand(const std::string& word)
{
    for (const Command& command : commands) {
        if (word == command.word)
            return &command;
    }
    return nullptr;
}
} // namespace

bool QuarrytideDevTool::acceptArguments()
{
    if (args.size() < 2) {
        Log::error("No command specified.");
        return false;
    }
    const Command* const command = findCommand(args[1]);
    if (!command) {
        Log::error(formatString("Unknown command '$+'", escapeOutsideText(args[1])));
        return false;
    }
    // The program name and the command word take two entries: wunpack has argumentCount 2, so args
    // must hold exactly 4.
    if (args.size() != 2 + command->argumentCount) {
        Log::error(command->usage);
        return false;
    }
    return true;
}

bool QuarrytideDevTool::usesRegisteredKinds()
{
    // Called once the arguments are accepted.
    return findCommand(args[1])->kinds == Kinds::Registered;
}

int QuarrytideDevTool::run()
{
    if (!acceptArguments())
        return 1;
    // Skips those two entries, so "wcreate w1" reaches its lambda with a[0] = "w1". The lookup
    // cannot give null here, as the words were just accepted.
    return findCommand(args[1])->run(Arguments(args.begin() + 2, args.end()));
}

} // namespace quarrytide
