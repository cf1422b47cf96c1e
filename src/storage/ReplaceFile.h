#pragma once
// Replacing a small file whole so that a crash at any moment leaves either the old file or the
// new one: the bytes go to a new temporary file beside it (readable by its owner only), which is
// synced and then renamed over the file, and the directory is synced for the rename.

#include <string>
#include <string_view>

namespace quarrytide {

// The temporary file is the path with ".tmp" appended; one left by a crash is removed first. The
// empty text on success, else what failed with the system's reason ("cannot write `NAME`: ...").
std::string replaceFile(const std::string& path, std::string_view bytes);

} // namespace quarrytide
