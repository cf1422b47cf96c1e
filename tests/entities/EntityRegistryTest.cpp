/*
 * Checks how entities are created from a type name and optional state bytes, and how serial
 * messages are laid out. A probe entity records what it is handed, so the tests can compare raw
 * bytes and see whether state was passed at all. The last test uses the registry's full set of
 * kinds instead and sends a rig's serialized state through creation into a second rig. Every
 * entity takes its id from the test world, which also carries the probe's messages back to it.
 */
#include "entities/EntityRegistry.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/ItemEntity.h"
#include "entities/MiningRigEntity.h"
#include "entities/Player.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
// Records the messages it receives and the state it is handed.
class ProbeEntity : public Entity {
public:
    ProbeEntity(World& world, std::string typeName, uint64_t id)
        : Entity(world, std::move(typeName), id)
    {
    }

    void update() override { }
    void draw(IWorldPainter&) override { }
    // Copies the bytes, because the pointer belongs to the caller and the tests read the messages
    // later.
    void onMessage(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        messages.emplace_back(bytes, bytes + size);
    }
    void serializeState(std::vector<uint8_t>&) override { }
    // Notes the size and reads nothing, so that even a call with zero bytes leaves a trace.
    size_t deserializeState(const uint8_t*, size_t size) override
    {
        statesGiven.push_back(size);
        return 0;
    }

    std::vector<std::vector<uint8_t>> messages;
    // An empty list means that no state was handed over; a list holding 0 means that a state of
    // zero bytes was.
    std::vector<size_t> statesGiven;
};

// Adds nothing but a distinct type, by which a dynamic cast can tell which registration created an
// entity.
class OtherProbe : public ProbeEntity {
public:
    using ProbeEntity::ProbeEntity;
};

class EntityRegistryTest : public ::testing::Test {
protected:
    EntityRegistryTest() { registerTestBlocks(1); }

    TestWorld world;
};
} // namespace

TEST_F(EntityRegistryTest, SerialMessagesReachTheOtherCopyAsEncodedBytes)
{
    auto probe = std::make_shared<ProbeEntity>(world, "main:testProbe", world.allocEntityId());
    world.addEntity(probe);
    // The number takes 4 bytes, lowest first, then come the 18 characters and a closing zero: 4 +
    // 18 + 1 = 23.
    probe->sendSerialMessage(uint32_t(4), std::string("main:MapController"));
    // The message type takes a single byte and each coordinate 4, lowest first, which makes 1 + 12
    // = 13 bytes; -1 is four times 0xFF.
    probe->sendSerialMessage(MiningRigEntity::MessageType::DrillMoved, glm::ivec3(1, -1, 2));
    ASSERT_EQ(probe->messages.size(), 2u);
    std::vector<uint8_t> expected { 4, 0, 0, 0 };
    for (const char c : std::string("main:MapController"))
        expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(0);
    EXPECT_EQ(probe->messages[0].size(), 23u);
    EXPECT_EQ(probe->messages[0], expected);
    EXPECT_EQ(probe->messages[1], (std::vector<uint8_t> { 1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0 }));
}

// The state pointer decides, not the size: with a null pointer deserializeState is not called,
// while a valid pointer with size 0 still leads to a call.
TEST_F(EntityRegistryTest, CreatesByNameAndHandsOverStateOnlyWhenGiven)
{
    EntityRegistry registry;
    registry.registerEntity<ProbeEntity>("main:testProbe");
    EXPECT_EQ(registry.createEntity(world, "main:unknown", world.allocEntityId(), nullptr, 0), nullptr);

    const uint64_t freshId = world.allocEntityId();
    const auto fresh
        = std::dynamic_pointer_cast<ProbeEntity>(registry.createEntity(world, "main:testProbe", freshId, nullptr, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getTypeName(), "main:testProbe");
    EXPECT_EQ(fresh->getId(), freshId);
    EXPECT_TRUE(fresh->statesGiven.empty());

    const uint8_t state[] = { 1, 2, 3 };
    const auto empty = std::dynamic_pointer_cast<ProbeEntity>(
        registry.createEntity(world, "main:testProbe", world.allocEntityId(), state, 0));
    EXPECT_EQ(empty->statesGiven, (std::vector<size_t> { 0 }));
    const auto given = std::dynamic_pointer_cast<ProbeEntity>(
        registry.createEntity(world, "main:testProbe", world.allocEntityId(), state, 3));
    EXPECT_EQ(given->statesGiven, (std::vector<size_t> { 3 }));

    // Registering a name again replaces the earlier kind, so the same name now creates the other
    // type.
    registry.registerEntity<OtherProbe>("main:testProbe");
    EXPECT_NE(std::dynamic_pointer_cast<OtherProbe>(
                  registry.createEntity(world, "main:testProbe", world.allocEntityId(), nullptr, 0)),
        nullptr);
}

TEST_F(EntityRegistryTest, TheBuildsKindsStartInTheirDefaultState)
{
    EntityRegistry registry;
    registry.registerAllEntities();
    EXPECT_NE(std::dynamic_pointer_cast<Player>(
                  registry.createEntity(world, "main:player", world.allocEntityId(), nullptr, 0)),
        nullptr);
    const auto item = std::dynamic_pointer_cast<ItemEntity>(
        registry.createEntity(world, "main:itemEntity", world.allocEntityId(), nullptr, 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->position, glm::dvec3(0.0, 0.0, 5.5));
    EXPECT_TRUE(item->stack.isEmpty());

    MiningRigEntity announced(world, world.allocEntityId(), glm::ivec3(5, 6, 7));
    announced.attached = true;
    announced.drillArea = { glm::ivec3(10, 20, 30), glm::ivec3(15, 25, 31) };
    announced.drillPosition = glm::ivec3(12, 22, 3);
    std::vector<uint8_t> state;
    announced.serializeState(state);
    // One byte for the attached flag, 24 for the two corners of the drill area and 12 for the
    // drill position.
    ASSERT_EQ(state.size(), 37u);
    const auto rig = std::dynamic_pointer_cast<MiningRigEntity>(
        registry.createEntity(world, "main:miningRigEntity", world.allocEntityId(), state.data(), state.size()));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->getTypeName(), "main:miningRigEntity");
    EXPECT_TRUE(rig->attached);
    EXPECT_EQ(rig->drillArea, announced.drillArea);
    EXPECT_EQ(rig->drillPosition, announced.drillPosition);

    const auto idle = std::dynamic_pointer_cast<MiningRigEntity>(
        registry.createEntity(world, "main:miningRigEntity", world.allocEntityId(), nullptr, 0));
    EXPECT_FALSE(idle->attached);
    EXPECT_EQ(idle->drillPosition, glm::ivec3(0));
    // One byte covers only the flag. The read reports 0 for the cut state, yet the flag it already
    // took stays set, so a failed read does not leave the rig untouched.
    EXPECT_EQ(idle->deserializeState(state.data(), 1), 0u);
    EXPECT_TRUE(idle->attached);
}

} // namespace quarrytide
