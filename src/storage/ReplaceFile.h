#pragma once
// Replacing a small file whole so that a crash at any moment leaves either the old file or the
// new one: the bytes go to a new temporary file beside it (readable by its owner only), which is
// synced and then renamed over the file, and the directory is synced for the rename.

#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace quarrytide {

// The temporary file is the path with ".tmp" appended; one left by a crash is removed first. Fails
// with what failed and the system's reason ("cannot write `NAME`: ...").
Result<void> replaceFile(const std::string& path, std::string_view bytes);

} // namespace quarrytide
