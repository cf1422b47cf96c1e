#pragma once
// The kind of each file a world keeps in its store, found from the file's name, for tools that
// walk a world file's names without reading them as the world does (the developer tool's wtest
// and wunpack): they hold each file to its kind's limit as the world's own readers do.

#include <string>

#include "storage/StoredFileKind.h"

namespace quarrytide {

// The kind of the file a world stores under name; a name no world gives its own files (a kept
// copy of a damaged file among them) is a file of any kind.
const StoredFileKind& worldFileKindOf(const std::string& name);

} // namespace quarrytide
