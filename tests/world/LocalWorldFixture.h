#pragma once
// Real world files in a temporary directory for the tests of the local world, with block kinds,
// a machine kind, an item kind, an entity kind and a flat world type of the tests' own. The
// kinds report what the world does to them into one shared event list; the commit clock is a
// counter the tests move by hand.

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IMachineBlock.h"
#include "entities/Entity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "machines/Machine.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "storage/AtomicDataStore.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "support/TestItems.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/SinglePlayerWorld.h"
#include "world/WorldComponent.h"
#include "world/WorldComponentRegistry.h"
#include "world/WorldGridNode.h"
#include "world/WorldIndex.h"
#include "worldgen/WorldGenerator.h"
#include "worldgen/WorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace localWorldTest {

// What the test kinds saw, in order, and the switches the tests turn.
struct Hooks {
    std::vector<std::string> events;
    bool machinesReady = true;
    int readinessQuestions = 0;
    std::function<void(Machine&)> onMachineUpdate;
    std::function<void(Entity&)> onEntityUpdate;
    std::function<void(glm::ivec3, uint32_t)> onSignal;
    std::function<void(LocalWorld&, const std::shared_ptr<WorldGridNode>&)> onNodeUpdate;
};

inline Hooks hooks;

inline std::string describe(glm::ivec3 pos) { return formatString("$+ $+ $+", pos.x, pos.y, pos.z); }

// Records every hook the world calls on it.
class RecorderBlock : public PlainBlock {
public:
    RecorderBlock()
        : PlainBlock("main:testRecorder", 1.0f)
    {
    }

    void onNeighborUpdated(LocalWorld&, glm::ivec3 pos, Side side) override
    {
        hooks.events.push_back(formatString("neighbor $+ $+", describe(pos), side.value));
    }
    void onPlaced(LocalWorld&, Chunk&, glm::ivec3 pos) override { hooks.events.push_back("placed " + describe(pos)); }
    void onRemoved(LocalWorld&, Chunk&, glm::ivec3 pos, uint8_t oldMeta) override
    {
        hooks.events.push_back(formatString("removed $+ $+", describe(pos), static_cast<int>(oldMeta)));
    }
    void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal) override
    {
        hooks.events.push_back(formatString("signal $+ $+", describe(pos), signal));
        if (hooks.onSignal)
            hooks.onSignal(pos, signal);
        Block::onSignal(world, pos, signal);
    }
    void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& color) override
    {
        hooks.events.push_back(formatString("interact $+ $+", describe(pos), side.value));
        Block::onInteract(world, player, pos, side, color);
    }
};

// Yields two stacks when broken.
class TwoStacksBlock : public PlainBlock {
public:
    TwoStacksBlock()
        : PlainBlock("main:testTwoStacks", 1.0f)
    {
    }

    void getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out) override;
};

// An item that records where it is used.
class PebbleItem : public BasicItem {
public:
    PebbleItem()
        : BasicItem("main:testPebble", "Pebble", testItemMaterial())
    {
    }

    void onUse(LocalWorld&, IWorldActor&, ItemStack&, glm::ivec3 pos, Side side) override
    {
        hooks.events.push_back(formatString("use $+ $+", describe(pos), side.value));
    }
};

inline Item& pebble() { return *itemRegistry.getItemByName("main:testPebble"); }

inline void TwoStacksBlock::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out)
{
    out.emplace_back(pebble(), 3);
    out.emplace_back(pebble(), 1);
}

// Holds every machine of the tests back until hooks.machinesReady.
class GateComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:testGate";

    explicit GateComponent(Machine& machine)
        : MachineComponent(machine)
    {
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
    bool isReady() override
    {
        ++hooks.readinessQuestions;
        return hooks.machinesReady;
    }
};

// A machine that counts its updates into its file and can watch chunks.
class TestMachine : public Machine {
public:
    TestMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<GateComponent>();
        addComponent<ChunkMonitorComponent>();
    }

    void update() override
    {
        ++updates;
        hooks.events.push_back("machine " + describe(pos));
        if (hooks.onMachineUpdate)
            hooks.onMachineUpdate(*this);
    }
    void serializeState(std::vector<uint8_t>& out) override { serializeInto(out, updates); }
    void deserializeState(const uint8_t* data, size_t size) override { deserialize(data, size, updates); }

    uint32_t updates = 0;
};

class TestMachineBlock : public PlainBlock, public MachineBlockMixin<TestMachine> {
public:
    TestMachineBlock()
        : PlainBlock("main:testMachine", 1.0f)
    {
    }
};

class TestEntity : public Entity {
public:
    TestEntity(World& world, uint64_t id, std::string label)
        : Entity(world, "main:testEntity", id)
        , label(std::move(label))
    {
    }

    void update() override
    {
        hooks.events.push_back("entity " + label);
        if (hooks.onEntityUpdate)
            hooks.onEntityUpdate(*this);
    }
    void draw(IWorldPainter&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }

    const std::string label;
};

// A world component that reports its node's updates.
class ProbeComponent : public WorldComponent {
public:
    static inline const std::string compName = "main:testProbe";
    static inline uint64_t compIndex = 0;

    ProbeComponent(const uint8_t*, size_t) { }

    bool update(World& world, const std::shared_ptr<WorldGridNode>& node) override
    {
        hooks.events.push_back(formatString("node $+", node->getLevel()));
        if (hooks.onNodeUpdate)
            hooks.onNodeUpdate(static_cast<LocalWorld&>(world), node);
        return false;
    }
    void dump(const std::shared_ptr<WorldGridNode>& node) override
    {
        hooks.events.push_back(formatString("dump $+", node->getLevel()));
    }
};

// Stone below z = 0, air above.
class FlatGenerator : public WorldGenerator {
public:
    explicit FlatGenerator(int stoneId)
        : stoneId(stoneId)
    {
    }

    void generateChunk(Chunk& chunk) override
    {
        if (chunk.getBase().z >= 0)
            return;
        for (int z = 0; z < 16; ++z) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    chunk.setBlockId({ x, y, z }, stoneId);
            }
        }
    }

private:
    const int stoneId;
};

class FlatSettings : public WorldTypeSettings {
public:
    void serialize(std::vector<uint8_t>& out) const override { out.push_back(1); }
    std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld& world) const override
    {
        return std::make_unique<FlatGenerator>(world.getBlockId("main:testStone"));
    }
};

class FlatWorldType : public WorldType {
public:
    std::string getName() const override { return "Test flat"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t*, size_t) const override
    {
        return std::make_shared<FlatSettings>();
    }
};

inline void registerKinds()
{
    static const bool registered = [] {
        kindsOnce::registerBlockOnce(std::make_unique<AirBlock>("main:air"));
        kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:testStone", 1.5f));
        kindsOnce::registerBlockOnce(std::make_unique<RecorderBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<TwoStacksBlock>());
        kindsOnce::registerBlockOnce(std::make_unique<TestMachineBlock>());
        kindsOnce::registerItemOnce(std::make_unique<PebbleItem>());
        worldTypeRegistry.registerWorldType("main:testFlat", std::make_unique<FlatWorldType>());
        worldComponentRegistry.registerComponent<ProbeComponent>();
        return true;
    }();
    (void)registered;
}

// A local world of the kind a server runs: messages are delivered at once, entity
// announcements and block changes are recorded, rays from players are not trusted.
class ServerLikeWorld : public LocalWorld {
public:
    using LocalWorld::LocalWorld;

    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        deliverEntityMessage(id, data, size);
    }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity) override
    {
        created.push_back(entity->getId());
    }
    void sendDeleteEntityMessageToClients(uint64_t id) override { deleted.push_back(id); }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }
    void onBlockGridUpdated(glm::ivec3 pos, int blockId, uint8_t meta) override
    {
        hooks.events.push_back(formatString("grid $+ $+ $+", describe(pos), blockId, static_cast<int>(meta)));
    }

    // Adds a player the way a server does when a user logs in (a single-player world's player
    // has no name).
    std::shared_ptr<Player> addPlayer(const std::string& name = "tester")
    {
        const uint64_t id = allocEntityId();
        auto player = std::make_shared<Player>(*this, "main:player", id, name);
        entities.add(player);
        return player;
    }

    std::vector<uint64_t> created;
    std::vector<uint64_t> deleted;
};

// Writes a world file that holds only its index: a new world of the test type.
inline void createWorldFile(const std::filesystem::path& path, bool cheats)
{
    ASSERT_TRUE(AtomicDataStore::create(path.string()));
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path.string(), true)), "");
    WorldIndex index = WorldIndex::create(cheats, WorldAvatar::Quarrytide);
    index.setSettings("main:testFlat", FlatSettings());
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    ASSERT_EQ(errorText(store.update(files, 1)), "");
}

// Reads one named file of a world file that no world holds open.
inline std::vector<uint8_t> readStoredFile(const std::filesystem::path& path, const std::string& name)
{
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path.string(), true)), "");
    std::vector<uint8_t> bytes;
    std::string error;
    foundOrError(store.read(name, bytes), error);
    return bytes;
}

inline void writeStoredFiles(const std::filesystem::path& path, const AtomicDataStore::FileMap& files)
{
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(path.string(), true)), "");
    ASSERT_EQ(errorText(store.update(files, 1000)), "");
}

class LocalWorldFixture : public ::testing::Test {
protected:
    LocalWorldFixture()
    {
        startTestPool();
        registerKinds();
        hooks = {};
    }

    ~LocalWorldFixture() override { closeWorld(); }

    void createWorld(bool cheats = false) { createWorldFile(worldPath(), cheats); }

    std::filesystem::path worldPath() const { return dir / "world.qtw"; }

    LocalWorld::TickClock clock()
    {
        return [this] { return now.load(); };
    }

    template <typename World = ServerLikeWorld> World& openWorld()
    {
        closeWorld();
        auto opened = std::make_unique<World>(worldPath().string(), clock());
        World& result = *opened;
        world = std::move(opened);
        return result;
    }

    // Leaves the world as the shutdown screen does: closing, the final commit, then drop it.
    void closeWorld()
    {
        handles.clear();
        if (!world)
            return;
        world->setClosing();
        world->close();
        EXPECT_TRUE(waitForTestPool());
        world.reset();
    }

    // A new world with the chunk at the origin loaded.
    template <typename World = ServerLikeWorld> World& openLoaded()
    {
        createWorld();
        World& opened = openWorld<World>();
        loadChunk({ 0, 0, 0 });
        return opened;
    }

    // Requests the chunk holding pos, keeps it and waits until it is ready.
    Chunk& loadChunk(glm::ivec3 pos)
    {
        handles.push_back(world->requestChunk(pos & ~15, nullptr, 0.0f));
        Chunk& chunk = *handles.back();
        EXPECT_TRUE(waitUntil([&] { return chunk.isReady(); }));
        return chunk;
    }

    int blockId(const std::string& name) const { return world->getBlockId(name); }

    TempDir dir;
    std::atomic<uint32_t> now { 100000 };
    std::unique_ptr<LocalWorld> world;
    std::vector<ChunkHandle> handles;
};

// Refuses every write of the store while switched on, as a full disk does.
class RefusingObserver : public IStoreFileObserver {
public:
    bool beforeWrite(uint64_t, const uint8_t*, uint64_t) override { return pass(); }
    bool beforeSync() override { return pass(); }
    std::atomic<bool> refuse { true };

private:
    bool pass()
    {
        if (refuse)
            errno = ENOSPC;
        return !refuse;
    }
};

} // namespace localWorldTest

} // namespace quarrytide
