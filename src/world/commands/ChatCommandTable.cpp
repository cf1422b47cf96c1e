#include "world/commands/ChatCommandTable.h"

#include <vector>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Parse.h"
#include "world/commands/ChatCommand.h"

namespace quarrytide {

ChatCommandTable::ChatCommandTable() = default;

ChatCommandTable::~ChatCommandTable() = default;

void ChatCommandTable::add(const std::string& name, std::shared_ptr<ChatCommand> command)
{
    if (commands.contains(name))
        crash(formatString("Duplicate command '$+' registered.", name));
    commands.emplace(name, std::move(command));
}

void ChatCommandTable::process(Player& player, const std::string& line) const
{
    Log::info(formatString("[$+] /$+", commandSenderForLog(player), escapeOutsideText(line)));
    const std::vector<std::string> tokens = Parse::tokenize(line);
    if (tokens.empty())
        return;
    player.writeChat("/" + line, glm::vec3(Color::cmdEcho));
    const auto it = commands.find(tokens.front());
    if (it != commands.end()) {
        it->second->execute(player, tokens);
        return;
    }
    player.writeChat(formatString("Unknown command '$+'", tokens.front()), glm::vec3(Color::error));
    // A mistyped line is the player's slip, not a fault of the program: the player reads the
    // answer, and the log keeps it among the other chat lines.
    Log::info(
        formatString("[$+] Unknown command `$+'", commandSenderForLog(player), escapeOutsideText(tokens.front())));
}

} // namespace quarrytide
