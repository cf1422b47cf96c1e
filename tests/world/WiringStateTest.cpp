// The component file of the wiring kinds: its exact bytes, and what a damaged file leaves.

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "storage/Serialization.h"
#include "world/Wiring.h"
#include "world/WiringTestPorts.h"

namespace quarrytide {

namespace {
// Writes wirings to bytes and constructs wirings from bytes, checking the format in both
// directions. Most tests fill childPorts and the root list by hand, take the bytes from bytesOf
// and pass them to the constructor that reads a pointer and a size. The damage test cuts or
// patches such bytes, or builds them with appendU32, and checks which lists are left. The last
// test needs no wiring: it calls the static coordinate helpers at the ends of the int32 range.
std::vector<uint8_t> bytesOf(Wiring& wiring)
{
    std::vector<uint8_t> out;
    wiring.serializeState(out);
    return out;
}

// Goes through the same serializer as the counts in real files, so a forged count has the byte
// order the reader expects.
void appendU32(std::vector<uint8_t>& out, uint32_t value) { serializeInto(out, value); }
} // namespace

TEST(WiringState, AnEmptyChildMapWritesAZeroByteFileWhateverTheRootHolds)
{
    ElectricWiring wiring(nullptr, 0);
    wiring.ports.push_back(makeTestPort({ 1, 2, 3 }, Side::Top, { 1, 2, 2 }));
    // The root port above is lost on purpose: with no child entry not even the two zero counts are
    // written.
    EXPECT_TRUE(bytesOf(wiring).empty());

    const std::vector<uint8_t> nothing;
    FluidWiring read(nothing.data(), nothing.size());
    EXPECT_TRUE(read.childPorts.empty());
    EXPECT_TRUE(read.ports.empty());
    EXPECT_FALSE(read.rerouteRequested);
    // The counter starts at 1 while ports read from a file carry walk id 0, so the two differ from
    // the start.
    EXPECT_EQ(read.walkCounter, 1u);
}

TEST(WiringState, OneEntryWithOnePortHasItsExactBytesAndReadsBack)
{
    DataWiring wiring(nullptr, 0);
    Wiring::Port port = makeTestPort({ 1, 2, 3 }, Side::Bottom, { 1, 2, 2 });
    // Both walk fields get non-zero values to show that they stay out of the file: the 46 bytes
    // have no room for them, and they read back as 0.
    port.walkId = 7;
    port.walkDistance = 9;
    wiring.childPorts[5].push_back(port);

    const std::vector<uint8_t> expected = {
        1, 0, 0, 0, // one entry
        5, 0, // child index
        1, 0, 0, 0, // one port
        1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, // pos
        4, 0, 0, 0, // side
        0, 0, 0, 0, // no connections
        1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, // machine position
        0, 0, 0, 0, // empty root list
    };
    const std::vector<uint8_t> bytes = bytesOf(wiring);
    EXPECT_EQ(bytes.size(), 46u);
    EXPECT_EQ(bytes, expected);

    DataWiring read(bytes.data(), bytes.size());
    ASSERT_EQ(read.childPorts.size(), 1u);
    const Wiring::PortList& list = read.childPorts.at(5);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pos, glm::ivec3(1, 2, 3));
    EXPECT_EQ(list[0].side, Side::Bottom);
    EXPECT_EQ(list[0].machinePos, glm::ivec3(1, 2, 2));
    EXPECT_TRUE(list[0].connections.empty());
    EXPECT_EQ(list[0].walkId, 0u);
    EXPECT_EQ(list[0].walkDistance, 0u);
    EXPECT_TRUE(read.ports.empty());
}

TEST(WiringState, ConnectionsAreTwelveBytesAndDuplicatePairsSurvive)
{
    ElectricWiring wiring(nullptr, 0);
    // Every byte differs, so a swapped byte order or field order would show. The index lies far
    // past the two-port list and still has to read back unchanged; reading does not check it
    // against the list.
    const Wiring::Connection far { 0x0102030405060708ull, 0x0A0B0C0D };
    wiring.childPorts[0].push_back(makeTestPort({ -1, 0, 0 }, Side::East, { 0, 0, 0 }, { far }));
    // Same position and side as the port before it, but without connections. Both must come back,
    // in order.
    wiring.childPorts[0].push_back(makeTestPort({ -1, 0, 0 }, Side::East, { 0, 0, 0 }));
    wiring.ports.push_back(makeTestPort({ 4, 5, 6 }, Side::North, { 4, 4, 6 }, { { 0, 3 } }));

    const std::vector<uint8_t> bytes = bytesOf(wiring);
    // A port takes 32 bytes without connections: position 12, side 4, connection count 4, machine
    // position 12. The sum is 134.
    EXPECT_EQ(bytes.size(), 4 + 2 + 4 + (32 + 12) + 32 + 4 + (32 + 12));
    // The first port's connection directly follows its count.
    const std::vector<uint8_t> connection(bytes.begin() + 30, bytes.begin() + 42);
    EXPECT_EQ(connection, std::vector<uint8_t>({ 8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A }));

    ElectricWiring read(bytes.data(), bytes.size());
    ASSERT_EQ(read.childPorts.at(0).size(), 2u);
    EXPECT_EQ(read.childPorts.at(0)[0].connections, std::vector<Wiring::Connection>({ far }));
    EXPECT_EQ(read.childPorts.at(0)[1].pos, glm::ivec3(-1, 0, 0));
    ASSERT_EQ(read.ports.size(), 1u);
    EXPECT_EQ(read.ports[0].connections, std::vector<Wiring::Connection>({ { 0, 3 } }));
    EXPECT_EQ(bytesOf(read), bytes);
}

TEST(WiringState, DamagedFilesKeepWhatDecodedAndNeverAllocateByTheirCounts)
{
    ElectricWiring wiring(nullptr, 0);
    wiring.childPorts[3].push_back(makeTestPort({ 1, 2, 3 }, Side::West, { 0, 2, 3 }));
    wiring.ports.push_back(makeTestPort({ 9, 9, 9 }, Side::Top, { 9, 9, 8 }));
    const std::vector<uint8_t> whole = bytesOf(wiring);
    // The root list takes 36 bytes, a count of 4 and one port of 32, so the map is the first 42 of
    // 78 bytes.
    const size_t mapBytes = whole.size() - 36;

    // A file that ends right after the map has no root list.
    {
        ElectricWiring read(whole.data(), mapBytes);
        EXPECT_EQ(read.childPorts.size(), 1u);
        EXPECT_TRUE(read.ports.empty());
    }
    // A root list cut short is dropped whole.
    {
        // Only the last byte of the root port's machine position is missing, and the child entry
        // decoded before it stays.
        ElectricWiring read(whole.data(), whole.size() - 1);
        EXPECT_EQ(read.childPorts.size(), 1u);
        EXPECT_TRUE(read.ports.empty());
    }
    // Every shorter prefix reads without a fault.
    for (size_t length = 0; length < whole.size(); ++length)
        ElectricWiring read(whole.data(), length);

    // Counts far beyond what the bytes hold, and bit 31 set.
    for (const uint32_t count : { 0x7FFFFFFFu, 0xFFFFFFFFu }) {
        std::vector<uint8_t> bytes;
        appendU32(bytes, 1);
        bytes.insert(bytes.end(), { 3, 0 });
        appendU32(bytes, count);
        // 40 bytes would hold one whole port of zeros, yet the entry is dropped rather than kept
        // with the ports that fit.
        bytes.resize(bytes.size() + 40, 0);
        ElectricWiring read(bytes.data(), bytes.size());
        EXPECT_TRUE(read.ports.empty());
        EXPECT_TRUE(read.childPorts.empty());
    }
    // A port with a connection count far beyond its bytes.
    {
        // 26 bytes end just before the connection count: entry count 4, child index 2, port count
        // 4, position 12, side 4.
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + 26);
        appendU32(bytes, 0x10000000u);
        bytes.resize(bytes.size() + 60, 0);
        ElectricWiring read(bytes.data(), bytes.size());
        EXPECT_TRUE(read.childPorts.empty());
    }
    // A side outside 0 to 5 is not a port.
    {
        std::vector<uint8_t> bytes = whole;
        // Low byte of the first port's side, after 10 bytes of counts and index and 12 of
        // position. The intact root list behind the rejected entry is not read either.
        bytes[22] = 6;
        ElectricWiring read(bytes.data(), bytes.size());
        EXPECT_TRUE(read.childPorts.empty());
        EXPECT_TRUE(read.ports.empty());
    }
}

TEST(WiringState, NeighboursWrapAtTheEndsOfTheCoordinates)
{
    const int top = std::numeric_limits<int32_t>::max();
    const int bottom = std::numeric_limits<int32_t>::min();
    // A plain signed addition would overflow here, which is undefined in C++, so the step has to
    // wrap explicitly.
    EXPECT_EQ(Wiring::getNeighbour({ top, 0, 0 }, Side::East), glm::ivec3(bottom, 0, 0));
    EXPECT_EQ(Wiring::getNeighbour({ 0, bottom, 0 }, Side::South), glm::ivec3(0, top, 0));
    EXPECT_EQ(Wiring::getNeighbour({ 0, 0, 5 }, Side::Bottom), glm::ivec3(0, 0, 4));
    // Across the top of the coordinates the neighbour lies under another child of the root.
    EXPECT_TRUE(Wiring::leadsOutOfNode({ top, 0, 0 }, Side::East, 6));
    EXPECT_FALSE(Wiring::leadsOutOfNode({ top, 0, 0 }, Side::West, 0));
    // From -1 to 0 is a single step, but it crosses a node border even at level 6.
    EXPECT_TRUE(Wiring::leadsOutOfNode({ -1, 0, 0 }, Side::East, 6));
    // The step goes from x = 15 to 16. That leaves the chunk covering 0 to 15, as level 0 shows
    // below, but not the level-1 node above it.
    EXPECT_FALSE(Wiring::leadsOutOfNode({ 15, 3, 0 }, Side::East, 1));
    EXPECT_TRUE(Wiring::leadsOutOfNode({ 15, 3, 0 }, Side::East, 0));
    EXPECT_FALSE(Wiring::leadsOutOfNode({ 15, 3, 0 }, Side::East, 7));
}

} // namespace quarrytide
