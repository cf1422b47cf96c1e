#pragma once
// The flag that the client's frame loop and the server's world loop run on. It starts true and
// only ever goes to false: endGame() clears it on the main thread, the server's interrupt handler
// from a signal, and loops on other threads read it, hence a lock-free atomic.

#include <atomic>

namespace quarrytide {

static_assert(std::atomic<bool>::is_always_lock_free);

extern std::atomic<bool> running;

// Asks the loops to end: the client's loop finishes its current pass, frame included, and stops.
void endGame();

} // namespace quarrytide
