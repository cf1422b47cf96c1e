#pragma once
// The chat commands that every local world registers, single-player or server.

#include <functional>
#include <string>

#include "world/commands/ChatCommand.h"

namespace quarrytide {

class LocalWorld;

// Changes one setting of the running session and rewrites its settings file; returns the
// settings' refusal, or the empty text when the value was taken.
using SettingsWriter = std::function<std::string(const std::string& key, const std::string& value)>;
// The session installs its writer at start, before any world runs a command; tests install
// their own. Until one is installed, "set" refuses.
void installSettingsWriter(SettingsWriter writer);

// "tp <x> <y> <z>": moves the player to the centre of the block.
class TpCommand : public ChatCommand {
public:
    TpCommand();
};

// "time <hour>": sets the time of day; hour 0 of the command is tick 64800 (tick 0 is 06:00).
class TimeCommand : public ChatCommand {
public:
    explicit TimeCommand(LocalWorld& world);
};

// "set <key> <value>": changes a setting of the session that runs the world.
class SetCommand : public ChatCommand {
public:
    SetCommand();
};

// "giveme <name>": a full stack of an item, or 256 of a block, in the first free slot.
class GiveMeCommand : public ChatCommand {
public:
    GiveMeCommand();
};

// "noclip <on|off>": free flight through blocks.
class NoclipCommand : public ChatCommand {
public:
    NoclipCommand();
};

// "compdump": writes the debugging dumps of the world components around the player's chunk.
class CompDumpCommand : public ChatCommand {
public:
    explicit CompDumpCommand(LocalWorld& world);
};

// "help": lists every other command of the world with its usage, sorted by name.
class HelpCommand : public ChatCommand {
public:
    explicit HelpCommand(LocalWorld& world);
};

} // namespace quarrytide
