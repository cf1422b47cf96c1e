// The player's digging on a local world: the hand and held tools, the ticks to break a block,
// restarts and refusals, the crack stages, and the helpers other code asks of the player (the
// screwdriver, fluid from worn equipment, the hotbar's glow, the view box) and what the drawing of a
// player is built from (name tag offset and facing, the carried light's cell).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Sound.h"
#include "items/IEquipment.h"
#include "items/ITool.h"
#include "items/ItemRegistry.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "support/KindsOnce.h"
#include "support/TestItems.h"

namespace quarrytide {

using namespace playerTest;

namespace {

// A block that the hand may dig, at a given hardness, with the stone sounds.
class DiggableBlock : public PlainBlock {
public:
    DiggableBlock(const std::string& name, float hardness)
        : PlainBlock(name, hardness)
    {
        withStoneSounds();
    }
    bool canManuallyDig() override { return true; }
};

// A tool that digs anything at power 2 and leaves the block where it is.
class DigAnythingTool : public BasicItem, public ITool {
public:
    DigAnythingTool()
        : BasicItem("main:testDigAnything", "Dig anything", testItemMaterial())
    {
    }
    bool canDig(ItemStack&, Block&) override { return true; }
    float getPowerAgainst(ItemStack&, Block&) override { return 2.0f; }
    Sound& getDigSoundFor(ItemStack&, Block&) override { return Sound::NONE; }
    void harvest(ItemStack&, LocalWorld&, glm::ivec3) override { }
};

// Worn equipment that gives up to its store of every fluid, and notes each question.
class TestTank : public BasicItem, public IEquipment {
public:
    TestTank()
        : BasicItem("main:testTank", "Tank", testItemMaterial())
    {
    }
    int pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount) override
    {
        asked.push_back(fluid + " " + std::to_string(stack.count) + " " + std::to_string(amount));
        return std::min(stack.count, amount);
    }
    inline static std::vector<std::string> asked;
};

class GlowingItem : public BasicItem {
public:
    GlowingItem()
        : BasicItem("main:testGlowing", "Glowing", testItemMaterial())
    {
    }
    glm::vec3 getGlowColor(ItemStack&) override { return { 0.5f, 0.25f, 0.0f }; }
};

void registerDiggingKinds()
{
    static const bool registered = [] {
        localWorldTest::registerKinds();
        kindsOnce::registerBlockOnce(std::make_unique<DiggableBlock>("main:testDiggable3", 3.0f));
        kindsOnce::registerBlockOnce(std::make_unique<DiggableBlock>("main:testDiggable5", 5.0f));
        kindsOnce::registerItemOnce(std::make_unique<DigAnythingTool>());
        kindsOnce::registerItemOnce(std::make_unique<TestTank>());
        kindsOnce::registerItemOnce(std::make_unique<GlowingItem>());
        kindsOnce::registerItemOnce(makeTestItem("main:screwdriver", "Screwdriver"));
        kindsOnce::registerItemOnce(makeTestItem("main:screwdriverX", "Not quite"));
        return true;
    }();
    (void)registered;
}

// The server's world, which also counts the sounds it plays.
class DigWorld : public ServerWorld {
public:
    using ServerWorld::ServerWorld;
    void playSound(Sound& sound, glm::ivec3, glm::vec3) override { soundsPlayed.push_back(&sound); }
    std::vector<Sound*> soundsPlayed;
};

class PlayerDigging : public localWorldTest::LocalWorldFixture {
protected:
    PlayerDigging() { registerDiggingKinds(); }

    void SetUp() override
    {
        createWorld();
        digWorld = &openWorld<DigWorld>();
        loadChunk({ 0, 0, 0 });
        player = std::make_shared<Player>(*digWorld, "main:player", digWorld->allocEntityId(), "tester");
        // Standing on the ground, looking north along y at the height of z = 2.
        player->position = { 8.5, 4.5, 0.0 };
        digWorld->addEntity(player);
        player->controlFlags = Player::ControlFlag::dig;
    }

    void place(glm::ivec3 pos, const std::string& name) { world->setBlockAt(pos, name, 0, false); }
    // One tick's digging step, as the world runs it at the start of the player's update.
    void tick() { digWorld->onPlayerUpdateBegins(*player); }
    int sentOfType(uint32_t type) const
    {
        return int(std::count_if(digWorld->sent.begin(), digWorld->sent.end(),
            [&](const Message& message) { return typeOf(message) == type; }));
    }
    std::string nameAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }

    const glm::ivec3 target { 8, 6, 2 };
    DigWorld* digWorld = nullptr;
    std::shared_ptr<Player> player;
};

} // namespace

TEST_F(PlayerDigging, TheHandBreaksAHardnessThreeBlockThreeTicksAfterTheStart)
{
    place(target, "main:testDiggable3");
    tick();
    EXPECT_EQ(player->digActive, 1u);
    EXPECT_EQ(player->digPosition, target);
    EXPECT_EQ(player->digRequired, 3.0f);
    EXPECT_EQ(player->digPower, 1.0f);
    for (int ticks = 1; ticks < 3; ++ticks) {
        tick();
        EXPECT_EQ(nameAt(target), "main:testDiggable3") << ticks;
    }
    EXPECT_TRUE(digWorld->soundsPlayed.empty());
    tick();
    EXPECT_EQ(nameAt(target), "main:air");
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_EQ(digWorld->soundsPlayed, std::vector<Sound*> { &Sound::rockBreak });
    EXPECT_EQ(sentOfType(uint32_t(Player::MessageType::SlotUpdate)), 1);
    // Every tick of the dig sent its state, 32 bytes each.
    EXPECT_EQ(sentOfType(uint32_t(Player::MessageType::DigState)), 4);
    EXPECT_EQ(digWorld->sent.back().size(), 32u);

    // Letting the button go with nothing dug sends nothing more.
    player->controlFlags = 0;
    tick();
    EXPECT_EQ(sentOfType(uint32_t(Player::MessageType::DigState)), 4);
}

TEST_F(PlayerDigging, MovingToANeighbourRestartsAndLettingGoStops)
{
    place(target, "main:testDiggable3");
    place(target + glm::ivec3(1, 0, 0), "main:testDiggable5");
    tick();
    tick();
    EXPECT_EQ(player->digProgress, 1.0f);
    player->position.x += 1.0;
    tick();
    EXPECT_EQ(player->digPosition, target + glm::ivec3(1, 0, 0));
    EXPECT_EQ(player->digProgress, 0.0f);
    EXPECT_EQ(player->digRequired, 5.0f);

    const int sent = sentOfType(uint32_t(Player::MessageType::DigState));
    player->controlFlags = 0;
    tick();
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_EQ(sentOfType(uint32_t(Player::MessageType::DigState)), sent + 1);
    EXPECT_EQ(nameAt(target + glm::ivec3(1, 0, 0)), "main:testDiggable5");
}

TEST_F(PlayerDigging, RefusedBlocksAreNotDug)
{
    // Stone cannot be dug by hand; the selector shows it as not diggable.
    place(target, "main:testStone");
    tick();
    EXPECT_FALSE(player->canDig(target));
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_EQ(sentOfType(uint32_t(Player::MessageType::DigState)), 0);

    // A tool that digs anything may dig the stone, until a watching machine forbids it.
    player->slots[0] = ItemStack("main:testDigAnything", 1);
    EXPECT_TRUE(player->canDig(target));
    place({ 1, 1, 1 }, "main:testMachine");
    ChunkMonitorComponent& monitor = world->getMachine({ 1, 1, 1 })->getComponent<ChunkMonitorComponent>();
    monitor.monitor(handles.front());
    monitor.addCanBreakRule([&](glm::ivec3 pos) { return pos != target; });
    EXPECT_FALSE(player->canDig(target));
    tick();
    EXPECT_EQ(player->digActive, 0u);
    // A cell that is not loaded (far beyond the view) cannot be dug either.
    EXPECT_FALSE(player->canDig({ 8, 6, 4000 }));
}

TEST(PlayerCracks, StagesFollowTheEighthsAndTheModelsStopAtTheSeventh)
{
    struct Case {
        float fraction;
        int stage;
    };
    for (const Case c : { Case { 0.0f, 0 }, { 0.12f, 0 }, { 0.125f, 1 }, { 0.5f, 4 }, { 0.99f, 7 }, { 1.0f, 8 } })
        EXPECT_EQ(Player::getCrackStage(c.fraction * 8.0f, 8.0f), c.stage) << c.fraction;
    EXPECT_EQ(Player::getCrackStage(1.0f, 0.0f), 8);
    EXPECT_EQ(Player::getCrackStage(0.0f, 0.0f), 0);
    for (const int stage : { 1, 3, 6 })
        EXPECT_EQ(Player::getCrackModelNumber(stage), stage);
    for (const int stage : { -1, 0, 7, 8, 100 })
        EXPECT_EQ(Player::getCrackModelNumber(stage), 7) << stage;
}

TEST_F(PlayerDigging, OnlyTheExactScrewdriverCounts)
{
    EXPECT_FALSE(player->isHoldingScrewdriver());
    player->slots[0] = ItemStack("main:screwdriverX", 1);
    EXPECT_FALSE(player->isHoldingScrewdriver());
    player->slots[0] = ItemStack("main:screwdriver", 1);
    EXPECT_TRUE(player->isHoldingScrewdriver());
}

TEST_F(PlayerDigging, FluidComesFromTheWornSlotsInOrderUntilSatisfied)
{
    TestTank::asked.clear();
    player->slots[50] = ItemStack("main:testTank", 3);
    player->slots[51] = ItemStack("main:testPebble", 1);
    player->slots[52] = ItemStack("main:testTank", 4);
    player->slots[53] = ItemStack("main:testTank", 9);
    EXPECT_EQ(player->pullFluidFromEquipment("water", 6), 6);
    EXPECT_EQ(TestTank::asked, (std::vector<std::string> { "water 3 6", "water 4 3" }));
    TestTank::asked.clear();
    EXPECT_EQ(player->pullFluidFromEquipment("water", 0), 0);
    EXPECT_TRUE(TestTank::asked.empty());
    EXPECT_EQ(player->pullFluidFromEquipment("water", 20), 16);
}

TEST_F(PlayerDigging, TheHotbarGlowsByCountAndTheViewBoxCoversWholeChunks)
{
    player->slots[2] = ItemStack("main:testGlowing", 2);
    player->slots[9] = ItemStack("main:testGlowing", 1);
    // Beyond the hotbar nothing glows.
    player->slots[10] = ItemStack("main:testGlowing", 5);
    EXPECT_EQ(player->getGlowColor(), glm::vec3(1.5f, 0.75f, 0.0f));

    player->setViewDistance(2, 2);
    player->position = { -1.0, 5.0, 40.0 };
    EXPECT_EQ(player->getViewBox(), (BoundingBox<int> { { -48, -32, 0 }, { 32, 48, 80 } }));
}

TEST(PlayerDrawingParts, NameTagOffsetFacingAndTheCarriedLight)
{
    EXPECT_EQ(Player::nameTagOffsetFor({ 32, 2, 11 }), glm::vec3(-2.0f, -0.125f, -0.6875f));

    const std::optional<glm::vec2> facing = Player::nameTagFacing({ 3.0, 4.0, 10.0 }, { 0.0, 0.0, 2.0 });
    ASSERT_TRUE(facing);
    EXPECT_NEAR(facing->x, 0.6f, 1e-6f);
    EXPECT_NEAR(facing->y, 0.8f, 1e-6f);
    // One eye straight above the other: no direction, so no tag that frame.
    EXPECT_FALSE(Player::nameTagFacing({ 1.5, 2.5, 9.0 }, { 1.5, 2.5, 2.0 }));

    EXPECT_EQ(Player::carriedLightPosition({ 1.5, 2.99, 0.125 }), glm::uvec3(12, 23, 1));
}

} // namespace quarrytide
