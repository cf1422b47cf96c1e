#pragma once
// The values of the records a local world keeps of its own (world/LocalWorldRecords.h has their
// encodings): a scheduled block signal, an entry of the machine table, the signal map.

#include <cstdint>
#include <map>
#include <vector>

#include <glm/vec3.hpp>

namespace quarrytide {

namespace LocalWorldRecords {

// A block signal due at a game tick. Values 0xF0000010 to 0xF000001F are reserved for neighbour
// notifications that had to wait for an unready chunk (0xF0000010 plus the Side value).
struct ScheduledSignal {
    glm::ivec3 pos { 0 };
    uint32_t signal = 0;

    bool operator==(const ScheduledSignal&) const = default;
};

// One machine of the machine table: its block kind (a world block id) and its position.
struct MachineTableEntry {
    int32_t blockId = 0;
    glm::ivec3 pos { 0 };

    bool operator==(const MachineTableEntry&) const = default;
};

// Scheduled signals by the absolute game tick at which they are due.
using SignalMap = std::map<uint64_t, std::vector<ScheduledSignal>>;

constexpr uint32_t neighborSignalBase = 0xF0000010;

} // namespace LocalWorldRecords

} // namespace quarrytide
