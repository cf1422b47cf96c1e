/*
 * Decides whether a player may run a command, finds the argument form that fits the typed tokens,
 * and shows the usage when none does. Names and tokens are escaped before they reach the log.
 */
#include "world/commands/ChatCommand.h"

#include <algorithm>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

std::string commandSenderForLog(Player& player)
{
    const std::string name = player.getName();
    return name.empty() ? std::string("local player") : escapeOutsideText(name);
}

// A command that requires nothing is allowed for everyone, since all_of is true for an empty
// range.
bool ChatCommand::isAllowedFor(Player& player) const
{
    return std::all_of(
        required.begin(), required.end(), [&](UserPermission permission) { return player.hasPermission(permission); });
}

void ChatCommand::showHelp(Player& player, const std::string& name, glm::vec3 color) const
{
    for (const Variant& variant : variants)
        player.writeChat(formatString("  /$+ $+", name, variant.syntax), color);
}

void ChatCommand::execute(Player& player, const std::vector<std::string>& tokens) const
{
    const glm::vec3 errorColor(Color::error);
    // Walks the list itself instead of calling isAllowedFor, so the log can name the first
    // permission that is lacking.
    for (const UserPermission permission : required) {
        if (player.hasPermission(permission))
            continue;
        player.writeChat("You do not have permission to use this command.", errorColor);
        const auto name = userPermNameByEnum.find(permission);
        Log::error(formatString("[$+]: /$+: Permission '$+' not granted.", commandSenderForLog(player),
            escapeOutsideText(tokens.front()), name == userPermNameByEnum.end() ? std::string("?") : name->second));
        return;
    }
    for (const Variant& variant : variants) {
        // False means only that the tokens do not fit this form; a command that ran and refused
        // still returns true.
        if (variant.handler(player, tokens))
            return;
    }
    player.writeChat("SYNTAX:", errorColor);
    showHelp(player, tokens.front(), errorColor);
    Log::error(
        formatString("[$+] Invalid syntax for '$+'", commandSenderForLog(player), escapeOutsideText(tokens.front())));
}

} // namespace quarrytide
