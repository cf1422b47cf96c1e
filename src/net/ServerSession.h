#pragma once

namespace quarrytide {

// The client's saved server logins, kept in "servers.dat" in the working directory.

// Loads the saved sessions once at client start; a missing file is logged and gives an empty list.
void initServerSessionTable();

}  // namespace quarrytide
