/*
 * Gives every test that derives from WorldgenFixture a world of its own, while the block kinds and
 * the stub world type are registered once per process. The constructor first writes a world file
 * whose index names the stub type, then opens that file as a StageWorld, so registration has to
 * come before both. Tests look up ids through the world, build loose chunks with makeChunk and
 * compare whole chunks by chunkDigest. The destructor takes things down in a fixed order:
 * generators, closing, the pool's tasks, then the world.
 */
#pragma once
// A local world in a temporary directory whose block table holds the names the survival stages
// use, as plain block kinds of the tests' own, and survival generators over it. Chunks for the
// stages are made on their own, outside the world, so a test can fill them as it likes.

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/SHA256.h"
#include "storage/AtomicDataStore.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/WorldIndex.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/WorldGenerator.h"
#include "worldgen/WorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace worldgenTest {

// registerKinds registers the blocks in this order, and chunkDigest hashes the ids, so a name put
// in the middle can change the digests of unchanged chunks.
inline const std::vector<std::string>& stageBlockNames()
{
    static const std::vector<std::string> names = { "main:grass", "main:dirt", "main:clay", "main:waterBlock",
        "main:stone", "main:stoneLimestone", "main:stoneBasalt", "main:stoneGranite", "main:sand", "main:stoneMarble",
        "main:stoneCopperOre", "main:ironOre", "main:coalOre", "main:leadOre", "main:stoneTinOre", "main:siliconOre",
        "main:silverOre", "main:uraniumOreMantle", "main:diamondOreX", "main:nickelOre", "main:goldOre",
        "main:ringwoodite", "main:quartzCrystal", "main:emeraldCrystal", "main:lapisCrystal",
        // The decorations' blocks, after the stages' so the stages' ids stay as they were.
        "main:leaves", "main:mapleLeaves", "main:oakLog", "main:birchLog", "main:rubberLog", "main:cactusLog",
        "main:mapleLog", "main:pineLog", "main:oilBlock", "main:oysterMushroom", "main:tulip", "main:pebble",
        "main:mycenaMushroom", "main:tallGrass", "main:agaricMushroom" };
    return names;
}

// The world's own generator is never asked: the tests make survival generators by hand.
class NoGenerator : public WorldGenerator {
public:
    void generateChunk(Chunk&) override { }
};

// Has no state. The byte it writes is never looked at again, since StageWorldType ignores what it
// is given.
class StageSettings : public WorldTypeSettings {
public:
    void serialize(std::vector<uint8_t>& out) const override { out.push_back(0); }
    std::unique_ptr<WorldGenerator> makeWorldGenerator(LocalWorld&) const override
    {
        return std::make_unique<NoGenerator>();
    }
};

class StageWorldType : public WorldType {
public:
    std::string getName() const override { return "Stage test"; }
    std::shared_ptr<WorldTypeSettings> deserializeSettings(const uint8_t*, size_t) const override
    {
        return std::make_shared<StageSettings>();
    }
};

// Messages to clients and sounds go nowhere, so the world runs without a network or audio.
class StageWorld : public LocalWorld {
public:
    using LocalWorld::LocalWorld;

    void sendMessageToEntity(uint64_t, const void*, size_t) override { }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
    void sendDeleteEntityMessageToClients(uint64_t) override { }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }
};

inline void registerKinds()
{
    // Initialising a static local runs the lambda once per process, however many tests construct
    // the fixture.
    static const bool registered = [] {
        kindsOnce::registerBlockOnce(std::make_unique<AirBlock>("main:air"));
        for (const std::string& name : stageBlockNames())
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>(name, 1.0f));
        // The id has to equal the one the fixture stores in the world index.
        worldTypeRegistry.registerWorldType("main:testStages", std::make_unique<StageWorldType>());
        return true;
    }();
    (void)registered;
}

inline std::shared_ptr<Chunk> makeChunk(glm::ivec3 origin) { return std::make_shared<Chunk>(nullptr, origin); }

inline void fillChunk(Chunk& chunk, int id)
{
    for (int z = 0; z < 16; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk.setBlockId({ x, y, z }, id);
        }
    }
}

// Every block id and meta byte with the chunk's origin, as hexadecimal SHA-256.
inline std::string chunkDigest(const Chunk& chunk)
{
    SHA256 hash;
    const glm::ivec3 origin = chunk.getBase();
    // The origin is part of the digest, so equal contents at two places hash differently.
    hash.feed(&origin, sizeof origin);
    for (int index = 0; index < Chunk::numBlocks; ++index) {
        const glm::ivec3 position(index & 15, (index >> 4) & 15, index >> 8);
        // A fixed-width copy, so four bytes are hashed for each id. Id and meta are fed
        // separately, which keeps padding bytes out of the hash.
        const int32_t id = chunk.getBlockId(position);
        const uint8_t meta = chunk.getMeta(position);
        hash.feed(&id, sizeof id);
        hash.feed(&meta, sizeof meta);
    }
    SHA256::Digest digest;
    hash.digest(digest);
    std::ostringstream text;
    text << digest;
    return text.str();
}

class WorldgenFixture : public ::testing::Test {
protected:
    WorldgenFixture()
    {
        startTestPool();
        registerKinds();
        const std::string path = (directory / "world.qtw").string();
        EXPECT_TRUE(AtomicDataStore::create(path));
        {
            // The inner scope ends the store's life before StageWorld is given the same path.
            AtomicDataStore store;
            EXPECT_EQ(errorText(store.open(path, true)), "");
            WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
            index.setSettings("main:testStages", StageSettings());
            AtomicDataStore::FileMap files;
            // The map's operator[] creates the entry, and serialize fills it in place.
            index.serialize(files["windex.dat"]);
            EXPECT_EQ(errorText(store.update(files, 1)), "");
        }
        world = std::make_unique<StageWorld>(path, [] { return uint32_t { 100000 }; });
    }

    ~WorldgenFixture() override
    {
        // The generators were built on a reference to the world, so they go first.
        generators.clear();
        world->setClosing();
        world->close();
        // Waits for the pool before the world is destroyed, so that no task still running can
        // reach a dead world.
        EXPECT_TRUE(waitForTestPool());
        world.reset();
    }

    // The reference stays good until teardown: the vector holds pointers, so its growth moves
    // those and not the generators.
    SurvivalWorldGenerator& makeGenerator(uint64_t seed)
    {
        generators.push_back(std::make_unique<SurvivalWorldGenerator>(*world, seed));
        return *generators.back();
    }

    int id(const std::string& name) const { return world->getBlockId(name); }

    // Declared before the world, so it is constructed earlier and destroyed later than the world
    // whose file it holds.
    TempDir directory;
    std::unique_ptr<StageWorld> world;
    std::vector<std::unique_ptr<SurvivalWorldGenerator>> generators;
};

} // namespace worldgenTest

} // namespace quarrytide
