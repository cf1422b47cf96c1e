#pragma once
// What a player may do beyond playing: the permission numbers that chat commands require and
// that a server's accounts grant, with their names. A player's permissions are a
// Flags<UserPermission, unsigned long>; the administrator holds all 64 bits.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/Flags.h"

namespace quarrytide {

enum class UserPermission : int32_t {
    ArbitraryTeleport = 0,
    ApproveNewUsers = 1,
    ConfigServer = 2,
    SetTimeOfDay = 3,
    GiveSelfItems = 4,
    Noclip = 5,
    Debug = 6,
    Kick = 7,
    GrantPerms = 8,
    RevokePerms = 9,
    BanUsers = 10,
    UnbanUsers = 11,
};

using UserPermissions = Flags<UserPermission, unsigned long>;

extern const std::unordered_map<std::string, UserPermission> userPermEnumByName;
extern const std::unordered_map<UserPermission, std::string> userPermNameByEnum;

} // namespace quarrytide
