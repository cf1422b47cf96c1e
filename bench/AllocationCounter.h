#pragma once
// Counts the allocations made through operator new on each thread, so that a benchmark can show
// how many its loop makes. The benchmark program replaces the global operator new for this.

#include <cstdint>

namespace quarrytide {

// The allocations made on the calling thread since it started.
uint64_t allocationsOnThisThread();

} // namespace quarrytide
