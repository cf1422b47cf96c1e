// Where a new player starts in a survival world: on the highest solid block of the column (0, 0),
// which lies at or above the generator's ground there (trees and plants stand on it).
#include "world/SpawnPosition.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "app/TerrainDumpWorlds.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/BoundingBox.h"
#include "foundation/Format.h"
#include "support/KindsOnce.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/SurvivalWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

TEST(SpawnPosition, ANewPlayerInASurvivalWorldStandsOnTheHighestSolidBlockOfTheSpawnColumn)
{
    startTestPool();
    kindsOnce::registerFluidsOnce();
    kindsOnce::registerWorldComponentsOnce();
    blockRegistry.registerAllBlocks();
    // The collision boxes decide what is solid, as on a server.
    blockRegistry.loadBoxesOnServer();
    worldTypeRegistry.registerAllWorldTypes();
    TempDir dir;
    for (const uint64_t seed : { 42u, 7u, 20261214u }) {
        SCOPED_TRACE(seed);
        const std::string path = makeTypedWorld(
            dir / formatString("survival-$+.quarrytide", seed), "main:survival", SurvivalWorldType::Settings(seed));
        SinglePlayerWorld world(path);
        ASSERT_EQ(world.getFatalError(), "");
        world.placeNewPlayer();
        const glm::dvec3 start = world.getThePlayer()->position;
        EXPECT_EQ(start.x, 0.5);
        EXPECT_EQ(start.y, 0.5);
        auto* const generator = dynamic_cast<SurvivalWorldGenerator*>(world.getGenerator());
        ASSERT_NE(generator, nullptr);
        const int ground = generator->terrainGenerator.getTopZ(0, 0);
        const int feet = static_cast<int>(std::floor(start.z));
        EXPECT_EQ(start.z, double(feet));
        EXPECT_GT(feet, ground) << "at or above the ground block";
        // Solid under the feet, nothing solid in the 40 blocks above (their chunks are loaded by the
        // search or requested here).
        const auto solid = [&](int z) {
            Block* block = world.getBlockAt({ 0, 0, z });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!block && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                block = world.getBlockAt({ 0, 0, z });
            }
            if (!block)
                return false;
            BoundingBox<double> cell;
            cell.min = glm::dvec3(0.0, 0.0, z);
            cell.max = glm::dvec3(1.0, 1.0, z + 1.0);
            return block->isIntersectedBy(world, { 0, 0, z }, cell);
        };
        EXPECT_TRUE(solid(feet - 1));
        for (int z = feet; z < feet + 40; ++z)
            EXPECT_FALSE(solid(z)) << z;
        world.setClosing();
        world.close();
        ASSERT_TRUE(waitForTestPool());
    }
}

} // namespace quarrytide
