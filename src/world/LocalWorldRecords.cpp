/*
 * Turns the world's clock, scheduled signals and machine table into bytes and back. Each decoder
 * returns the bytes it used, with 0 for failure, so a caller can advance by the result and pass a
 * failure on. The codecs at the end supply the element layouts that the generic serializer needs
 * for the lists inside both records.
 */
#include "world/LocalWorldRecords.h"

namespace quarrytide {

namespace LocalWorldRecords {

void encodeDynamicState(std::vector<uint8_t>& out, uint64_t gameTicks, int32_t timeOfDay, const SignalMap& signals)
{
    serializeInto(out, gameTicks, timeOfDay, signals);
}

size_t decodeDynamicState(
    const uint8_t* data, size_t length, uint64_t& gameTicks, int32_t& timeOfDay, SignalMap& signals)
{
    // deserialize fails once a value leaves no byte for the next one, keeping what it decoded:
    // a record of exactly 12 bytes sets the tick counter and the time of day and fails.
    const size_t clockBytes = deserialize(data, length, gameTicks, timeOfDay);
    if (!clockBytes)
        return 0;
    const size_t signalBytes = decodeSignalMap(data + clockBytes, length - clockBytes, signals);
    // A failed map makes the whole result 0, not 12. An empty map succeeds with its 4 count bytes,
    // 16 in all.
    return signalBytes ? clockBytes + signalBytes : 0;
}

size_t decodeSignalMap(const uint8_t* data, size_t length, SignalMap& signals)
{
    uint32_t count = 0;
    if (!serialDetail::decodeCount(data, length, count))
        return 0;
    size_t used = 4;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t tick = 0;
        std::vector<ScheduledSignal> list;
        // A tick with two signals takes 8 + 4 + 2 * 16 = 44 bytes. The count only bounds the loop,
        // so one larger than the data fails here when the bytes run out.
        const size_t entryBytes = deserialize(data + used, length - used, tick, list);
        if (!entryBytes)
            return 0;
        used += entryBytes;
        signals.insert_or_assign(tick, std::move(list));
    }
    return used;
}

void encodeMachineTable(std::vector<uint8_t>& out, const std::vector<MachineTableEntry>& table)
{
    serializeInto(out, table);
}

size_t decodeMachineTable(const uint8_t* data, size_t length, std::vector<MachineTableEntry>& table)
{
    return deserialize(data, length, table);
}

} // namespace LocalWorldRecords

using LocalWorldRecords::MachineTableEntry;
using LocalWorldRecords::ScheduledSignal;

void SerialCodec<ScheduledSignal>::encode(std::vector<uint8_t>& out, const ScheduledSignal& value)
{
    serializeInto(out, value.pos, value.signal);
}

size_t SerialCodec<ScheduledSignal>::decode(const uint8_t* data, size_t length, ScheduledSignal& value)
{
    return deserialize(data, length, value.pos, value.signal);
}

// The id comes first here, but last in a signal. Both take 16 bytes, so a decoder reading in the
// wrong order would not fail, only yield wrong values.
void SerialCodec<MachineTableEntry>::encode(std::vector<uint8_t>& out, const MachineTableEntry& value)
{
    serializeInto(out, value.blockId, value.pos);
}

size_t SerialCodec<MachineTableEntry>::decode(const uint8_t* data, size_t length, MachineTableEntry& value)
{
    return deserialize(data, length, value.blockId, value.pos);
}

} // namespace quarrytide
