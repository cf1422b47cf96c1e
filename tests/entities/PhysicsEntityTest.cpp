#include "entities/PhysicsEntity.h"
#include "support/KindsOnce.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/FluidBlock.h"
#include "blocks/FluidRegistry.h"
#include "entities/ItemEntity.h"
#include "entities/MovementPhysics.h"
#include "foundation/Format.h"
#include "foundation/Sound.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
std::vector<std::string> events;

// Empty space without gravity or friction, so that a test moves an entity exactly; it reports
// entities entering and leaving it.
class StillMedium final : public MovementPhysics {
public:
    void updatePlayer(IControlledBody&) override { }
    float getFriction() override { return 0.0f; }
    float getGravity() override { return 0.0f; }
};
StillMedium stillMedium;

class VacuumBlock : public PlainBlock {
public:
    explicit VacuumBlock(const std::string& name)
        : PlainBlock(name, 1.0f)
    {
    }

    void getCollisionBoxes(World&, glm::ivec3, std::vector<BoundingBox<double>>&) override { }
    MovementPhysics& getMovementPhysicsInside() override { return stillMedium; }
    void onEntering(World&, PhysicsEntity&) override { events.push_back("enter " + getId()); }
    void onLeaving(World&, PhysicsEntity&) override { events.push_back("leave " + getId()); }
};

// A belt that runs along +x whenever something walks over it.
class BeltBlock : public PlainBlock {
public:
    BeltBlock()
        : PlainBlock("main:physicsBelt", 1.0f)
    {
    }

    void onWalkingOver(World&, glm::ivec3, PhysicsEntity& entity) override
    {
        entity.conveyorVelocity = glm::dvec3(1.0 / 48.0, 0.0, 0.0);
    }
};

// World block ids, and the layout of the loaded chunks (x, y, z from -16 to 15):
// z >= 0 is air, except vacuum where x < 20 and y >= 8 (kind A for x < 4, kind B beyond);
// z < 0 is ground, except belt cells at (2, y >= 8, -1) and quiet ground at x < -4.
enum CellId { airCell, groundCell, quietGroundCell, beltCell, vacuumACell, vacuumBCell };

int layout(glm::ivec3 pos)
{
    if (pos.z < 0) {
        if (pos.z == -1 && pos.x == 2 && pos.y >= 8)
            return beltCell;
        return pos.x < -4 ? quietGroundCell : groundCell;
    }
    if (pos.y >= 8)
        return pos.x < 4 ? vacuumACell : vacuumBCell;
    return airCell;
}

class LayoutGenerator : public WorldGenerator {
public:
    void generateChunk(Chunk& chunk) override
    {
        for (int z = 0; z < 16; ++z) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    chunk.setBlockId({ x, y, z }, layout(chunk.getBase() + glm::ivec3(x, y, z)));
            }
        }
    }
};

struct PlayedSound {
    Sound* sound;
    glm::vec3 position;
    float gain;
};

class PhysicsWorld : public TestWorld {
public:
    void playSoundAt(Sound& sound, glm::vec3 position, glm::vec3, float pitch, float gain) override
    {
        EXPECT_EQ(pitch, 1.0f);
        played.push_back({ &sound, position, gain });
    }

    std::vector<PlayedSound> played;
};

// A body 0.6 wide and 1.8 tall standing on its position.
class Body : public PhysicsEntity {
public:
    Body(TestWorld& world, glm::dvec3 position, glm::vec3 velocity, glm::vec3 friction = glm::vec3(1.0f))
        : PhysicsEntity(world, "main:testBody", world.allocEntityId(), position, velocity)
        , friction(friction)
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
    glm::vec3 getFrictionCoefficients() override { return friction; }
    void onEnteringUnloadedChunk() override { events.push_back("unloaded"); }

    glm::vec3 friction;
};

class PhysicsEntityTest : public ::testing::Test {
protected:
    PhysicsEntityTest()
    {
        registerTestBlocks(1);
        static const bool registered = [] {
            auto solid = std::make_unique<PlainBlock>("main:physicsGround", 1.0f);
            solid->withFallingSound(Sound::fallingOnMetal);
            kindsOnce::registerBlockOnce(std::move(solid));
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:physicsQuiet", 1.0f));
            kindsOnce::registerBlockOnce(std::make_unique<BeltBlock>());
            kindsOnce::registerBlockOnce(std::make_unique<VacuumBlock>("main:physicsVacuumA"));
            kindsOnce::registerBlockOnce(std::make_unique<VacuumBlock>("main:physicsVacuumB"));
            return true;
        }();
        (void)registered;
        events.clear();
        world.onBlockTableLoaded({ "main:air", "main:physicsGround", "main:physicsQuiet", "main:physicsBelt",
            "main:physicsVacuumA", "main:physicsVacuumB" });
        world.generator = &generator;
        for (const int x : { -16, 0 }) {
            for (const int y : { -16, 0 }) {
                for (const int z : { -16, 0 })
                    handles.push_back(world.requestChunk({ x, y, z }, nullptr, 0.0f));
            }
        }
        // Every other chunk stays unloaded.
        world.loadChunksAtOnce = false;
    }

    LayoutGenerator generator;
    PhysicsWorld world;
    std::vector<ChunkHandle> handles;
};

// The velocity after one tick of air friction and gravity, in the step's own float arithmetic.
float fallen(float velocity, float coefficient = 1.0f) { return velocity - coefficient * (0.01f * velocity) - 0.01f; }
} // namespace

TEST_F(PhysicsEntityTest, ARestingEntityStopsFallingOnlyOnceItsBlockedMoveExceedsTheStep)
{
    // Closer to the ground than the first tick's fall, so every move is blocked.
    Body body(world, { 0.5, 0.5, 0.005 }, glm::vec3(0.0f));
    body.onGround = true;
    float expected = 0.0f;
    for (int tick = 0; tick < 3; ++tick) {
        body.update();
        expected = fallen(expected);
        EXPECT_EQ(body.velocity.z, expected) << tick;
    }
    EXPECT_GT(expected, -0.03f);
    body.update();
    EXPECT_EQ(body.velocity.z, 0.0f);
    EXPECT_NEAR(body.position.z, 0.005, 1e-12);
    EXPECT_TRUE(body.onGround);
    EXPECT_TRUE(world.played.empty());
}

TEST_F(PhysicsEntityTest, ALandingPlaysEachBlocksSoundWithItsShareOfTheFootprint)
{
    // Straddling x = 0: half the footprint over each of two ground cells.
    Body body(world, { 0.0, 0.5, 0.05 }, glm::vec3(0.0f, 0.0f, -0.2f));
    body.update();
    EXPECT_TRUE(body.onGround);
    EXPECT_EQ(body.velocity.z, 0.0f);
    EXPECT_LT(body.position.z, 0.03);
    EXPECT_GT(body.position.z, 0.0);
    ASSERT_EQ(world.played.size(), 2u);
    const float volume = static_cast<float>(0.6 * 0.6 * 1.8 * 0.7161);
    const float area = static_cast<float>(0.6 * 0.6);
    const float strength = static_cast<float>(double(-fallen(-0.2f)) + double(0.7f));
    for (const PlayedSound& played : world.played) {
        EXPECT_EQ(played.sound, &Sound::fallingOnMetal);
        EXPECT_FLOAT_EQ(played.gain, static_cast<float>(0.3 * 0.6) / area * volume * strength);
        EXPECT_FLOAT_EQ(played.position.x, 0.0f);
        EXPECT_FLOAT_EQ(played.position.y, 0.5f);
    }

    // A landing seen again does not sound while the body stays on the ground.
    world.played.clear();
    body.update();
    EXPECT_TRUE(world.played.empty());
}

TEST_F(PhysicsEntityTest, OnlyFallsFasterThanTheThresholdSoundAndSilentBlocksStayQuiet)
{
    Body body(world, { 0.5, 0.5, 0.01 }, glm::vec3(0.0f));
    body.playFallingSound({ 0.0, 0.0, double(-0.09f) });
    EXPECT_TRUE(world.played.empty());
    body.playFallingSound({ 0.0, 0.0, -0.0900001 });
    EXPECT_EQ(world.played.size(), 1u);

    world.played.clear();
    Body quiet(world, { -8.5, 0.5, 0.01 }, glm::vec3(0.0f));
    quiet.playFallingSound({ 0.0, 0.0, -0.5 });
    EXPECT_TRUE(world.played.empty());

    // A forged speed sounds no louder than a fall of two blocks a tick.
    for (const double speed : { 2.0, 60.0, 3e38 }) {
        body.playFallingSound({ 0.0, 0.0, -speed });
        ASSERT_FALSE(world.played.empty());
        EXPECT_FLOAT_EQ(world.played.back().gain, world.played.front().gain) << speed;
    }
}

TEST_F(PhysicsEntityTest, SteppingOnAndOffABeltKeepsTheTotalSpeed)
{
    // No friction or gravity in the vacuum: every tick should move exactly 0.1 along x.
    Body body(world, { 1.45, 8.5, 0.05 }, glm::vec3(0.1f, 0.0f, 0.0f));
    bool wasOnBelt = false;
    bool leftBelt = false;
    for (int tick = 0; tick < 30; ++tick) {
        const double before = body.position.x;
        body.update();
        EXPECT_NEAR(body.position.x - before, 0.1, 1e-6) << tick;
        const bool onBelt = body.conveyorVelocity.x != 0.0;
        EXPECT_NEAR(body.velocity.x, onBelt ? 0.1 - 1.0 / 48.0 : 0.1, 1e-6) << tick;
        leftBelt |= wasOnBelt && !onBelt;
        wasOnBelt |= onBelt;
    }
    EXPECT_TRUE(wasOnBelt);
    EXPECT_TRUE(leftBelt);
    // Crossing from one kind of cell into another tells both kinds once.
    EXPECT_EQ(events, (std::vector<std::string> { "leave main:physicsVacuumA", "enter main:physicsVacuumB" }));
}

TEST_F(PhysicsEntityTest, AMoveIntoAnUnloadedChunkDoesNotHappen)
{
    const uint32_t loadedBefore = world.getNumLoadedChunks();
    Body body(world, { 15.5, 8.5, 0.05 }, glm::vec3(0.5f, 0.0f, 0.0f));
    body.update();
    EXPECT_EQ(body.position, glm::dvec3(15.5, 8.5, 0.05));
    EXPECT_EQ(events, (std::vector<std::string> { "unloaded" }));
    EXPECT_EQ(body.canGoTo({ 16.5, 8.5, 0.05 }), std::nullopt);
    EXPECT_EQ(body.canGoTo({ 14.5, 8.5, 0.05 }), true);
    EXPECT_EQ(body.canGoTo({ 14.5, 8.5, -0.05 }), false);

    // Positions that no cell holds, as a damaged message may bring, go nowhere.
    events.clear();
    for (const glm::dvec3 nowhere : { glm::dvec3(std::nan(""), 8.5, 0.05), glm::dvec3(1e16, 8.5, 0.05) }) {
        body.position = nowhere;
        body.update();
        EXPECT_EQ(body.position.y, 8.5);
    }
    EXPECT_EQ(events, (std::vector<std::string>(2, "unloaded")));
    body.position = { 15.5, 8.5, 0.05 };
    body.velocity = glm::vec3(std::nanf(""), 0.0f, 0.0f);
    body.update();
    EXPECT_EQ(body.position, glm::dvec3(15.5, 8.5, 0.05));

    // However far a body reaches, probing does not make the world load a chunk.
    for (const float speed : { 60.0f, 1e5f, 3e38f }) {
        body.velocity = glm::vec3(speed, speed, 0.0f);
        body.update();
        EXPECT_EQ(body.position, glm::dvec3(15.5, 8.5, 0.05));
    }
    EXPECT_EQ(world.getNumLoadedChunks(), loadedBefore);
}

TEST_F(PhysicsEntityTest, ItemsLoseFivePercentATickInAir)
{
    ItemEntity item(world, world.allocEntityId(), { 0.4, 0.5, 5.5 }, glm::vec3(1.0f, -2.0f, 0.5f), ItemStack());
    item.updateVelocity();
    EXPECT_FLOAT_EQ(item.velocity.x, 0.95f);
    EXPECT_FLOAT_EQ(item.velocity.y, -1.9f);
    EXPECT_FLOAT_EQ(item.velocity.z, 0.475f - 0.01f);

    // Placing a block over the item is refused; beside it, allowed.
    const auto cube = [](glm::ivec3 cell) {
        return std::vector<BoundingBox<double>> { { glm::dvec3(cell), glm::dvec3(cell) + 1.0 } };
    };
    EXPECT_TRUE(item.wouldCollideWith(cube({ 0, 0, 5 })));
    EXPECT_TRUE(item.wouldCollideWith(cube({ -1, 0, 5 }))) << "touching counts";
    EXPECT_FALSE(item.wouldCollideWith(cube({ 2, 0, 5 })));
    EXPECT_FALSE(item.wouldCollideWith({}));
}

} // namespace quarrytide
