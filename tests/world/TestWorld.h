#pragma once
// A concrete world for the tests of the world model: it loads requested chunks and nodes at
// once (or leaves them loading, when a test wants to finish them by hand), fills chunks with a
// test generator, and records what the base class asks of it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/AirBlock.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Entity.h"
#include "entities/Player.h"
#include "foundation/ThreadClock.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "world/Chunk.h"
#include "world/World.h"
#include "worldgen/WorldGenerator.h"

namespace quarrytide {

// Fills every chunk with one block id up to a height.
class LayerGenerator : public WorldGenerator {
public:
    LayerGenerator(int blockId, int topZ)
        : blockId(blockId)
        , topZ(topZ)
    {
    }

    void generateChunk(Chunk& chunk) override
    {
        for (int z = 0; z < 16; ++z) {
            if (chunk.getBase().z + z >= topZ)
                return;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    chunk.setBlockId({ x, y, z }, blockId);
            }
        }
    }

private:
    const int blockId;
    const int topZ;
};

class TestWorld : public World {
public:
    // Retains and purges bounded by counts alone, so that what one tick does never depends on
    // how fast the host runs it.
    TestWorld()
    {
        setRetainBudgetPerTick({ 128, 2048 });
        setPurgeTimePerTick(ThreadTimeLimit::unlimited);
    }

    struct Request {
        std::weak_ptr<Chunk> chunk;
        float priority;
    };

    // Chunks and nodes finish loading inside the request when true; otherwise they wait.
    bool loadChunksAtOnce = true;
    bool loadNodesAtOnce = true;
    bool allowPurge = true;
    WorldGenerator* generator = nullptr;

    std::vector<Request> requests;
    std::vector<std::weak_ptr<WorldGridNode>> createdNodes;

    void onChunkRequested(std::shared_ptr<Chunk> chunk, float priority) override
    {
        requests.push_back({ chunk, priority });
        if (!loadChunksAtOnce)
            return;
        if (generator)
            generator->generateChunk(*chunk);
        chunk->markLoadingComplete(*this);
    }

    void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) override
    {
        createdNodes.push_back(node);
        if (loadNodesAtOnce)
            node->markLoaded();
    }

    bool canPurgeChunk(Chunk&) override { return allowPurge; }

    void close() override { }
    void update() override { housekeep(); }
    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        deliverEntityMessage(id, data, size);
    }
    bool isLocal() override { return true; }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
    void sendDeleteEntityMessageToClients(uint64_t) override { }
    void onPlayerMessage(Player&, const void*, size_t) override { }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }

    // An id for a new entity, from the world's allocator as a local world hands them out.
    uint64_t allocEntityId() { return entities.allocateId(); }
    void addEntity(const std::shared_ptr<Entity>& entity) { entities.add(entity); }
    const std::deque<std::shared_ptr<Chunk>>& getPurgeQueue() const { return purgeQueue; }
    WorldGrid& getGrid() { return grid; }
};

// A player whose remaining entity operations do nothing, for the world's player hooks.
class TestPlayer : public Player {
public:
    TestPlayer(World& world, uint64_t id)
        : Player(world, "main:player", id, "")
    {
    }

    void update() override { }
    void draw(IWorldPainter&) override { }
    void onMessage(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        messages.emplace_back(bytes, bytes + size);
    }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }

    std::vector<std::vector<uint8_t>> messages;
};

// Registers "main:air" and further test kinds until the global registry holds at least total
// kinds. Tests of one program share the registry, so this only ever adds.
inline void registerTestBlocks(uint32_t total)
{
    kindsOnce::registerBlockOnce(std::make_unique<AirBlock>("main:air"));
    while (blockRegistry.getTotalBlocks() < total)
        kindsOnce::registerBlockOnce(
            std::make_unique<PlainBlock>("main:test" + std::to_string(blockRegistry.getTotalBlocks()), 1.0f));
}

} // namespace quarrytide
