// The wiring dump's Graphviz files, text for text.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "world/TestWorld.h"
#include "world/Wiring.h"
#include "world/WiringTestPorts.h"
#include "world/WorldComponentRegistry.h"

namespace quarrytide {

namespace {
// Every node on the path to one chunk carries the three wiring components; dumps go to a
// directory of the test's own.
struct WiringDumpFixture : ::testing::Test {
    WiringDumpFixture()
    {
        EXPECT_TRUE(AtomicDataStore::create(path));
        store = std::make_unique<AtomicDataStore>();
        EXPECT_EQ(errorText(store->open(path, true)), "");
        registry.registerAllComponents();
        // dumpDir is no member of this fixture, so the value would outlast the test; the
        // destructor clears it for that reason.
        dumpDir = (directory / "dumps").string();
    }
    ~WiringDumpFixture() override { dumpDir.clear(); }

    ChunkHandle loadChunk(glm::ivec3 pos)
    {
        // TestWorld finishes chunks and nodes inside the request by default, so the walk below can
        // start without waiting.
        ChunkHandle handle = world.requestChunk(pos, nullptr, 0.0f);
        // Climbs from the chunk's node to the root. Nodes that already hold components are left
        // alone, so a second chunk that shares ancestors with the first keeps the ports a test has
        // set there.
        for (std::shared_ptr<WorldGridNode> node = handle->getNode(); node; node = node->getParent()) {
            if (node->getComponents().empty())
                node->loadComponents(*store, registry);
        }
        return handle;
    }

    // The node must have its components already, which loadChunk sees to for the whole path up to
    // the root.
    static ElectricWiring& electric(WorldGridNode& node) { return *Wiring::getKindOf<ElectricWiring>(node); }

    std::string dumped(int level) const
    {
        return readWholeFile(directory / "dumps" / "ElectricWiring" / ("lvl" + std::to_string(level) + ".dot"));
    }

    // Declared first because path is built from it, and so destroyed last, after the store and the
    // world.
    TempDir directory;
    std::string path = (directory / "world.qtw").string();
    std::unique_ptr<AtomicDataStore> store;
    WorldComponentRegistry registry;
    TestWorld world;
};
} // namespace

TEST_F(WiringDumpFixture, ANodeWritesItsOwnListAndItsChildrensLists)
{
    const ChunkHandle chunk = loadChunk({ 0, 0, 0 });
    const std::shared_ptr<WorldGridNode> levelOne = chunk->getNode()->getParent();
    const std::shared_ptr<WorldGridNode> levelTwo = levelOne->getParent();
    // A node's own list lives in its parent, keyed by its index there. A connection is a port
    // index and a distance: { 1, 21 } on the first port becomes the edge P0 -> P1 labelled 21.
    electric(*levelTwo).childPorts[static_cast<uint16_t>(levelOne->getParentIndex())]
        = { makeTestPort({ 1, 4, 4 }, Side::West, {}, { { 1, 21 } }),
              makeTestPort({ 21, 4, 4 }, Side::East, {}, { { 0, 21 } }) };
    // The second connection of the chunk's boundary port was left behind by an event.
    electric(*levelOne).childPorts[0] = { makeTestPort({ 1, 4, 4 }, Side::West, {}, { { 1, 15 } }),
        makeTestPort({ 15, 4, 4 }, Side::East, {}, { { 0, 15 }, { 9, 1 } }) };
    // Indexing alone adds an empty list for a second child, which must add no text.
    electric(*levelOne).childPorts[1];

    electric(*levelOne).dump(levelOne);
    // The child's port at x 1 matches P0 by position and side, so dotted edges join the two both
    // ways. The one at x 15 matches no own port and points across the face to x 16, West.
    // Connection { 9, 1 } lies past the two-port list and gives no edge.
    EXPECT_EQ(dumped(1),
        "digraph Level1 {\n"
        "  P0 [label=\"(1, 4, 4 : West)\"];\n"
        "  P0 -> P1 [label=\"21\"];\n"
        "  P1 [label=\"(21, 4, 4 : East)\"];\n"
        "  P1 -> P0 [label=\"21\"];\n"
        "  C_X1_Y4_Z4_SWest [label=\"(1, 4, 4 : West)\",style=dashed];\n"
        "  C_X1_Y4_Z4_SWest -> P0 [style=dotted];\n"
        "  P0 -> C_X1_Y4_Z4_SWest [style=dotted];\n"
        "  C_X1_Y4_Z4_SWest -> C_X15_Y4_Z4_SEast [label=\"15\",style=dashed];\n"
        "  C_X15_Y4_Z4_SEast [label=\"(15, 4, 4 : East)\",style=dashed];\n"
        "  C_X15_Y4_Z4_SEast -> C_X16_Y4_Z4_SWest [style=dotted];\n"
        "  C_X15_Y4_Z4_SEast -> C_X1_Y4_Z4_SWest [label=\"15\",style=dashed];\n"
        "}\n");
}

TEST_F(WiringDumpFixture, TheRootDumpsItsOwnPortsAndAChunkDumpsEveryLevel)
{
    const ChunkHandle chunk = loadChunk({ -16, 0, 0 });
    const std::shared_ptr<WorldGridNode> root = world.getRootNode();
    // The root has no parent to keep its list, so its ports sit in its own component.
    electric(*root).ports = { makeTestPort({ -3, 0, 7 }, Side::Top) };
    chunk->dumpComponents();
    // Levels without ports still get a file, holding an empty graph.
    for (int level = 0; level < 7; ++level)
        EXPECT_EQ(dumped(level), "digraph Level" + std::to_string(level) + " {\n}\n");
    EXPECT_EQ(dumped(7), "digraph Level7 {\n  P0 [label=\"(-3, 0, 7 : Top)\"];\n}\n");
    EXPECT_TRUE(std::filesystem::exists(directory / "dumps" / "FluidWiring" / "lvl7.dot"));
    EXPECT_TRUE(std::filesystem::exists(directory / "dumps" / "DataWiring" / "lvl0.dot"));

    // Dumping the nodes of another chunk replaces the files.
    electric(*root).ports.clear();
    const ChunkHandle other = loadChunk({ 0, 0, 0 });
    other->dumpComponents();
    // The root is on both chunks' paths, and its ports were cleared in between, so leftover text
    // from the first dump would show here.
    EXPECT_EQ(dumped(7), "digraph Level7 {\n}\n");
}

} // namespace quarrytide
