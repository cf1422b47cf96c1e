#pragma once
// The process's resident memory and its peak, for tests that check how much memory a piece of
// work took at its worst, whatever it gave back before it ended.

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace quarrytide {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline size_t processStatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return static_cast<size_t>(std::stoull(line.substr(field.size() + 1))) * 1024;
    }
    return 0;
}

// Counts the resident memory's peak from now: what the heap kept of freed blocks goes back to the
// system first, so that work reusing it still shows its growth. Answers the resident bytes now.
inline size_t startResidentPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return processStatusBytes("VmRSS");
}

// The highest resident bytes since startResidentPeak.
inline size_t residentPeak() { return processStatusBytes("VmHWM"); }

} // namespace quarrytide
