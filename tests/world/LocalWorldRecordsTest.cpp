/*
 * Checks the byte form of two saved records, the dynamic state and the machine table, by comparing
 * encoder output with literal bytes and by decoding whole, cut and altered input. Numbers are
 * little-endian, and both decoders return the bytes they consumed, or 0 on failure. They differ in
 * what a failure leaves behind: the dynamic record keeps what was decoded before the damage, while
 * the machine table stays as it was. Decoding goes through an exactly sized heap copy of the
 * input, and the tests share no state.
 */
#include "world/LocalWorldRecords.h"

#include <memory>

#include <gtest/gtest.h>

namespace quarrytide {

using namespace LocalWorldRecords;

namespace {
using Bytes = std::vector<uint8_t>;

// Decoders read from a heap block of exactly the input's size, so that sanitized builds catch
// every read past the end.
struct ExactBlock {
    // Empty input still gives a non-null pointer, to an array of length zero, so a decoder that
    // reads even one byte of it is out of bounds.
    explicit ExactBlock(const Bytes& bytes)
        : data(std::make_unique<uint8_t[]>(bytes.size()))
        , size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// The decoder writes into these fields by reference, so what a failed decode left behind can be
// examined. The starting values 0 and 3600 are what the short-record test expects of a field that
// was not reached.
struct DynamicState {
    uint64_t gameTicks = 0;
    int32_t timeOfDay = 3600;
    SignalMap signals;

    size_t decode(const Bytes& bytes)
    {
        const ExactBlock block(bytes);
        return decodeDynamicState(block.data.get(), block.size, gameTicks, timeOfDay, signals);
    }
};

Bytes encodeDynamic(uint64_t gameTicks, int32_t timeOfDay, const SignalMap& signals)
{
    Bytes out;
    encodeDynamicState(out, gameTicks, timeOfDay, signals);
    return out;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
} // namespace

// The 44 bytes are the tick counter (8), the time of day (4), the number of signal ticks (4), then
// for tick 9 its key (8), its list count (4) and one signal of 16 bytes: three signed coordinates
// and the value. 3605 is 0x0E15, hence 0x15, 0x0E; -2 is stored as FE FF FF FF.
TEST(DynamicRecord, MatchesTheDocumentedBytes)
{
    const SignalMap signals { { 9, { { { 1, -2, 3 }, 7 } } } };
    const Bytes expected { 0x05, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x0E, 0, 0, 0x01, 0, 0, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0x01,
        0, 0, 0, 0x01, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 0x07, 0, 0, 0 };
    EXPECT_EQ(encodeDynamic(5, 3605, signals), expected);

    DynamicState state;
    EXPECT_EQ(state.decode(expected), expected.size());
    EXPECT_EQ(state.gameTicks, 5u);
    EXPECT_EQ(state.timeOfDay, 3605);
    EXPECT_EQ(state.signals, signals);
}

TEST(DynamicRecord, WithoutSignalsIsSixteenBytes)
{
    const Bytes encoded = encodeDynamic(1, 2, {});
    EXPECT_EQ(encoded, (Bytes { 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }));
    DynamicState state;
    EXPECT_EQ(state.decode(encoded), 16u);
}

TEST(DynamicRecord, TwoTicksOneOfThemEmptiedSurviveARoundTrip)
{
    // Tick 100 has an empty list and must come back as a key with no signals, not vanish. The
    // other list covers a negative coordinate and a value with its top bit set.
    const SignalMap signals { { 100, {} }, { 250, { { { -5, 0, 9 }, 0xF0000013 }, { { 4, 4, 4 }, 1 } } } };
    const Bytes encoded = encodeDynamic(99, 86399, signals);
    DynamicState state;
    EXPECT_EQ(state.decode(encoded), encoded.size());
    EXPECT_EQ(state.signals, signals);
    EXPECT_EQ(state.timeOfDay, 86399);
}

TEST(DynamicRecord, ShortRecordsKeepWhatDecodedBeforeTheDamage)
{
    // Each byte of the tick counter is different and non-zero, so a value read from the wrong
    // offset or only in part would show.
    const Bytes full = encodeDynamic(0x0102030405060708, 1234, {});
    struct Case {
        size_t length;
        uint64_t gameTicks;
        int32_t timeOfDay;
    };
    // Fewer than 8 bytes change nothing; 8 to 11 set the tick counter; 12 set both and still
    // fail, for want of the signal count.
    for (const Case& c : { Case { 0, 0, 3600 }, Case { 7, 0, 3600 }, Case { 8, 0x0102030405060708, 3600 },
             Case { 11, 0x0102030405060708, 3600 }, Case { 12, 0x0102030405060708, 1234 },
             Case { 15, 0x0102030405060708, 1234 } }) {
        DynamicState state;
        EXPECT_EQ(state.decode(Bytes(full.begin(), full.begin() + c.length)), 0u) << c.length;
        EXPECT_EQ(state.gameTicks, c.gameTicks) << c.length;
        EXPECT_EQ(state.timeOfDay, c.timeOfDay) << c.length;
        EXPECT_TRUE(state.signals.empty());
    }
}

TEST(DynamicRecord, EntriesBeforeAMissingOneStay)
{
    // The count says 3, the data holds two entries.
    Bytes bytes = encodeDynamic(7, 8, { { 10, { { { 1, 1, 1 }, 5 } } }, { 11, {} } });
    // Offset 12 is the low byte of the tick count, after 8 bytes of tick counter and 4 of time of
    // day.
    bytes[12] = 3;
    DynamicState state;
    EXPECT_EQ(state.decode(bytes), 0u);
    ASSERT_EQ(state.signals.size(), 2u);
    EXPECT_EQ(state.signals.at(10).size(), 1u);
    EXPECT_TRUE(state.signals.at(11).empty());
}

TEST(DynamicRecord, CountsWithBitThirtyOneFailAtOnce)
{
    // The tick count.
    Bytes bytes = encodeDynamic(1, 1, {});
    // The count fills bytes 12 to 15, so 0x80 in the last one makes it 2^31.
    bytes[15] = 0x80;
    DynamicState state;
    EXPECT_EQ(state.decode(bytes), 0u);

    // A signal list count of 2^31 after one good entry: the good entry stays, the other fails.
    Bytes listBytes = encodeDynamic(1, 1, { { 3, {} } });
    listBytes[12] = 2;
    // Appends tick 4 with a list count of 0x80000000 and no signals behind it.
    append(listBytes, { 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80 });
    DynamicState listState;
    EXPECT_EQ(listState.decode(listBytes), 0u);
    EXPECT_EQ(listState.signals.size(), 1u);
    EXPECT_TRUE(listState.signals.contains(3));
}

TEST(DynamicRecord, AListShorterThanItsCountFails)
{
    Bytes bytes = encodeDynamic(1, 1, { { 3, { { { 1, 2, 3 }, 4 } } } });
    // Leaves 15 of the 16 bytes of the only signal. Tick 3 must then be absent altogether: a list
    // enters the map only once it has been read whole.
    bytes.pop_back();
    DynamicState state;
    EXPECT_EQ(state.decode(bytes), 0u);
    EXPECT_TRUE(state.signals.empty());
}

// Decoding merges into the map it is given: tick 4 gets the new list instead of having it
// appended, and tick 5, which the record does not name, keeps its own.
TEST(DynamicRecord, AnEntryReplacesTheListOfATickAlreadyHeld)
{
    DynamicState state;
    state.signals[4] = { { { 0, 0, 0 }, 1 }, { { 1, 0, 0 }, 2 } };
    state.signals[5] = { { { 0, 0, 0 }, 3 } };
    const Bytes bytes = encodeDynamic(0, 0, { { 4, { { { 9, 9, 9 }, 9 } } } });
    EXPECT_EQ(state.decode(bytes), bytes.size());
    EXPECT_EQ(state.signals.at(4), (std::vector<ScheduledSignal> { { { 9, 9, 9 }, 9 } }));
    EXPECT_EQ(state.signals.at(5).size(), 1u);
}

TEST(MachineTableRecord, EncodesCountThenBlockIdAndPosition)
{
    Bytes out;
    // An entry takes 16 bytes, the block id and three signed coordinates of 4 bytes each, so one
    // entry with the count makes 20.
    encodeMachineTable(out, { { 3, { -1, 17, 5 } } });
    EXPECT_EQ(out, (Bytes { 1, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 17, 0, 0, 0, 5, 0, 0, 0 }));

    std::vector<MachineTableEntry> table;
    const ExactBlock block(out);
    EXPECT_EQ(decodeMachineTable(block.data.get(), block.size, table), out.size());
    EXPECT_EQ(table, (std::vector<MachineTableEntry> { { 3, { -1, 17, 5 } } }));
}

TEST(MachineTableRecord, DamageLeavesTheTableAsItWas)
{
    const std::vector<MachineTableEntry> before { { 1, { 2, 3, 4 } } };
    Bytes twoCountedOneAndAHalfGiven { 2, 0, 0, 0 };
    // 24 bytes hold the count, one whole entry of 16 and the first 4 bytes of the second. The
    // whole entry must not reach the table either.
    twoCountedOneAndAHalfGiven.resize(4 + 20, 0);
    Bytes highCount { 0, 0, 0, 0x80 };
    for (const Bytes& bytes : { Bytes {}, Bytes { 1, 0, 0 }, twoCountedOneAndAHalfGiven, highCount }) {
        std::vector<MachineTableEntry> table = before;
        const ExactBlock block(bytes);
        EXPECT_EQ(decodeMachineTable(block.data.get(), block.size, table), 0u);
        EXPECT_EQ(table, before);
    }
}

} // namespace quarrytide
