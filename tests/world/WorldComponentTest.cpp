/*
 * Checks how world grid nodes get their components from a registry, feed them from the data store,
 * update them and plan their files for writing. Registration order fixes each kind's index and its
 * place in a node's component list, while the kind's name and the node's directory form the file
 * path. A node has components only after loadComponents, so the tests call it before they update
 * or dump. NoteComponent records what reaches it, which makes these steps visible.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "storage/DataUpdatePlanner.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "world/TestWorld.h"
#include "world/Wiring.h"
#include "world/WorldComponentRegistry.h"

namespace quarrytide {

namespace {
// A component kind that keeps its saved bytes, counts its updates and dumps, and reports a
// change when told to.
class NoteComponent : public WorldComponent {
public:
    // Copies the bytes, so the component does not depend on the caller's buffer. A length of 0, as
    // for a node without a stored file, leaves saved empty.
    NoteComponent(const uint8_t* data, size_t length)
        : saved(data, data + length)
    {
    }

    // The returned flag decides whether the node plans this component's file; the count goes up
    // either way.
    bool update(World&, const std::shared_ptr<WorldGridNode>& node) override
    {
        ++updates;
        updatedNode = node.get();
        return changed;
    }
    void serializeState(std::vector<uint8_t>& out) override
    {
        // Appends the loaded bytes and then the update count as one byte, so the output tells
        // after which update it was made. The byte wraps at 256 updates.
        out.insert(out.end(), saved.begin(), saved.end());
        out.push_back(static_cast<uint8_t>(updates));
    }
    void dump(const std::shared_ptr<WorldGridNode>& node) override { dumpedNodes.push_back(node.get()); }

    static const std::string compName;
    static uint64_t compIndex;
    // Shared by all instances, so a dump over several nodes leaves one list in call order. It
    // outlives a test, which is why the fixture clears it.
    static std::vector<WorldGridNode*> dumpedNodes;

    std::vector<uint8_t> saved;
    bool changed = false;
    int updates = 0;
    // Kept only to compare addresses; it does not own the node.
    WorldGridNode* updatedNode = nullptr;
};

const std::string NoteComponent::compName = "test:note";
// Registering a kind overwrites this. The tests expect small indexes such as 0 and 1, so a 99 left
// in place would show up.
uint64_t NoteComponent::compIndex = 99;
std::vector<WorldGridNode*> NoteComponent::dumpedNodes;

// Ignores its bytes and overrides nothing. It takes index 0, so that NoteComponent is also tried
// at an index other than the first.
class PlainComponent : public WorldComponent {
public:
    PlainComponent(const uint8_t*, size_t) { }
    static const std::string compName;
    static uint64_t compIndex;
};

const std::string PlainComponent::compName = "plain";
uint64_t PlainComponent::compIndex = 99;

struct ComponentFixture : ::testing::Test {
    ComponentFixture()
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(AtomicDataStore::create(path));
        store = std::make_unique<AtomicDataStore>();
        EXPECT_EQ(errorText(store->open(path, true)), "");
        NoteComponent::dumpedNodes.clear();
    }

    // Puts one file into the store, so it must run before the loadComponents call that should find
    // it.
    void commit(const std::string& name, std::vector<uint8_t> bytes)
    {
        AtomicDataStore::FileMap files;
        files[name] = std::move(bytes);
        EXPECT_EQ(errorText(store->update(files, 1)), "");
    }

    // The order of these members matters: path is built from directory, and since members are
    // destroyed in reverse, the store is gone before its directory is removed.
    TempDir directory;
    std::string path = (directory / "world.qtw").string();
    std::unique_ptr<AtomicDataStore> store;
    TestWorld world;
};
} // namespace

TEST_F(ComponentFixture, TheThreeWiringsLoadInOrderWithTheirFiles)
{
    WorldComponentRegistry registry;
    registry.registerAllComponents();
    EXPECT_EQ(ElectricWiring::compIndex, 0u);
    EXPECT_EQ(FluidWiring::compIndex, 1u);
    EXPECT_EQ(DataWiring::compIndex, 2u);

    const ChunkHandle chunk = world.requestChunk({ 16, 0, -16 }, nullptr, 0.0f);
    const std::shared_ptr<WorldGridNode> node = chunk->getNode();
    node->loadComponents(*store, registry);
    const auto& components = node->getComponents();
    ASSERT_EQ(components.size(), 3u);
    EXPECT_TRUE(dynamic_cast<ElectricWiring*>(components[0].get()));
    EXPECT_TRUE(dynamic_cast<FluidWiring*>(components[1].get()));
    EXPECT_TRUE(dynamic_cast<DataWiring*>(components[2].get()));
    const char* names[] = { "electricWiring", "fluidWiring", "dataWiring" };
    for (int i = 0; i < 3; ++i) {
        // The index stored in each component equals its position in the list, so either can be
        // used to find it.
        EXPECT_EQ(components[i]->componentIndex, i);
        EXPECT_EQ(components[i]->filePath, std::string("wgrid/lvl0/x16/y0/z-16/comp_main.") + names[i] + ".dat");
    }

    std::shared_ptr<WorldGridNode> levelThree = node;
    // Climbs from the chunk's node at level 0. The loop has no check for a null parent and relies
    // on the tree reaching level 3; the chain to the root has eight nodes.
    while (levelThree->getLevel() != 3)
        levelThree = levelThree->getParent();
    const ChunkHandle origin = world.requestChunk({ 0, 0, 0 }, levelThree, 0.0f);
    std::shared_ptr<WorldGridNode> originLevelThree = origin->getNode();
    while (originLevelThree->getLevel() != 3)
        originLevelThree = originLevelThree->getParent();
    EXPECT_EQ(WorldComponentRegistry::getComponentFilePath(originLevelThree->getBaseDir(), FluidWiring::compName),
        "wgrid/lvl3/x0/y0/z0/comp_main.fluidWiring.dat");
    // A name with a colon is split into the two parts of the file name, as test:note becomes
    // comp_test.note.dat. Without a colon the whole name serves as both parts.
    EXPECT_EQ(WorldComponentRegistry::getComponentFilePath("dir", "plain"), "dir/comp_plain.plain.dat");

    // Nothing is written while no update reports a change.
    DataUpdatePlanner planner;
    node->updateComponents(world, planner);
    EXPECT_TRUE(planner.unpack().empty());
}

TEST_F(ComponentFixture, ComponentsReadTheirFilesAndStartEmptyWithout)
{
    // The path spells out level, position and component name, so only the level 0 node at the
    // origin finds these two bytes.
    commit("wgrid/lvl0/x0/y0/z0/comp_test.note.dat", { 5, 6 });
    WorldComponentRegistry registry;
    registry.registerComponent<PlainComponent>();
    registry.registerComponent<NoteComponent>();
    EXPECT_EQ(PlainComponent::compIndex, 0u);
    EXPECT_EQ(NoteComponent::compIndex, 1u);

    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    chunk->getNode()->loadComponents(*store, registry);
    const auto& components = chunk->getNode()->getComponents();
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[1]->componentIndex, 1);
    // The cast is unchecked and relies on NoteComponent having been registered second.
    EXPECT_EQ(static_cast<NoteComponent*>(components[1].get())->saved, std::vector<uint8_t>({ 5, 6 }));

    const std::shared_ptr<WorldGridNode> parent = chunk->getNode()->getParent();
    parent->loadComponents(*store, registry);
    // The parent has its own level in its path, where nothing was stored, so its component is
    // built from no bytes.
    EXPECT_TRUE(static_cast<NoteComponent*>(parent->getComponents()[1].get())->saved.empty());
}

TEST_F(ComponentFixture, UpdatesPlanAComponentFileOnlyWhenTheyReportAChange)
{
    WorldComponentRegistry registry;
    registry.registerComponent<NoteComponent>();
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const std::shared_ptr<WorldGridNode> node = chunk->getNode();
    node->loadComponents(*store, registry);
    auto& note = *static_cast<NoteComponent*>(node->getComponents()[0].get());
    const std::string file = "wgrid/lvl0/x0/y0/z0/comp_test.note.dat";

    DataUpdatePlanner planner;
    node->updateComponents(world, planner);
    EXPECT_EQ(note.updates, 1);
    EXPECT_EQ(note.updatedNode, node.get());
    EXPECT_TRUE(planner.unpack().empty());

    // Updates two and three report a change and update four does not. The planned file holds the
    // single byte 3: the later state replaces the earlier one, and the bytes are made during the
    // update, since making them at unpack would give 4.
    note.changed = true;
    node->updateComponents(world, planner);
    node->updateComponents(world, planner);
    note.changed = false;
    node->updateComponents(world, planner);
    // Unpacking also empties the planner, which the last check of this test relies on.
    const auto files = planner.unpack();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.at(file), std::vector<uint8_t>({ 3 }));

    // A node of a remote world carries no components.
    const std::shared_ptr<WorldGridNode> bare = node->getParent();
    // loadComponents was never called on the parent, so there is nothing to update and no file to
    // plan.
    bare->updateComponents(world, planner);
    EXPECT_TRUE(planner.unpack().empty());
}

TEST_F(ComponentFixture, AChunkDumpsTheComponentsOfItsNodeAndEveryAncestor)
{
    WorldComponentRegistry registry;
    registry.registerComponent<NoteComponent>();
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    // Hides the fixture's path string within this test. It lists the nodes from the chunk's own up
    // to the root, the order in which the dump must visit them.
    std::vector<WorldGridNode*> path;
    for (std::shared_ptr<WorldGridNode> node = chunk->getNode(); node; node = node->getParent()) {
        // Each ancestor needs its own components, or the dump would have nothing to call there and
        // the lists would differ.
        node->loadComponents(*store, registry);
        path.push_back(node.get());
    }
    chunk->dumpComponents();
    EXPECT_EQ(NoteComponent::dumpedNodes, path);
    EXPECT_EQ(path.size(), 8u);
}

} // namespace quarrytide
