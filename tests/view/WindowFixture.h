#pragma once
// A test world with a chunk window and its player, block kinds that give the encoder sprites,
// lights, sounds and effects, and a walk down the window's octree to the reference of a block.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/ParticleEffects.h"
#include "foundation/Sound.h"
#include "support/KindsOnce.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "view/ChunkEncoder.h"
#include "view/ChunkWindow.h"
#include "view/TreeLeaf.h"
#include "world/TestWorld.h"

namespace quarrytide {

// Draws every state with one sprite reference.
class SpriteKind : public PlainBlock {
public:
    SpriteKind(const std::string& name, uint32_t sprite)
        : PlainBlock(name, 1.0f)
        , sprite(sprite)
    {
    }
    uint32_t getBlockSprite(glm::ivec3, uint8_t, World&) override { return sprite; }

    const uint32_t sprite;
};

// Meta 1 lights the block (colour 1, 0.8, 0.6); meta 0 is dark.
class LampKind : public PlainBlock {
public:
    using PlainBlock::PlainBlock;
    glm::vec3 getLightColor(uint8_t meta) override { return meta == 1 ? glm::vec3(1, 0.8f, 0.6f) : glm::vec3(0); }
    float getLightVariance(uint8_t) override { return 0.0f; }
};

class HummingKind : public PlainBlock {
public:
    using PlainBlock::PlainBlock;
    Sound& getBackgroundSound(uint8_t) override { return Sound::nuclearReactor; }
};

class SparkingKind : public PlainBlock {
public:
    using PlainBlock::PlainBlock;
    void getEffects(uint8_t, glm::vec3 pos, std::vector<std::shared_ptr<BlockEffect>>& out) override
    {
        out.push_back(std::make_shared<ZypeEffect>(pos));
    }
};

// A sprite that depends on the world: it notes the threads that ask for it.
class WorldSpriteKind : public PlainBlock {
public:
    using PlainBlock::PlainBlock;
    uint32_t getBlockSprite(glm::ivec3, uint8_t, World&) override
    {
        askedOffMainThread = askedOffMainThread || std::this_thread::get_id() != mainThread;
        return 0x80000077u;
    }
    bool isSpriteFromWorldState() const override { return true; }

    std::thread::id mainThread = std::this_thread::get_id();
    bool askedOffMainThread = false;
};

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture()
    {
        startTestPool();
        registerTestBlocks(2);
        kindsOnce::registerBlockOnce(std::make_unique<SpriteKind>("main:test_sprite_node", 5u));
        kindsOnce::registerBlockOnce(std::make_unique<SpriteKind>("main:test_sprite_voxel", 0x80000042u));
        kindsOnce::registerBlockOnce(std::make_unique<LampKind>("main:test_lamp", 1.0f));
        kindsOnce::registerBlockOnce(std::make_unique<HummingKind>("main:test_humming", 1.0f));
        kindsOnce::registerBlockOnce(std::make_unique<SparkingKind>("main:test_sparking", 1.0f));
        worldSprite = &kindsOnce::registerBlockOnce(std::make_unique<WorldSpriteKind>("main:test_world_sprite", 1.0f));
        worldSprite->mainThread = std::this_thread::get_id();
        worldSprite->askedOffMainThread = false;
        world.onBlockTableLoaded({ "main:air", "main:test_sprite_node", "main:test_sprite_voxel", "main:test_lamp",
            "main:test_humming", "main:test_sparking", "main:test_world_sprite" });
        player->position = { 8.0, 8.0, 8.0 };
        player->setViewDistance(1, 1);
    }
    ~WindowFixture() override
    {
        window->purge();
        waitForTestPool();
    }

    // Ids of the world's block table.
    static constexpr int air = 0, spriteNode = 1, spriteVoxel = 2, lamp = 3, humming = 4, sparking = 5,
                         worldSprited = 6;

    // The reference that the octree holds for a block.
    uint32_t leafAt(glm::ivec3 block) const { return treeLeafAt(window->voxelTree, block); }

    // Begins the chunk's encoder, waits for its grid and links it.
    std::shared_ptr<ChunkEncoder> link(const ChunkHandle& chunk)
    {
        chunk->beginGridGeneration(std::make_shared<ChunkEncoder>(*window, *chunk));
        EXPECT_TRUE(waitUntil([&] { return chunk->isGridReady(); }));
        EXPECT_TRUE(chunk->tryEncodeIntoSVO());
        return std::static_pointer_cast<ChunkEncoder>(chunk->getEncoder());
    }

    // Sets a block the way the world's block-change paths do.
    void place(const ChunkHandle& chunk, glm::ivec3 local, int blockId, uint8_t meta = 0)
    {
        chunk->setBlockId(local, blockId);
        chunk->setMeta(local, meta);
        chunk->onBlockUpdated(local);
    }

    TestWorld world;
    std::shared_ptr<TestPlayer> player = std::make_shared<TestPlayer>(world, world.allocEntityId());
    std::unique_ptr<ChunkWindow> window = std::make_unique<ChunkWindow>(world, player);
    WorldSpriteKind* worldSprite = nullptr;
};

} // namespace quarrytide
