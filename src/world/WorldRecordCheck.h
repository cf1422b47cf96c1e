#pragma once
// Reads the records of a world file as opening the world reads them, each with the world's own
// reader, for tools that check a world without opening it (the developer tool's wtest). What
// would stop the world from opening (the world index and its type's settings) is a problem; what
// the world would open without, keeping a damaged copy aside (its scheduled signals, its machine
// table, its belts, a machine's or a player's state), is a warning.

#include <string>
#include <vector>

namespace quarrytide {

class AtomicDataStore;

struct WorldRecordFinding {
    enum class Severity { Ok, Warning, Problem };

    std::string name;
    Severity severity = Severity::Ok;
    // "OK", or why the record cannot be used and what the world does without it.
    std::string outcome;
};

// One finding per record read, in the order the world reads them: the index, the scheduled
// signals, the belts, the machine table, the file of each machine it lists, then every player's
// file. A record the world may lack (all but the index) is left out when absent. A store that
// holds no file (a new, empty world file) has no findings.
std::vector<WorldRecordFinding> checkWorldRecords(AtomicDataStore& store);

} // namespace quarrytide
