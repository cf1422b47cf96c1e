#pragma once
// The resident memory of the benchmark process, for benchmarks that report what a structure
// keeps in memory rather than what it allocates.

#include <unistd.h>

#include <fstream>

namespace quarrytide {

// Bytes of resident memory of this process.
inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace quarrytide
