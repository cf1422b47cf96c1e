#include "net/ServerCommands.h"

#include <memory>
#include <optional>
#include <string>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/ServerWorld.h"
#include "net/UserDB.h"

namespace quarrytide {

namespace {
void tell(Player& player, const std::string& text, const glm::vec4& color) { player.writeChat(text, glm::vec3(color)); }

// A refused account command: the issuer sees why, and so does the operator.
void refuse(Player& player, const std::string& text)
{
    tell(player, text, Color::error);
    Log::error(escapeOutsideText(text));
}

// Why the issuer may take nothing from that account: it holds a permission the issuer lacks, so
// an operator given a few permissions cannot lock out one given more. Empty when the issuer holds
// every permission the account holds (equals may act on each other), and when there is no such
// account, which the command itself then reports. Bits that name no permission grant nothing and
// are not compared: an operator given every permission is the administrator's equal.
std::string outranking(ServerWorld& world, const Player& issuer, const std::string& name)
{
    UserPermissions held;
    UserDB::User account;
    if (world.getUserDB().getUserInfo(name, account))
        held = account.permissions;
    else if (const std::shared_ptr<Player> player = world.getPlayer(name))
        held = player->permissions;
    else
        return {};
    for (int bit = 0; bit < UserPermissions::numBits; ++bit) {
        const auto permission = static_cast<UserPermission>(bit);
        const auto named = userPermNameByEnum.find(permission);
        if (named != userPermNameByEnum.end() && held.test(permission) && !issuer.hasPermission(permission))
            return formatString("they hold the '$+' permission, which you do not have.", named->second);
    }
    return {};
}

enum class Change { Grant, Revoke };

// Gives or takes the permission of that exact name through the accounts and, for a user in the
// game, in the live permission set. The issuer must hold the permission.
void changePermission(
    ServerWorld& world, Player& issuer, const std::string& name, const std::string& permissionName, Change change)
{
    const auto found = userPermEnumByName.find(permissionName);
    if (found == userPermEnumByName.end()) {
        tell(issuer, formatString("Unknown permission '$+'.", permissionName), Color::error);
        return;
    }
    const UserPermission permission = found->second;
    const bool grant = change == Change::Grant;
    if (!issuer.hasPermission(permission)) {
        tell(issuer,
            formatString(grant ? "You do not have the '$+' permission and thus can't grant it."
                               : "You do not have the '$+' permission, and thus can't revoke it.",
                permissionName),
            Color::error);
        return;
    }
    if (!grant) {
        if (const std::string above = outranking(world, issuer, name); !above.empty()) {
            refuse(issuer, formatString("Cannot revoke '$+' from '$+': $+", permissionName, name, above));
            return;
        }
    }
    UserDB& users = world.getUserDB();
    const Result<void> changed
        = grant ? users.grantPermission(name, permission) : users.revokePermission(name, permission);
    if (!changed) {
        if (changed.error() == UserDB::noSuchUserText)
            tell(issuer, formatString("User '$+' does not exist.", name), Color::error);
        else
            refuse(issuer,
                formatString(grant ? "Cannot grant '$+' to '$+': $+" : "Cannot revoke '$+' from '$+': $+",
                    permissionName, name, changed.error()));
        return;
    }
    if (const std::shared_ptr<Player> target = world.getPlayer(name)) {
        if (grant)
            target->permissions.set(permission);
        else
            target->permissions.reset(permission);
    }
    tell(issuer, grant ? "Permission granted." : "Permission revoked.", Color::success);
}
} // namespace

ApproveCommand::ApproveCommand(UserDB& users)
{
    require(UserPermission::ApproveNewUsers);
    addVariant<std::string>(
        "<username> - Approve a user who requested registration.", [&users](Player& player, const std::string& name) {
            const Result<void> approved = users.approveUser(name);
            if (approved) {
                const std::string text = formatString("User '$+' approved.", name);
                tell(player, text, Color::success);
                Log::info(escapeOutsideText(text));
                return;
            }
            if (approved.error() == UserDB::noSuchUserText || approved.error() == UserDB::notPendingText)
                refuse(player, formatString("User '$+' is not pending approval.", name));
            else
                refuse(player, formatString("Cannot approve '$+': $+", name, approved.error()));
        });
}

KickCommand::KickCommand(ServerWorld& world)
{
    require(UserPermission::Kick);
    addVariant<std::string, std::optional<std::string>>("<username> [<reason>] - Kick a player from the game.",
        [&world](Player& player, const std::string& name, const std::optional<std::string>& reason) {
            if (!world.getPlayer(name)) {
                tell(player, formatString("Player '$+' is not logged in.", name), Color::error);
                return;
            }
            if (const std::string above = outranking(world, player, name); !above.empty()) {
                refuse(player, formatString("Cannot kick '$+': $+", name, above));
                return;
            }
            world.kickPlayer(name, reason.value_or("No reason given."));
            world.sendChatToAllPlayers(
                formatString("Player '$+' was kicked from the game.", name), glm::vec3(Color::warning));
        });
}

GrantCommand::GrantCommand(ServerWorld& world)
{
    require(UserPermission::GrantPerms);
    addVariant<std::string, std::string>("<username> <permission> - Grant a permission to a user.",
        [&world](Player& player, const std::string& name, const std::string& permission) {
            changePermission(world, player, name, permission, Change::Grant);
        });
}

RevokeCommand::RevokeCommand(ServerWorld& world)
{
    require(UserPermission::RevokePerms);
    addVariant<std::string, std::string>("<username> <permission> - Remove a permission from a user.",
        [&world](Player& player, const std::string& name, const std::string& permission) {
            // Refused before the permission's name is looked at, so that no one locks themself out.
            if (name == player.getName()) {
                tell(player, "You cannot revoke permissions from yourself.", Color::error);
                return;
            }
            changePermission(world, player, name, permission, Change::Revoke);
        });
}

BanCommand::BanCommand(ServerWorld& world)
{
    require(UserPermission::BanUsers);
    addVariant<std::string>("<username> - Ban a user.", [&world](Player& player, const std::string& name) {
        // The server has no console: an operator who banned themself could never be unbanned.
        if (name == player.getName()) {
            tell(player, "You cannot ban yourself.", Color::error);
            return;
        }
        if (const std::string above = outranking(world, player, name); !above.empty()) {
            refuse(player, formatString("Cannot ban '$+': $+", name, above));
            return;
        }
        if (const Result<void> banned = world.getUserDB().banUser(name); !banned) {
            refuse(player, formatString("Cannot ban '$+': $+", name, banned.error()));
            return;
        }
        // A user who is not in the game is banned all the same and announced all the same.
        world.kickPlayer(name, "You've been banned.");
        world.sendChatToAllPlayers(formatString("Player '$+' has been banned.", name), glm::vec3(Color::warning));
    });
}

UnbanCommand::UnbanCommand(ServerWorld& world)
{
    require(UserPermission::UnbanUsers);
    addVariant<std::string>("<username> - Unban a user.", [&world](Player& player, const std::string& name) {
        if (const Result<void> unbanned = world.getUserDB().unbanUser(name); !unbanned) {
            refuse(player, formatString("Cannot unban '$+': $+", name, unbanned.error()));
            return;
        }
        tell(player, formatString("Player '$+' has been unbanned.", name), Color::success);
    });
}

} // namespace quarrytide
