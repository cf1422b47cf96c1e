#pragma once
// The interactive console tool that creates the server's world file and user database with its
// administrator. It talks on standard output and reads standard input; a file that exists is left
// alone with a note on how to start over.

namespace quarrytide {

// Runs the dialogue to completion: true when both files exist afterwards. False, after the
// dialogue's red message, when the world file cannot be created or opened or standard input ends
// at a prompt; the caller then ends with status 1. A user database or admin account that cannot
// be created is fatal.
bool serverInit();

} // namespace quarrytide
