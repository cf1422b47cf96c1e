#pragma once
// How much address space the process maps, for tests that limit it (RLIMIT_AS) to make an
// allocation or a thread start fail for real.

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace quarrytide {

// The bytes of address space the process maps now.
inline rlim_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

} // namespace quarrytide
