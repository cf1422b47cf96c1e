#pragma once
// The chat commands only a dedicated server has: the account commands, which act on the
// server's user database and on the players in the game.

#include "world/commands/ChatCommand.h"

namespace quarrytide {

class ServerWorld;
class UserDB;

// "approve <username>": lets a registered user who waits for approval log in.
class ApproveCommand : public ChatCommand {
public:
    explicit ApproveCommand(UserDB& users);
};

// "kick <username> [<reason>]": ends a player's connection.
class KickCommand : public ChatCommand {
public:
    explicit KickCommand(ServerWorld& world);
};

// "grant <username> <permission>": gives a user a permission the issuer holds.
class GrantCommand : public ChatCommand {
public:
    explicit GrantCommand(ServerWorld& world);
};

// "revoke <username> <permission>": takes a permission the issuer holds from another user.
class RevokeCommand : public ChatCommand {
public:
    explicit RevokeCommand(ServerWorld& world);
};

// "ban <username>": refuses the user's logins and ends the connection if there is one.
class BanCommand : public ChatCommand {
public:
    explicit BanCommand(ServerWorld& world);
};

// "unban <username>": lets a banned user log in again.
class UnbanCommand : public ChatCommand {
public:
    explicit UnbanCommand(ServerWorld& world);
};

} // namespace quarrytide
