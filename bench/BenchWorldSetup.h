#pragma once
// A local world in a new world file of its own, for the benchmarks: the process's worker pool,
// the air block and an empty world type are set up once per process, every chunk is empty, and
// the commit clock stands still unless a benchmark moves it, so no commit runs on its own while a
// benchmark measures.

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchKinds.h"
#include "blocks/AirBlock.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Async.h"
#include "storage/AtomicDataStore.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/WorldIndex.h"
#include "worldgen/WorldGenerator.h"
#include "worldgen/WorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace benchWorld {

// Every chunk is empty.
class EmptyGenerator : public WorldGenerator {
public:
    void generateChunk(Chunk&) override { }
};

class EmptySettings : public WorldTypeSettings {
public:
    void serialize(std::vector<uint8_t>& out) const override { out.push_back(0); }
    std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld&) const override
    {
        return std::make_unique<EmptyGenerator>();
    }
};

class EmptyWorldType : public WorldType {
public:
    std::string getName() const override { return "Empty"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t*, size_t) const override
    {
        return std::make_shared<EmptySettings>();
    }
};

class BenchWorld : public LocalWorld {
public:
    BenchWorld(const std::string& path, const std::shared_ptr<std::atomic<uint32_t>>& clock)
        : LocalWorld(path, [clock] { return clock->load(); })
    {
    }

    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        deliverEntityMessage(id, data, size);
    }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
    void sendDeleteEntityMessageToClients(uint64_t) override { }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }

    // Adds a player the way a server does when a user logs in.
    std::shared_ptr<Player> addPlayer(const std::string& name = "bench")
    {
        auto player = std::make_shared<Player>(*this, "main:player", allocEntityId(), name);
        entities.add(player);
        return player;
    }
};

// The workers stand below the benchmark's own thread, which ticks the worlds, as a server's stand
// below its world thread; QUARRYTIDE_BENCH_WORKERS_AT_MAIN_PRIORITY=1 keeps them at its priority,
// for a comparison of the two on a busy host.
inline WorkerPriority benchWorkerPriority()
{
    const char* const same = getenv("QUARRYTIDE_BENCH_WORKERS_AT_MAIN_PRIORITY");
    return same && std::string(same) == "1" ? WorkerPriority::SameAsStarter : WorkerPriority::BelowStarter;
}

inline void prepareProcess()
{
    static const bool prepared = [] {
        initAsync(2, benchWorkerPriority());
        benchKinds::registerBlockOnce<AirBlock>("main:air");
        worldTypeRegistry.registerWorldType("main:benchEmpty", std::make_unique<EmptyWorldType>());
        return true;
    }();
    (void)prepared;
}

inline void waitForPool()
{
    std::atomic<bool> drained { false };
    afterAsyncBarrier(AsyncBarrier::AllTasks, [&] { drained = true; });
    while (!drained)
        std::this_thread::yield();
}

// Makes a fresh directory (its path stored in directory) holding a new world file of the empty
// type, and returns the file's path.
inline std::string createEmptyWorldFile(std::string& directory)
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    directory = mkdtemp(pattern);
    const std::string path = directory + "/world.qtw";
    (void)AtomicDataStore::create(path);
    AtomicDataStore store;
    (void)store.open(path, true);
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:benchEmpty", EmptySettings());
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    (void)store.update(files, 1);
    return path;
}

// A new world file in a fresh directory, opened, with its chunks kept loaded by handles. The
// benchmark's own kinds are registered by registerKinds before the world takes its block table.
class Setup {
public:
    explicit Setup(void (*registerKinds)())
    {
        prepareProcess();
        registerKinds();
        const std::string path = createEmptyWorldFile(directory);
        world = std::make_unique<BenchWorld>(path, clock);
    }

    ~Setup()
    {
        handles.clear();
        world->setClosing();
        world->close();
        waitForPool();
        world.reset();
        std::filesystem::remove_all(directory);
    }

    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // Closes the world as a user's exit does (queued loads skipped, the final commit written, the
    // world gone and with it the lock on its file), then opens the same file again as a T, as the
    // next session would. Opening it while the old world still lives would be refused: the world
    // file admits one open store at a time. The caller checks the new world's getFatalError.
    template <typename T> T& reopenAs()
    {
        handles.clear();
        world->setClosing();
        world->close();
        waitForPool();
        world.reset();
        auto reopened = std::make_unique<T>(directory + "/world.qtw", clock);
        T& result = *reopened;
        world = std::move(reopened);
        return result;
    }

    Chunk& load(glm::ivec3 origin)
    {
        handles.push_back(world->requestChunk(origin, nullptr, 0.0f));
        Chunk& chunk = *handles.back();
        while (!chunk.isReady())
            std::this_thread::yield();
        return chunk;
    }

    // Moves the commit clock past the interval, starts a commit (which empties the plan) and
    // waits until the store has it.
    void commitNow()
    {
        *clock += LocalWorld::commitIntervalMs;
        world->commitPlan();
        while (world->isCommitInFlight())
            std::this_thread::yield();
    }

    std::string directory;
    // Milliseconds of the world's commit clock.
    std::shared_ptr<std::atomic<uint32_t>> clock = std::make_shared<std::atomic<uint32_t>>(0);
    std::unique_ptr<BenchWorld> world;
    std::vector<ChunkHandle> handles;
};

// A world-owning side whose player messages are queued for the connection instead of delivered,
// as a server's are; the last one is kept.
class QueueingWorld : public BenchWorld {
public:
    using BenchWorld::BenchWorld;
    void sendMessageToEntity(uint64_t, const void* data, size_t size) override
    {
        const auto* const bytes = static_cast<const uint8_t*>(data);
        queued.assign(bytes, bytes + size);
    }
    std::vector<uint8_t> queued;
};

// The setup's world file closed and reopened as a queueing world, which the setup then holds; a
// file that does not open ends the benchmark with its error (null is returned).
inline QueueingWorld* reopenQueueing(Setup& setup, benchmark::State& state)
{
    QueueingWorld& world = setup.reopenAs<QueueingWorld>();
    if (!world.getFatalError().empty()) {
        state.SkipWithError(world.getFatalError().c_str());
        return nullptr;
    }
    return &world;
}

} // namespace benchWorld

} // namespace quarrytide
