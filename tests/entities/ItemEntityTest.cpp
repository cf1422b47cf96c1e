// The item entity on a local world: its state bytes, collection and attraction by players, the
// corrections it sends after blocked moves, and the end of its life.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "entities/ItemEntity.h"
#include "entities/Player.h"
#include "entities/PlayerFixture.h"
#include "entities/PlayerTriggerRegistry.h"
#include "foundation/Sound.h"
#include "support/TestPool.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;
using namespace std::chrono_literals;

namespace {

// A server's world that notes what its entities send and the sounds it plays.
class ItemWorld : public ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        const auto* const bytes = static_cast<const uint8_t*>(data);
        sent.push_back({ id, std::vector<uint8_t>(bytes, bytes + size) });
    }
    void playSound(Sound& sound, glm::ivec3, glm::vec3) override { sounds.push_back(&sound); }
    int sentTo(uint64_t id) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [&](const auto& message) { return message.first == id; }));
    }

    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sent;
    std::vector<Sound*> sounds;
};

class ItemEntityTest : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        createWorld();
        itemWorld = &openWorld<ItemWorld>();
        for (int x : { -16, 0, 16 }) {
            for (int z : { -16, 0 })
                loadChunk({ x, 0, z });
        }
    }

    std::shared_ptr<ItemEntity> spawnItem(glm::dvec3 at, int count = 4)
    {
        return itemWorld->spawn<ItemEntity>(at, glm::vec3(0.0f), ItemStack(pebble(), count));
    }
    std::shared_ptr<Player> addPlayer(glm::dvec3 at)
    {
        std::shared_ptr<Player> player = itemWorld->addPlayer();
        player->position = at;
        return player;
    }
    static void age(ItemEntity& item, std::chrono::steady_clock::duration by) { item.spawnTime -= by; }
    bool isGone(const ItemEntity& item) const
    {
        return std::count(itemWorld->deleted.begin(), itemWorld->deleted.end(), item.getId()) == 1;
    }

    ItemWorld* itemWorld = nullptr;
    // Resting on the ground: the box's floor on the stone's top at z = 0.
    const glm::dvec3 ground { 8.5, 8.5, 0.4 };
};

} // namespace

TEST_F(ItemEntityTest, TheStateIsPositionAndVelocityThenTheStackRecord)
{
    ItemEntity item(
        *itemWorld, itemWorld->allocEntityId(), { 1.5, -2.0, 3.25 }, { 0.5f, 0.0f, -1.0f }, ItemStack(pebble(), 3));
    std::vector<uint8_t> state;
    item.serializeState(state);
    std::vector<uint8_t> stackRecord;
    serializeInto(stackRecord, item.stack);
    ASSERT_EQ(state.size(), ItemEntity::fixedStateSize + stackRecord.size());
    EXPECT_TRUE(std::equal(stackRecord.begin(), stackRecord.end(), state.begin() + ItemEntity::fixedStateSize));

    ItemEntity copy(*itemWorld, ItemEntity::typeName, itemWorld->allocEntityId());
    EXPECT_EQ(copy.position, glm::dvec3(0.0, 0.0, 5.5));
    EXPECT_EQ(copy.deserializeState(state.data(), state.size()), state.size());
    EXPECT_EQ(copy.position, item.position);
    EXPECT_EQ(copy.velocity, item.velocity);
    EXPECT_TRUE(copy.stack == item.stack);

    // A cut record keeps the position and velocity it read and the stack it had.
    ItemEntity cut(*itemWorld, ItemEntity::typeName, 9);
    EXPECT_EQ(cut.deserializeState(state.data(), ItemEntity::fixedStateSize + 1), 0u);
    EXPECT_EQ(cut.position, item.position);
    EXPECT_TRUE(cut.stack.isEmpty());
}

TEST_F(ItemEntityTest, ANearPlayerCollectsAtHalfASecondAndTheEmptyItemGoesSilently)
{
    std::shared_ptr<Player> player = addPlayer(ground);
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(1.5, 0.0, 0.0));
    age(*item, 400ms);
    item->update();
    EXPECT_EQ(item->stack.count, 4);
    EXPECT_FALSE(isGone(*item));

    // The first tick's landing has sent the first correction; the collecting tick sends none.
    const int correctionsBefore = itemWorld->sentTo(item->getId());
    age(*item, 100ms);
    item->update();
    EXPECT_TRUE(item->stack.isEmpty());
    EXPECT_EQ(player->slots[0].item, &pebble());
    EXPECT_EQ(player->slots[0].count, 4);
    EXPECT_EQ(itemWorld->sounds, std::vector<Sound*> { &Sound::collect });
    EXPECT_EQ(itemWorld->sentTo(item->getId()), correctionsBefore);
    EXPECT_TRUE(isGone(*item));
}

TEST_F(ItemEntityTest, APlayerInAttractionRangePullsTheItemThenCollectsIt)
{
    std::shared_ptr<Player> player = addPlayer(ground);
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(2.5, 0.0, 0.0));
    age(*item, 1s);
    for (const double expected : { 2.3, 2.1, 1.9 }) {
        item->update();
        EXPECT_NEAR(item->position.x - ground.x, expected, 1e-9);
        EXPECT_EQ(item->stack.count, 4);
    }
    item->update();
    EXPECT_TRUE(item->stack.isEmpty());
    EXPECT_TRUE(isGone(*item));
}

TEST_F(ItemEntityTest, NoRoomNoPullAndAnItemOnThePlayerStaysFinite)
{
    std::shared_ptr<Player> full = addPlayer(ground);
    for (int slot = 0; slot < Player::numSlots; ++slot)
        full->slots[size_t(slot)] = ItemStack(pebble(), pebble().getMaxStackSize());
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(1.0, 0.0, 0.0));
    age(*item, 1s);
    item->update();
    EXPECT_EQ(item->position.x, ground.x + 1.0);
    EXPECT_EQ(item->stack.count, 4);

    // With room, an item exactly at the player's position is collected without a NaN.
    full->slots[3] = ItemStack();
    item->position = ground;
    item->update();
    EXPECT_TRUE(std::isfinite(item->position.x) && std::isfinite(item->position.y));
    EXPECT_TRUE(item->stack.isEmpty());
}

TEST_F(ItemEntityTest, OnlyEquipmentSlotsFreeIsNoRoomAndNothingFiresUntilItemsGoIn)
{
    playerTriggerRegistry.whenItemCollected("main:testPebble", "test:pebbleTaken", 0);
    std::shared_ptr<Player> player = addPlayer(ground);
    for (int slot = 0; slot < Player::firstEquipmentSlot; ++slot)
        player->slots[size_t(slot)] = ItemStack(pebble(), pebble().getMaxStackSize());
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(1.0, 0.0, 0.0));
    age(*item, 1s);
    for (int tick = 0; tick < 20; ++tick)
        item->update();
    EXPECT_EQ(item->stack.count, 4);
    EXPECT_EQ(item->position.x, ground.x + 1.0) << "an item the player cannot hold is not pulled";
    EXPECT_EQ(itemWorld->sentTo(player->getId()), 0);
    EXPECT_TRUE(itemWorld->sounds.empty());
    EXPECT_FALSE(player->hasCompletedAchievement("test:pebbleTaken", 0));

    // Room on one stack: the items go in there, the trigger and the sound follow once.
    player->slots[7].count -= 4;
    item->update();
    EXPECT_TRUE(item->stack.isEmpty());
    EXPECT_EQ(player->slots[7].count, pebble().getMaxStackSize());
    EXPECT_EQ(itemWorld->sounds, std::vector<Sound*> { &Sound::collect });
    EXPECT_TRUE(player->hasCompletedAchievement("test:pebbleTaken", 0));
}

TEST_F(ItemEntityTest, OfTwoPlayersTheFirstVisitedGetsTheStack)
{
    std::shared_ptr<Player> one = addPlayer(ground);
    std::shared_ptr<Player> two = addPlayer(ground + glm::dvec3(0.0, 1.0, 0.0));
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(0.0, 0.5, 0.0));
    Player* first = nullptr;
    itemWorld->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (!first)
            first = entity->asPlayer();
    });
    ASSERT_NE(first, nullptr);
    Player* const second = first == one.get() ? two.get() : one.get();
    age(*item, 1s);
    item->update();
    EXPECT_EQ(first->slots[0].count, 4);
    EXPECT_TRUE(second->slots[0].isEmpty());

    // Once the first has left the world, the next item goes to the other.
    itemWorld->despawnEntity(first->getId());
    std::shared_ptr<ItemEntity> next = spawnItem(ground + glm::dvec3(0.0, 0.5, 0.0));
    age(*next, 1s);
    next->update();
    EXPECT_EQ(second->slots[0].count, 4);
}

TEST_F(ItemEntityTest, CorrectionsFollowBlockedMovesOnlyWhenTheItemReallyMoved)
{
    std::shared_ptr<ItemEntity> item = spawnItem(ground + glm::dvec3(0.0, 0.0, 2.0));
    const uint64_t id = item->getId();
    // Falling through the air sends nothing; the landing sends the first correction, and resting
    // afterwards sends no more.
    int ticks = 0;
    while (itemWorld->sentTo(id) == 0 && ticks < 100) {
        item->update();
        ++ticks;
    }
    EXPECT_GT(ticks, 1);
    for (int tick = 0; tick < 40; ++tick)
        item->update();
    EXPECT_EQ(itemWorld->sentTo(id), 1);

    // Nudged by 0.05 it stays quiet; by another 0.05 (more than 0.08 in all) it corrects.
    item->position.x += 0.05;
    for (int tick = 0; tick < 40; ++tick)
        item->update();
    EXPECT_EQ(itemWorld->sentTo(id), 1);
    item->position.x += 0.05;
    for (int tick = 0; tick < 40; ++tick)
        item->update();
    EXPECT_EQ(itemWorld->sentTo(id), 2);
    EXPECT_EQ(itemWorld->sent.back().second.size(), ItemEntity::fixedStateSize + serialize(item->stack).size());
}

TEST_F(ItemEntityTest, AnUncollectedItemGoesAtFiveMinutes)
{
    std::shared_ptr<ItemEntity> item = spawnItem(ground);
    age(*item, 299s);
    item->update();
    EXPECT_FALSE(isGone(*item));
    age(*item, 1s);
    item->update();
    EXPECT_TRUE(isGone(*item));
}

TEST_F(ItemEntityTest, AnItemMovingIntoAChunkThatIsNotLoadedDespawnsOnce)
{
    // The chunk east of the loaded ones was never requested, and the item's move does not
    // request it either: where an item flies does not decide what the world loads.
    const glm::dvec3 eastEdge { 31.5, 8.5, 0.4 };
    ASSERT_FALSE(itemWorld->isChunkLoaded({ 32, 0, 0 }));
    std::shared_ptr<ItemEntity> item
        = itemWorld->spawn<ItemEntity>(eastEdge, glm::vec3(2.0f, 0.0f, 0.0f), ItemStack(pebble(), 1));
    item->update();
    EXPECT_TRUE(isGone(*item));
    EXPECT_EQ(item->position, eastEdge);
    item->update();
    EXPECT_EQ(std::count(itemWorld->deleted.begin(), itemWorld->deleted.end(), item->getId()), 1);
    EXPECT_EQ(itemWorld->getChunk({ 32, 0, 0 }, nullptr), nullptr);
}

// Corrections go from the local world to its clients only: a forged one sent to the local
// world's copy leaves its place and stack as they were, while a client's copy takes a real one.
TEST_F(ItemEntityTest, OnlyAClientsCopyTakesACorrection)
{
    std::shared_ptr<ItemEntity> item = spawnItem(ground, 4);
    ItemEntity forger(*itemWorld, 99, { 100.0, -3.0, 7.0 }, { 5.0f, 5.0f, 5.0f }, ItemStack(pebble(), 64));
    std::vector<uint8_t> forged;
    forger.serializeState(forged);
    item->onMessage(forged.data(), forged.size());
    EXPECT_EQ(item->position, ground);
    EXPECT_EQ(item->velocity, glm::vec3(0.0f));
    EXPECT_EQ(item->stack.count, 4);

    playerTest::BlockWorld clientWorld;
    clientWorld.local = false;
    ItemEntity copy(clientWorld, ItemEntity::typeName, item->getId());
    copy.onMessage(forged.data(), forged.size());
    EXPECT_EQ(copy.position, forger.position);
    EXPECT_EQ(copy.stack.count, 64);
}

} // namespace quarrytide
