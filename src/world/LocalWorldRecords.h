#pragma once
// The two records a local world keeps of its own in its world file: "dynamic.dat" (the game tick
// counter, the time of day and the scheduled block signals) and "machtab.dat" (the machine
// table, from which the machines are recreated when the world opens).

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <glm/vec3.hpp>

#include "storage/Serialization.h"
#include "storage/StoredFileKind.h"
#include "world/LocalWorldRecordTypes.h"

namespace quarrytide {

namespace LocalWorldRecords {

inline constexpr const char* dynamicFileName = "dynamic.dat";
inline constexpr const char* machineTableFileName = "machtab.dat";

// Both records grow with the world, which nothing in their formats bounds. A world opens every
// machine and keeps it updating, so 4,194,304 machines (16 bytes each after the 4-byte count,
// 64 MiB) is far more than any playable world holds; the scheduled signals get the same room.
inline constexpr StoredFileKind machineTableKind { "machtab.dat file", 4 + 16 * (uint64_t(1) << 22) };
inline constexpr StoredFileKind dynamicStateKind { "dynamic.dat file", uint64_t(64) << 20 };

void encodeDynamicState(std::vector<uint8_t>& out, uint64_t gameTicks, int32_t timeOfDay, const SignalMap& signals);

// Decodes "dynamic.dat" straight into the given values: the bytes used, 0 for failure. Values
// decoded before a failure keep their new contents, and every tick entry decoded before a
// damaged one stays in signals (an entry replaces a tick's list that signals already holds).
size_t decodeDynamicState(
    const uint8_t* data, size_t length, uint64_t& gameTicks, int32_t& timeOfDay, SignalMap& signals);

// Decodes the signal map part alone, with the same rules.
size_t decodeSignalMap(const uint8_t* data, size_t length, SignalMap& signals);

void encodeMachineTable(std::vector<uint8_t>& out, const std::vector<MachineTableEntry>& table);

// Replaces table only when the whole record decodes; the bytes used, 0 for failure.
size_t decodeMachineTable(const uint8_t* data, size_t length, std::vector<MachineTableEntry>& table);

} // namespace LocalWorldRecords

// 16 bytes: x, y, z as signed 32-bit integers, then the signal.
template <> struct SerialCodec<LocalWorldRecords::ScheduledSignal> {
    static void encode(std::vector<uint8_t>& out, const LocalWorldRecords::ScheduledSignal& value);
    static size_t decode(const uint8_t* data, size_t length, LocalWorldRecords::ScheduledSignal& value);
};

// 16 bytes: the block id, then x, y, z, all signed 32-bit integers.
template <> struct SerialCodec<LocalWorldRecords::MachineTableEntry> {
    static void encode(std::vector<uint8_t>& out, const LocalWorldRecords::MachineTableEntry& value);
    static size_t decode(const uint8_t* data, size_t length, LocalWorldRecords::MachineTableEntry& value);
};

} // namespace quarrytide
