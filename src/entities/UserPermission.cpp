/*
 * Holds the two lookup tables between permission names and values, the second derived from the
 * first so that a permission is listed once.
 */
#include "entities/UserPermission.h"

namespace quarrytide {

const std::unordered_map<std::string, UserPermission> userPermEnumByName {
    { "ArbitraryTeleport", UserPermission::ArbitraryTeleport },
    { "ApproveNewUsers", UserPermission::ApproveNewUsers },
    { "ConfigServer", UserPermission::ConfigServer },
    { "SetTimeOfDay", UserPermission::SetTimeOfDay },
    { "GiveSelfItems", UserPermission::GiveSelfItems },
    { "Noclip", UserPermission::Noclip },
    { "Debug", UserPermission::Debug },
    { "Kick", UserPermission::Kick },
    { "GrantPerms", UserPermission::GrantPerms },
    { "RevokePerms", UserPermission::RevokePerms },
    { "BanUsers", UserPermission::BanUsers },
    { "UnbanUsers", UserPermission::UnbanUsers },
};

// Initialised after the table above because both stand in this file in that order; swapped, it
// would read an unbuilt map.
const std::unordered_map<UserPermission, std::string> userPermNameByEnum = [] {
    std::unordered_map<UserPermission, std::string> names;
    // If two names shared a permission, emplace would keep whichever the hash order met first.
    for (const auto& [name, permission] : userPermEnumByName)
        names.emplace(permission, name);
    return names;
}();

} // namespace quarrytide
