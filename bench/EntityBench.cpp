// Entities in the hot paths of a tick and of loading: the physics step of an entity at rest on
// the ground (every dropped item and player runs it every tick), a dropped item's tick beside a
// player who cannot take it, the collision boxes of a block sprite's mask and the reading of one
// block-sized sprite file.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IBlockAtlas.h"
#include "entities/ItemEntity.h"
#include "entities/PhysicsEntity.h"
#include "entities/Player.h"
#include "entities/VoxelSprite.h"

namespace quarrytide {

namespace {
// A solid unit cube with nothing to draw.
class BenchGround : public Block {
public:
    BenchGround()
        : Block("main:benchGround", "Ground", 1.0f)
    {
    }

    void loadBlockSprites(IBlockAtlas&, Bitmap&, VoxelSprite&) override { }
    uint32_t getBlockSprite(glm::ivec3, uint8_t, World&) override { return IBlockAtlas::emptySpace; }
    bool isFullyOpaque() override { return true; }
};

void registerEntityBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<BenchGround>());
        return true;
    }();
    (void)registered;
}

// A body the size of a player: 0.6 wide and 1.8 tall, standing on its position.
class BenchBody : public PhysicsEntity {
public:
    BenchBody(World& world, glm::dvec3 position)
        : PhysicsEntity(world, "main:benchBody", 1, position, glm::vec3(0.0f))
    {
    }

    void draw(IWorldPainter&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }
    BoundingBox<double> getBoundingBox(glm::dvec3 at) override
    {
        return { at - glm::dvec3(0.3, 0.3, 0.0), at + glm::dvec3(0.3, 0.3, 1.8) };
    }
    glm::vec3 getFrictionCoefficients() override { return glm::vec3(1.0f); }
};

// Loads the chunk at the origin with a floor of 8 x 8 ground cells at z = 3, its top at z = 4.
void layGroundFloor(benchWorld::Setup& setup)
{
    setup.load({ 0, 0, 0 });
    const int ground = setup.world->getBlockId("main:benchGround");
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            setup.world->setBlockAt({ x, y, 3 }, ground, 0, false);
    }
}

// A body at rest on a floor of ground cells: each tick gravity pulls, the blocked move is dropped
// or slid back, and every fourth tick the fall speed is zeroed. The figure is the mean over that
// cycle.
void BM_PhysicsStepAtRest(benchmark::State& state)
{
    benchWorld::Setup setup(registerEntityBenchKinds);
    layGroundFloor(setup);
    BenchBody body(*setup.world, { 4.5, 4.5, 4.005 });
    body.onGround = true;
    for (auto _ : state) {
        body.update();
        benchmark::DoNotOptimize(body.velocity);
    }
    state.SetLabel(body.onGround ? "target <= 2 us" : "target <= 2 us (the body did not stay on the ground!)");
}
BENCHMARK(BM_PhysicsStepAtRest)->Unit(benchmark::kNanosecond);

// A dropped item's tick while it rests on the ground, old enough to be collected. Argument 0:
// no player in the world, the reference; 1: one block beside a player whose only free slots
// are the equipment slots, which cannot take it. Such a player neither collects nor pulls the
// item, so the tick costs what the lone item's does plus the one inventory question.
void BM_ItemTickBesideAFullPlayer(benchmark::State& state)
{
    benchWorld::Setup setup(registerEntityBenchKinds);
    layGroundFloor(setup);
    Item& pebble = benchKinds::registerTestItemOnce("main:entityBenchPebble");
    const glm::dvec3 onGround { 4.5, 4.5, 4.4 };
    std::shared_ptr<Player> player;
    if (state.range(0) == 1) {
        player = setup.world->addPlayer();
        player->position = onGround + glm::dvec3(1.0, 0.0, -0.4);
        for (int slot = 0; slot < Player::firstEquipmentSlot; ++slot)
            player->slots[size_t(slot)] = ItemStack(pebble, pebble.getMaxStackSize());
    }
    ItemEntity item(*setup.world, 1000, onGround, glm::vec3(0.0f), ItemStack(pebble, 4));
    item.spawnTime -= std::chrono::seconds(1);
    for (auto _ : state) {
        item.update();
        benchmark::DoNotOptimize(item.position);
    }
    const bool untouched = item.stack.count == 4 && item.position.x == onGround.x;
    if (!untouched)
        state.SkipWithError("the item was collected or pulled");
    state.SetLabel(state.range(0) == 0 ? "reference: the lone item (argument 0)"
                                       : "target <= 2 x the reference beside a full player");
}
BENCHMARK(BM_ItemTickBesideAFullPlayer)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Argument 0: a full 8 x 8 x 8 mask (one box); 1: every other voxel filled, the worst case of
// 256 boxes.
void BM_ComputeBoundingBoxes8(benchmark::State& state)
{
    VoxelSprite mask(glm::ivec3(8));
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (state.range(0) == 0 || (x + y + z) % 2 == 0)
                    mask.at(x, y, z) = RGBABytes { 1, 2, 3, 255 };
            }
        }
    }
    std::vector<BoundingBox<double>> boxes;
    for (auto _ : state) {
        boxes.clear();
        mask.computeBoundingBoxes(boxes);
        benchmark::DoNotOptimize(boxes.data());
    }
    state.counters["boxes"] = static_cast<double>(boxes.size());
    state.SetLabel(state.range(0) == 0 ? "target <= 5 us (full)" : "checkerboard, no target");
}
BENCHMARK(BM_ComputeBoundingBoxes8)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// One block-sized sprite file (8 x 8 x 8, 2,064 bytes) read from the page cache.
void BM_LoadFromVSP2KB(benchmark::State& state)
{
    char pattern[] = "/tmp/quarrytide-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const std::string path = directory + "/sprite.vsp";
    VoxelSprite written(glm::ivec3(8));
    written.fill(RGBABytes { 1, 2, 3, 255 });
    written.writeToVSP(path);
    VoxelSprite sprite;
    bool loaded = true;
    for (auto _ : state)
        loaded &= sprite.loadFromVSP(path);
    std::filesystem::remove_all(directory);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2064);
    state.SetLabel(loaded ? "target <= 50 us" : "target <= 50 us (the file did not load!)");
}
BENCHMARK(BM_LoadFromVSP2KB)->Unit(benchmark::kMicrosecond);
} // namespace

} // namespace quarrytide
