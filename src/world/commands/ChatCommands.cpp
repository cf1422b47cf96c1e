#include "world/commands/ChatCommands.h"

#include <algorithm>
#include <cstdint>

#include "world/LocalWorld.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Color.h"

namespace quarrytide {

TimeCommand::TimeCommand(LocalWorld& world)
{
    require(UserPermission::SetTimeOfDay);
    addVariant<int32_t>("<hour> - Set the time to the specified hour.", [&world](Player& player, int32_t hour) {
        // Computed in 64 bits, so an hour far out of range wraps instead of overflowing.
        const int64_t ticks = (static_cast<int64_t>(hour) * 86400 + 1555200) / 24;
        world.setTimeOfDay(static_cast<int32_t>(ticks));
        const std::string reply = formatString("Time of day set to $+:00", hour);
        player.writeChat(reply, glm::vec3(Color::success));
        Log::info(reply);
    });
}

HelpCommand::HelpCommand(LocalWorld& world)
{
    addVariant<>("<THIS SHOULD NOT BE VISIBLE>", [&world](Player& player) {
        std::vector<std::string> names;
        for (const auto& [name, command] : world.getChatCommands()) {
            if (name != "help")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        const glm::vec3 color(Color::help);
        player.writeChat("Available commands:", color);
        for (const std::string& name : names)
            world.getChatCommands().at(name)->showHelp(player, name, color);
    });
}

}  // namespace quarrytide
