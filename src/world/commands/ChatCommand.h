#pragma once
// One chat command: the permissions it requires and its argument forms. Running it checks the
// permissions first, then tries the forms in order and runs the first whose arguments parse;
// when none fits, the player sees the command's usage.

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "entities/UserPermission.h"
#include "foundation/Parse.h"

namespace quarrytide {

class Player;

// How the log names the player who typed a command, inside the brackets that open its lines: the
// name made safe for one log line, or "local player" for the nameless player of a single-player
// world.
std::string commandSenderForLog(Player& player);

class ChatCommand {
public:
    struct Variant {
        // The usage shown after the command name.
        std::string syntax;
        // False when the tokens (the command name first) do not fit; otherwise runs the command.
        std::function<bool(Player& player, const std::vector<std::string>& tokens)> handler;
    };

    virtual ~ChatCommand() = default;

    void require(UserPermission permission) { required.push_back(permission); }

    // A form whose arguments after the name parse, one token each, as Args (an optional text
    // last may be left out).
    template <typename... Args, typename Function> void addVariant(std::string syntax, Function function)
    {
        variants.push_back({ std::move(syntax),
            [function = std::move(function)](Player& player, const std::vector<std::string>& tokens) {
                std::tuple<Args...> values;
                const bool fits = std::apply(
                    [&](Args&... outs) { return Parse::fromTokens(tokens.begin() + 1, tokens.end(), outs...); },
                    values);
                if (!fits)
                    return false;
                std::apply([&](Args&... args) { function(player, args...); }, values);
                return true;
            } });
    }

    bool isAllowedFor(Player& player) const;
    // One line per form: two spaces, a slash, the name, a space and the usage.
    void showHelp(Player& player, const std::string& name, glm::vec3 color) const;
    void execute(Player& player, const std::vector<std::string>& tokens) const;

private:
    std::vector<Variant> variants;
    std::vector<UserPermission> required;
};

} // namespace quarrytide
