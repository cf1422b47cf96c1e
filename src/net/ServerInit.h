#pragma once

namespace quarrytide {

// The interactive console tool that creates the server's world file and user database with its
// administrator.

// Runs the dialogue to completion. When it cannot go on it ends the process with status 1.
void serverInit();

}  // namespace quarrytide
