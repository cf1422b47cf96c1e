#pragma once
// The copies kept of a damaged file before the file is written anew: "<name>.damaged", then
// "<name>.damaged.2" and so on, an earlier copy never overwritten. A world keeps them inside its
// world file (LocalWorld); a file on disk (the server list, a settings file) is moved aside beside
// itself with keepDamagedFileAside.

#include <string>

namespace quarrytide {

inline constexpr const char* damagedCopySuffix = ".damaged";
// The most copies of one file that are kept.
inline constexpr int maxDamagedCopies = 100;

// The name of the copy with that number (1 for the first) of the named file.
std::string damagedCopyName(const std::string& name, int number);

// What became of a file on disk that was to be moved aside.
struct KeptAside {
    // The path it now has; empty when it could not be moved.
    std::string keptAs;
    // "it was kept as '<path>'", or "it could not be kept aside: <reason>".
    std::string text;
};

// Moves the file to the first of its copy names that nothing on disk holds; a copy made at the
// same moment by another process is never overwritten.
KeptAside keepDamagedFileAside(const std::string& path);

} // namespace quarrytide
