#pragma once
// Where a dedicated server keeps its world and its accounts, relative to its working directory.

#include <filesystem>
#include <system_error>

namespace quarrytide {

inline constexpr const char* serverWorldPath = "server/world.quarrytide";
inline constexpr const char* serverUsersPath = "server/users.db";

// Present when its status names any file type; a status that cannot be read counts as absent.
inline bool serverFileExists(const char* path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::exists(status);
}

} // namespace quarrytide
