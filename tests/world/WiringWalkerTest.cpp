// The chunk walker and the branch walker on hand-made port lists.

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "world/Chunk.h"
#include "world/TestWorld.h"
#include "world/WiringInternal.h"
#include "world/WiringTestPorts.h"

namespace quarrytide {

namespace {
using Connections = std::vector<Wiring::Connection>;

Side sideTowards(glm::ivec3 from, glm::ivec3 to)
{
    for (const Side side : Side::all) {
        if (Wiring::getNeighbour(from, side) == to)
            return side;
    }
    ADD_FAILURE() << "positions are not neighbours";
    return Side::West;
}

// A chunk at the origin whose blocks are all air; cables are meta bits alone, which is all a
// walk reads.
struct ChunkWalkFixture : ::testing::Test {
    std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(0));

    // Joins each pair of consecutive positions through their meta bits.
    void lay(const std::vector<glm::ivec3>& path)
    {
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const Side side = sideTowards(path[i], path[i + 1]);
            connect(path[i], side);
            connect(path[i + 1], side.opposite());
        }
    }

    void connect(glm::ivec3 pos, Side side)
    {
        chunk->setMeta(pos, static_cast<uint8_t>(chunk->getMeta(pos) | (1 << side.value)));
    }

    Connections walk(Wiring::PortList& list, uint64_t origin)
    {
        Wiring::ChunkWalker walker(*chunk, list, origin);
        walker.run();
        return walker.found;
    }

    // The same walk through a reroute's shared look-ups must find exactly the same.
    Connections walkIndexed(Wiring::PortList& list, uint64_t origin)
    {
        const Wiring::ChunkPorts chunkPorts(list, chunk->getBase());
        Wiring::ChunkWalker walker(*chunk, list, origin, &chunkPorts);
        walker.run();
        return walker.found;
    }
};

std::vector<glm::ivec3> line(glm::ivec3 from, glm::ivec3 step, int count)
{
    std::vector<glm::ivec3> path;
    for (int i = 0; i < count; ++i)
        path.push_back(from + step * i);
    return path;
}
} // namespace

TEST_F(ChunkWalkFixture, DistancesCountTheBlocksOfBothEnds)
{
    // A straight cable of 10 blocks along x between two machines at x = 0 and x = 11.
    lay(line({ 1, 5, 5 }, { 1, 0, 0 }, 10));
    Wiring::PortList list
        = { makeTestPort({ 1, 5, 5 }, Side::West, { 0, 5, 5 }), makeTestPort({ 10, 5, 5 }, Side::East, { 11, 5, 5 }) };
    EXPECT_EQ(walk(list, 0), Connections({ { 1, 10 } }));
    EXPECT_EQ(walk(list, 1), Connections({ { 0, 10 } }));

    // Two machines on opposite faces of one cable block.
    Wiring::PortList single
        = { makeTestPort({ 3, 3, 3 }, Side::South, { 3, 2, 3 }), makeTestPort({ 3, 3, 3 }, Side::North, { 3, 4, 3 }) };
    EXPECT_EQ(walk(single, 0), Connections({ { 1, 1 } }));
    EXPECT_EQ(walk(single, 1), Connections({ { 0, 1 } }));
}

TEST_F(ChunkWalkFixture, TheShorterPathWinsAndTiesGoByIndex)
{
    // From (0, 0, 0) two ways to (4, 0, 0): straight (5 blocks) and around through y = 2 (9 blocks).
    lay(line({ 0, 0, 0 }, { 1, 0, 0 }, 5));
    lay({ { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 0 }, { 1, 2, 0 }, { 2, 2, 0 }, { 3, 2, 0 }, { 4, 2, 0 }, { 4, 1, 0 },
        { 4, 0, 0 } });
    // Ports 2 and 1 at the same count from the origin, port 3 nearer.
    Wiring::PortList list = { makeTestPort({ 0, 0, 0 }, Side::Bottom), makeTestPort({ 4, 0, 0 }, Side::Top),
        makeTestPort({ 4, 0, 0 }, Side::East), makeTestPort({ 2, 2, 0 }, Side::Top) };
    EXPECT_EQ(walk(list, 0), Connections({ { 1, 5 }, { 2, 5 }, { 3, 5 } }));
    EXPECT_EQ(walkIndexed(list, 0), walk(list, 0));
    // Port 3 sits at the middle of the detour: 5 blocks either way round to the origin's block.
    EXPECT_EQ(walk(list, 3), Connections({ { 0, 5 }, { 1, 5 }, { 2, 5 } }));
}

TEST_F(ChunkWalkFixture, MetaBitsLeadTheWalkButPortsAreFoundOnAnyFace)
{
    lay(line({ 2, 2, 2 }, { 1, 0, 0 }, 3));
    // A block next to the cable's end that the meta does not join.
    connect({ 4, 3, 2 }, Side::South);
    Wiring::PortList list = { makeTestPort({ 2, 2, 2 }, Side::West), makeTestPort({ 4, 2, 2 }, Side::Bottom),
        makeTestPort({ 4, 3, 2 }, Side::Top), makeTestPort({ 2, 2, 2 }, Side::Top) };
    // Port 1 lies on a face that no meta bit connects; port 2 beyond a face that the cable's meta
    // does not join; port 3 on another face of the origin's block.
    EXPECT_EQ(walk(list, 0), Connections({ { 3, 1 }, { 1, 3 } }));
    // The origin never finds its own port, also with a loop back to its block.
    lay({ { 2, 2, 2 }, { 2, 3, 2 }, { 3, 3, 2 }, { 3, 2, 2 } });
    const Connections found = walk(list, 0);
    for (const Wiring::Connection& connection : found)
        EXPECT_NE(connection.portIndex, 0u);
}

TEST_F(ChunkWalkFixture, AWalkStaysInsideItsChunkAndCoversAFullChunk)
{
    // Every block joined to every neighbour inside the chunk.
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk->setMeta({ x, y, z }, 0x3F);
        }
    }
    Wiring::PortList list
        = { makeTestPort({ 0, 0, 0 }, Side::West, { -1, 0, 0 }), makeTestPort({ 15, 15, 15 }, Side::Top),
              makeTestPort({ 15, 0, 0 }, Side::East), makeTestPort({ 16, 0, 0 }, Side::West) };
    // Manhattan distances plus one; the port outside the chunk is never reached.
    EXPECT_EQ(walk(list, 0), Connections({ { 2, 16 }, { 1, 46 } }));
    EXPECT_EQ(walkIndexed(list, 1), Connections({ { 2, 31 }, { 0, 46 } }));
    EXPECT_TRUE(walk(list, 3).empty());
}

namespace {
// A level-1 node over two chunks side by side along x, as the events would leave its children's
// lists: a machine at x = 0 and one at x = 22, a cable between them from x = 1 to x = 21.
struct BranchWalkFixture : ::testing::Test {
    BranchWalkFixture()
    {
        const ChunkHandle handle = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
        node = handle->getNode()->getParent();
        EXPECT_EQ(node->getLevel(), 1);
    }

    uint16_t childOf(glm::ivec3 pos) const { return static_cast<uint16_t>(node->getChildIndex(pos)); }

    // Walks with the look-ups that a reroute shares between its walks, and without them: both
    // must find the same.
    Connections walk(Wiring::PortList& list, uint64_t origin, uint64_t walkNumber)
    {
        Wiring::BranchWalker plain(*node, childPorts, list, origin, walkNumber);
        plain.run();
        const Wiring::PortLookup lookup(list);
        std::unordered_map<uint16_t, Wiring::ChildListIndex> indexes;
        Wiring::WalkScratch scratch;
        scratch.prepare(list.size());
        Wiring::BranchWalker indexed(
            *node, childPorts, list, origin, walkNumber + (uint64_t(1) << 40), &lookup, &indexes, &scratch);
        indexed.run();
        EXPECT_EQ(indexed.found, plain.found);
        EXPECT_EQ(indexed.staleChildren, plain.staleChildren);
        stale = plain.staleChildren;
        return plain.found;
    }

    TestWorld world;
    std::shared_ptr<WorldGridNode> node;
    Wiring::ChildPortMap childPorts;
    std::vector<uint16_t> stale;
};
} // namespace

TEST_F(BranchWalkFixture, CrossingBetweenChildrenAddsNothing)
{
    // Chunk 0: the machine port and the boundary port at x = 15; chunk 1: the boundary port at
    // x = 16 and the machine port at x = 21. 15 + 6 blocks of cable.
    childPorts[childOf({ 0, 0, 0 })] = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }, { { 1, 15 } }),
        makeTestPort({ 15, 4, 4 }, Side::East, {}, { { 0, 15 } }) };
    childPorts[childOf({ 16, 0, 0 })] = { makeTestPort({ 16, 4, 4 }, Side::West, {}, { { 1, 6 } }),
        makeTestPort({ 21, 4, 4 }, Side::East, { 22, 4, 4 }, { { 0, 6 } }) };
    Wiring::PortList list
        = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }), makeTestPort({ 21, 4, 4 }, Side::East, { 22, 4, 4 }) };
    EXPECT_EQ(walk(list, 0, 1), Connections({ { 1, 21 } }));
    EXPECT_EQ(walk(list, 1, 2), Connections({ { 0, 21 } }));
}

TEST_F(BranchWalkFixture, ALoopBackIntoTheOriginsChildListsTheOrigin)
{
    // Two cables leave chunk 0 at y = 4 and y = 8 and meet in chunk 1.
    childPorts[childOf({ 0, 0, 0 })] = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }, { { 1, 15 }, { 2, 19 } }),
        makeTestPort({ 15, 4, 4 }, Side::East, {}, { { 0, 15 } }),
        makeTestPort({ 15, 8, 4 }, Side::East, {}, { { 0, 19 } }) };
    childPorts[childOf({ 16, 0, 0 })] = { makeTestPort({ 16, 4, 4 }, Side::West, {}, { { 1, 7 } }),
        makeTestPort({ 16, 8, 4 }, Side::West, {}, { { 0, 7 } }) };
    Wiring::PortList list = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }) };
    EXPECT_EQ(walk(list, 0, 1), Connections({ { 0, 41 } }));
}

TEST_F(BranchWalkFixture, WalksStopAboveTheDistanceCap)
{
    const uint32_t cap = Wiring::maxBranchDistance;
    for (const uint32_t first : { cap, cap + 1 }) {
        // The crossing into chunk 1 happens at `first`; chunk 1 adds 5 more.
        childPorts[childOf({ 0, 0, 0 })] = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }, { { 1, first } }),
            makeTestPort({ 15, 4, 4 }, Side::East, {}, { { 0, first } }) };
        childPorts[childOf({ 16, 0, 0 })] = { makeTestPort({ 16, 4, 4 }, Side::West, {}, { { 1, 5 } }),
            makeTestPort({ 20, 4, 4 }, Side::East, { 21, 4, 4 }, { { 0, 5 } }) };
        Wiring::PortList list = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }),
            makeTestPort({ 20, 4, 4 }, Side::East, { 21, 4, 4 }) };
        const Connections found = walk(list, 0, first);
        if (first == cap)
            EXPECT_EQ(found, Connections({ { 1, cap + 5 } }));
        else
            EXPECT_TRUE(found.empty());
    }
}

TEST_F(BranchWalkFixture, DistancesFromAFileNeverWrapAround)
{
    // The crossing is reached at 100; the far chunk's connection would pass 2^32 from there.
    childPorts[childOf({ 0, 0, 0 })] = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }, { { 1, 100 } }),
        makeTestPort({ 15, 4, 4 }, Side::East, {}, { { 0, 100 } }) };
    childPorts[childOf({ 16, 0, 0 })] = { makeTestPort({ 16, 4, 4 }, Side::West, {}, { { 1, 0xFFFFFFF0u } }),
        makeTestPort({ 20, 4, 4 }, Side::East, { 21, 4, 4 }, { { 0, 0xFFFFFFF0u } }) };
    Wiring::PortList list
        = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }), makeTestPort({ 20, 4, 4 }, Side::East, { 21, 4, 4 }) };
    EXPECT_EQ(walk(list, 0, 1), Connections({ { 1, 0xFFFFFFFFu } }));
}

TEST_F(BranchWalkFixture, ConnectionsPastTheirListAreSkippedAndReported)
{
    childPorts[childOf({ 0, 0, 0 })] = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }, { { 7, 2 }, { 1, 3 } }),
        makeTestPort({ 2, 4, 4 }, Side::East, { 3, 4, 4 }, { { 0, 3 } }) };
    Wiring::PortList list
        = { makeTestPort({ 1, 4, 4 }, Side::West, { 0, 4, 4 }), makeTestPort({ 2, 4, 4 }, Side::East, { 3, 4, 4 }) };
    EXPECT_EQ(walk(list, 0, 1), Connections({ { 1, 3 } }));
    EXPECT_EQ(stale, std::vector<uint16_t>({ childOf({ 0, 0, 0 }) }));
}

TEST_F(BranchWalkFixture, AListOverOneBusyChildHasThatChildsConnectionsRenumbered)
{
    std::mt19937 random(2024);
    const uint16_t child = childOf({ 0, 0, 0 });
    const uint32_t cap = Wiring::maxBranchDistance;
    for (int round = 0; round < 40; ++round) {
        // In even rounds the node's list is the child's; in odd ones the child also holds faces
        // into the empty children on either side along x, which the node's list does not.
        const bool withFaces = round % 2 == 1;
        childPorts.clear();
        childPorts[childOf({ 16, 0, 0 })];
        Wiring::PortList& childList = childPorts[child];
        Wiring::PortList list;
        while (childList.size() < 12) {
            glm::ivec3 pos(random() % 16, random() % 16, random() % 16);
            Side side { static_cast<int32_t>(random() % 6) };
            const bool face = withFaces && random() % 3 == 0;
            if (face) {
                side = random() % 2 ? Side::East : Side::West;
                pos.x = side == Side::East ? 15 : 0;
            }
            if (Wiring::GraphWalker::findPortIndex(pos, side, childList))
                continue;
            childList.push_back(makeTestPort(pos, side));
            if (!face)
                list.push_back(makeTestPort(pos, side));
        }
        for (Wiring::Port& port : childList) {
            Connections connections;
            for (uint64_t k = 0; k < childList.size(); ++k) {
                if (random() % 2)
                    connections.push_back(
                        { k, static_cast<uint32_t>(random() % 8 == 0 ? cap + random() % 2 : random() % 6) });
            }
            std::sort(
                connections.begin(), connections.end(), [](const Wiring::Connection& a, const Wiring::Connection& b) {
                    return a.distance != b.distance ? a.distance < b.distance : a.portIndex < b.portIndex;
                });
            port.connections = connections;
        }
        const std::optional<Wiring::SingleChildJoin> join = Wiring::findSingleChildJoin(*node, childPorts, list);
        ASSERT_TRUE(join);
        ASSERT_EQ(join->child, child);
        EXPECT_EQ(join->sameIndices, list.size() == childList.size());
        Wiring::ChildPortMap joined = childPorts;
        for (uint64_t origin = 0; origin < list.size(); ++origin) {
            const uint64_t walkNumber = uint64_t(round) * 100 + origin + 1;
            Wiring::BranchWalker walker(*node, childPorts, list, origin, walkNumber);
            walker.run();
            Connections found;
            std::vector<uint16_t> entered;
            join->walk(origin, joined, found, entered);
            ASSERT_EQ(found, walker.found) << "round " << round << ", origin " << origin;
            ASSERT_EQ(entered, walker.enteredChildren);
            if (join->sameIndices) {
                ASSERT_EQ(childList[origin].connections, found);
            }
        }
        // Stepping into a child makes its entry, as the walks do.
        std::vector<uint16_t> walkedKeys;
        std::vector<uint16_t> joinedKeys;
        for (const auto& [index, ports] : childPorts)
            walkedKeys.push_back(index);
        for (const auto& [index, ports] : joined)
            joinedKeys.push_back(index);
        std::sort(walkedKeys.begin(), walkedKeys.end());
        std::sort(joinedKeys.begin(), joinedKeys.end());
        EXPECT_EQ(joinedKeys, walkedKeys);
    }

    // Whatever a walk could see differently is walked.
    const auto joins = [&](auto change) {
        childPorts.clear();
        childPorts[child] = { makeTestPort({ 1, 1, 1 }, Side::West, {}, { { 1, 2 } }),
            makeTestPort({ 2, 1, 1 }, Side::East, {}, { { 0, 2 } }) };
        Wiring::PortList list = { makeTestPort({ 1, 1, 1 }, Side::West), makeTestPort({ 2, 1, 1 }, Side::East) };
        change(childPorts[child], list);
        return Wiring::findSingleChildJoin(*node, childPorts, list).has_value();
    };
    EXPECT_TRUE(joins([](Wiring::PortList&, Wiring::PortList&) {}));
    EXPECT_TRUE(joins([](Wiring::PortList& childList, Wiring::PortList&) {
        childList.push_back(makeTestPort({ 15, 1, 1 }, Side::East));
    }));
    // A child face that is not the node's port and leads into the same child.
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList&) {
        childList.push_back(makeTestPort({ 5, 1, 1 }, Side::East));
    }));
    // A port of the node's list that its child does not hold.
    EXPECT_FALSE(joins([](Wiring::PortList&, Wiring::PortList& list) {
        list.push_back(makeTestPort({ 3, 3, 3 }, Side::Top));
    }));
    EXPECT_FALSE(joins([&](Wiring::PortList&, Wiring::PortList&) {
        childPorts[childOf({ 16, 0, 0 })] = { makeTestPort({ 16, 1, 1 }, Side::West) };
    }));
    EXPECT_FALSE(joins([](Wiring::PortList&, Wiring::PortList& list) { std::swap(list[0], list[1]); }));
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList& list) {
        childList[1].pos = list[1].pos = { 1, 1, 1 };
        childList[1].side = list[1].side = Side::West;
    }));
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList&) {
        childList[0].connections = { { 1, 3 }, { 0, 2 } };
    }));
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList&) {
        childList[0].connections = { { 1, 2 }, { 1, 3 } };
    }));
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList&) {
        childList[0].connections = { { 2, 2 } };
    }));
    EXPECT_FALSE(joins([](Wiring::PortList& childList, Wiring::PortList& list) {
        childList[1].pos = list[1].pos = { 17, 1, 1 };
    }));
}

namespace {
// The walks as plain recursions over the faces in Side order, re-walking whatever is reached at
// a strictly smaller distance: the model the walkers must agree with.
struct RecursiveChunkWalk {
    Chunk& chunk;
    const Wiring::PortList& list;
    std::array<uint16_t, 4096> best {};
    std::map<uint64_t, uint32_t> found;

    void walk(glm::ivec3 pos, Side entry, uint16_t distance)
    {
        if ((pos & ~15) != chunk.getBase())
            return;
        uint16_t& b = best[static_cast<size_t>(Chunk::localIndex(pos & 15))];
        if (b != 0 && b <= distance)
            return;
        b = distance;
        const uint8_t meta = chunk.getMeta(pos & 15);
        for (const Side side : Side::all) {
            if (side == entry)
                continue;
            if (const auto port = Wiring::GraphWalker::findPortIndex(pos, side, list)) {
                const auto [it, inserted] = found.emplace(*port, distance);
                if (!inserted)
                    it->second = std::min(it->second, uint32_t(distance));
                continue;
            }
            if ((meta >> side.value) & 1)
                walk(Wiring::getNeighbour(pos, side), side.opposite(), static_cast<uint16_t>(distance + 1));
        }
    }
};

struct RecursiveBranchWalk {
    WorldGridNode& node;
    Wiring::ChildPortMap& childPorts;
    const Wiring::PortList& list;
    std::map<std::pair<uint16_t, uint64_t>, uint32_t> marks;
    std::map<uint64_t, uint32_t> found;

    void walk(glm::ivec3 pos, Side side, uint32_t distance)
    {
        if (distance > Wiring::maxBranchDistance)
            return;
        const uint16_t child = static_cast<uint16_t>(node.getChildIndex(pos));
        const Wiring::PortList& childList = childPorts[child];
        const auto index = Wiring::GraphWalker::findPortIndex(pos, side, childList);
        if (!index)
            return;
        const auto mark = marks.find({ child, *index });
        if (mark != marks.end() && mark->second <= distance)
            return;
        marks[{ child, *index }] = distance;
        for (const Wiring::Connection& connection : childList[*index].connections) {
            const Wiring::Port& target = childList[connection.portIndex];
            const uint32_t reached = connection.distance + distance;
            if (const auto own = Wiring::GraphWalker::findPortIndex(target.pos, target.side, list)) {
                const auto [it, inserted] = found.emplace(*own, reached);
                if (!inserted)
                    it->second = std::min(it->second, reached);
                continue;
            }
            walk(Wiring::getNeighbour(target.pos, target.side), target.side.opposite(), reached);
        }
    }
};

// Whether the walk enters the block at pos through its face side at the block's smallest count:
// from a neighbour one count nearer whose meta joins that face and that carries no port there.
bool entersAtItsShortestCount(const RecursiveChunkWalk& model, glm::ivec3 pos, Side side)
{
    const glm::ivec3 from = Wiring::getNeighbour(pos, side);
    if ((from & ~15) != model.chunk.getBase())
        return false;
    const uint16_t at = model.best[static_cast<size_t>(Chunk::localIndex(pos & 15))];
    const uint16_t before = model.best[static_cast<size_t>(Chunk::localIndex(from & 15))];
    const Side back = side.opposite();
    return before != 0 && before + 1 == at && ((model.chunk.getMeta(from & 15) >> back.value) & 1)
        && !Wiring::GraphWalker::findPortIndex(from, back, model.list);
}

Connections sorted(const std::map<uint64_t, uint32_t>& found)
{
    Connections connections;
    for (const auto& [index, distance] : found)
        connections.push_back({ index, distance });
    std::stable_sort(connections.begin(), connections.end(),
        [](const Wiring::Connection& a, const Wiring::Connection& b) { return a.distance < b.distance; });
    return connections;
}
} // namespace

TEST_F(ChunkWalkFixture, RandomNetworksGiveTheRecursionsCountsWhereverItsOrderDoesNotMatter)
{
    std::mt19937 random(12345);
    int facesEnteredAtTheShortestCount = 0;
    for (int round = 0; round < 25; ++round) {
        chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(0));
        const int size = 6;
        for (int z = 0; z < size; ++z) {
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    chunk->setMeta({ x, y, z }, static_cast<uint8_t>(random() % 64 | random() % 64));
            }
        }
        Wiring::PortList list;
        while (list.size() < 16) {
            const glm::ivec3 pos(random() % size, random() % size, random() % size);
            const Side side { static_cast<int32_t>(random() % 6) };
            if (!Wiring::GraphWalker::findPortIndex(pos, side, list))
                list.push_back(makeTestPort(pos, side));
        }
        for (uint64_t origin = 0; origin < list.size(); ++origin) {
            RecursiveChunkWalk model { *chunk, list, {}, {} };
            model.walk(list[origin].pos, list[origin].side, 1);
            // A port on a face through which the walk enters its block at the block's smallest
            // count faces back along a shortest path, and the recursion finds it or not, at one
            // count or another, by the order of its steps. The walker finds it at that count
            // when the block is entered that way through another face as well, and not at all
            // when that face is its only shortest entry. Every other port has the recursion's count.
            std::map<uint64_t, uint32_t> expected;
            for (uint64_t index = 0; index < list.size(); ++index) {
                const Wiring::Port& port = list[index];
                if (!entersAtItsShortestCount(model, port.pos, port.side)) {
                    if (const auto it = model.found.find(index); it != model.found.end())
                        expected.emplace(index, it->second);
                    continue;
                }
                ++facesEnteredAtTheShortestCount;
                for (const Side other : Side::all) {
                    if (other != port.side && entersAtItsShortestCount(model, port.pos, other))
                        expected.emplace(index, model.best[static_cast<size_t>(Chunk::localIndex(port.pos & 15))]);
                }
            }
            const Connections found = walkIndexed(list, origin);
            ASSERT_EQ(found, sorted(expected)) << "round " << round << ", origin " << origin;
            ASSERT_EQ(walk(list, origin), found);
        }
    }
    // The rule above was put to the test.
    EXPECT_GT(facesEnteredAtTheShortestCount, 0);
}

TEST_F(BranchWalkFixture, RandomNetworksGiveTheRecursionsDistances)
{
    std::mt19937 random(6789);
    for (int round = 0; round < 60; ++round) {
        // Three chunks in a row, joined through boundary ports on the faces x = 15 | 16 and
        // x = 31 | 32 at a few heights, with random connections inside each chunk. Every other
        // round has six chunks of six machines, so that a walk finds its ports in many runs.
        const int chunks = round % 2 == 0 ? 3 : 6;
        const int machines = round % 2 == 0 ? 2 : 6;
        childPorts.clear();
        std::vector<Wiring::PortList*> lists;
        for (int c = 0; c < chunks; ++c) {
            Wiring::PortList& childList = childPorts[childOf({ 16 * c, 0, 0 })];
            lists.push_back(&childList);
            for (int y = 0; y < 3; ++y) {
                if (c > 0)
                    childList.push_back(makeTestPort({ 16 * c, y, 0 }, Side::West));
                if (c < chunks - 1)
                    childList.push_back(makeTestPort({ 16 * c + 15, y, 0 }, Side::East));
            }
            for (int m = 0; m < machines; ++m)
                childList.push_back(makeTestPort({ 16 * c + 5 + m, 9, 0 }, Side::Top, { 16 * c + 5 + m, 9, 1 }));
            for (Wiring::Port& port : childList) {
                Connections connections;
                for (uint64_t k = 0; k < childList.size(); ++k) {
                    if (random() % 3 == 0)
                        connections.push_back({ k, static_cast<uint32_t>(random() % 20) });
                }
                port.connections = connections;
            }
        }
        Wiring::PortList list;
        for (const Wiring::PortList* childList : lists) {
            for (const Wiring::Port& port : *childList) {
                if (port.side == Side::Top)
                    list.push_back(makeTestPort(port.pos, port.side, port.machinePos));
            }
        }
        for (uint64_t origin = 0; origin < list.size(); ++origin) {
            RecursiveBranchWalk model { *node, childPorts, list, {}, {} };
            model.walk(list[origin].pos, list[origin].side, 0);
            const uint64_t walkNumber = uint64_t(round) * 100 + origin + 1;
            ASSERT_EQ(walk(list, origin, walkNumber), sorted(model.found))
                << "round " << round << ", origin " << origin;
        }
    }
}

} // namespace quarrytide
