#pragma once
// Moves files and directories into the desktop trash by the FreeDesktop.org Trash rules, so a
// file manager can restore them: the trash of the item's volume, its ".trashinfo" record and
// the "directorysizes" cache. Listing, restoring and emptying the trash are left to the desktop.

#include <string>

#include "foundation/Result.h"

namespace quarrytide {

// Moves the item at path to the trash; returns 0 or a negative status (trashcan_status_msg).
int trashcan_soft_delete(const char* path);

// The text of a status of trashcan_soft_delete; "Unknown status." for any other value.
const char* trashcan_status_msg(int status);

// Moves the item at path to the trash; fails with the reason: the system's text for the call that
// failed, or the failed step where no call gave one.
Result<void> moveToTrash(std::string path);

} // namespace quarrytide
