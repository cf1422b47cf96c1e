/*
 * Defines the shared loop flag, constant-initialised to true, and clears it.
 */
#include "foundation/Running.h"

namespace quarrytide {

std::atomic<bool> running { true };

void endGame() { running = false; }

} // namespace quarrytide
