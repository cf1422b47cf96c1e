#pragma once
// The short mode of the benchmark program (QUARRYTIDE_BENCH_SHORT=1, which scripts/bench-all.sh
// and the test command's benchmark check set): every case runs once, at its smallest size and over
// its shortest span, to show that it still runs to its end. Its figures mean nothing.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quarrytide::benchShort {

inline bool enabled()
{
    static const bool on = [] {
        const char* const given = std::getenv("QUARRYTIDE_BENCH_SHORT");
        return given && std::strcmp(given, "0") != 0 && given[0] != '\0';
    }();
    return on;
}

// A fixed iteration count: one in the short mode.
inline int64_t iterations(int64_t count) { return enabled() ? 1 : count; }

// A minimum time in seconds: next to none in the short mode, so that one iteration is enough.
inline double minTime(double seconds) { return enabled() ? 1e-9 : seconds; }

// A count or size that makes a case's scene: the short mode's own where it is on.
template <typename T> T pick(T full, T shortened) { return enabled() ? shortened : full; }

// A span of time a case measures over or lets pass: a tenth of it in the short mode.
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> span(std::chrono::duration<Rep, Period> full)
{
    return enabled() ? full / 10 : full;
}

} // namespace quarrytide::benchShort
