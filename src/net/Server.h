#pragma once

namespace quarrytide {

// The dedicated server: one process holding one world and the user database, serving players over
// TCP until it is interrupted.

// Runs the server on the main thread while `running` is set. 0 after an orderly shutdown, 1 when
// it cannot start; it logs its own failures.
int startServer();

}  // namespace quarrytide
