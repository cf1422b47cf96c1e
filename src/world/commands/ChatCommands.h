#pragma once
// The chat commands that every local world registers.

#include "world/commands/ChatCommand.h"

namespace quarrytide {

class LocalWorld;

// "time <hour>": sets the time of day; hour 0 of the command is tick 64800 (tick 0 is 06:00).
class TimeCommand : public ChatCommand {
public:
    explicit TimeCommand(LocalWorld& world);
};

// "help": lists every other command of the world with its usage, sorted by name.
class HelpCommand : public ChatCommand {
public:
    explicit HelpCommand(LocalWorld& world);
};

}  // namespace quarrytide
