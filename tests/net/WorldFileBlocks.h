#pragma once
// A block put into a world file before any server holds it: the test's process opens the file as
// a single-player world, sets the block once its chunk is ready and closes the world with its
// final commit.

#include <filesystem>
#include <string>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "support/KindsOnce.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide::test {

inline void placeBlockInWorldFile(const std::filesystem::path& path, glm::ivec3 pos, const std::string& block)
{
    startTestPool();
    kindsOnce::registerWorldComponentsOnce();
    worldTypeRegistry.registerAllWorldTypes();
    SinglePlayerWorld world(path.string());
    ASSERT_EQ(world.getFatalError(), "");
    {
        const ChunkHandle chunk = world.requestChunk(pos & ~15, nullptr, 0.0f);
        ASSERT_TRUE(waitUntil([&] { return chunk->isReady(); }));
        world.setBlockAt(pos, block, 0, true);
        ASSERT_EQ(world.getBlockAt(pos)->getId(), block);
    }
    world.setClosing();
    world.close();
    ASSERT_TRUE(waitForTestPool());
}

} // namespace quarrytide::test
