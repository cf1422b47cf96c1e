#pragma once
// How long a test waits for an event (a frame, a reply, a log line, a process's end) before it
// calls the program hung. Every wait ends as soon as its event comes, so this only bounds a hang:
// a host that is merely slow or busy never reaches it, and a test's verdict never depends on speed.

#include <chrono>

namespace quarrytide {

inline constexpr std::chrono::seconds hangGuard { 180 };

} // namespace quarrytide
