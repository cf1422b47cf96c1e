#pragma once
// How the process's own threads stand beside each other on a busy host. A server's world thread
// needs a small share of a core at every tick, and every player waits for it; the worker pool and
// the password hashes need far more CPU time, but nobody waits for a single one of their steps. On
// Linux each thread keeps its own nice value, so background threads take a higher one than the
// thread that started them: when cores are scarce the scheduler gives the waiting world thread
// its core first, and the background threads still get most of what is left (a nice step costs
// about a tenth of a thread's weight, not its turn).

#include <string>

namespace quarrytide {

// How many nice steps background threads stand below the thread that started them. Five steps
// give them about a third of its weight each: enough for the world thread to come first, while
// they keep well ahead of anything run at the lowest priority.
inline constexpr int backgroundNiceSteps = 5;

// Raises the calling thread's nice value by backgroundNiceSteps (at most to 19). Raising it needs
// no privilege; the text says why it failed, empty on success.
std::string lowerThisThreadPriority();

// Names the calling thread as `top -H`, `ps -L` and debuggers show it (at most 15 bytes are kept).
void nameThisThread(const std::string& name);

} // namespace quarrytide
