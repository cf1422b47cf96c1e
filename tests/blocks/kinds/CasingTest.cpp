// Casings in a real world around a multi-block machine of the tests' own: their 96 states, the
// screwdriver's cycle of port kinds and the connectors and wiring ports that follow it, the owner
// search and its plain-use fallbacks, and the port withdrawn when a casing is removed.

#include "machines/MultiBlockFixture.h"

#include "support/TestPool.h"

namespace quarrytide {

using namespace multiBlockTest;
using ConnectorType = MultiBlockComponent::CasingConnectorType;
using Connector = MultiBlockComponent::CasingConnector;

namespace {
using CasingTest = MultiBlockFixture;

Casing& casingKind(const std::string& name) { return dynamic_cast<Casing&>(*blockRegistry.getBlockByName(name)); }

uint8_t portMeta(Side side, int kind) { return static_cast<uint8_t>(side.value << 4 | kind); }
} // namespace

TEST(CasingKind, HasOneStatePerPortKindAndFaceAndEmptyStatesBetween)
{
    registerMultiBlockKinds();
    Casing& kind = casingKind("main:steelCasing");
    EXPECT_EQ(kind.getHardness(), 60.0f);
    EXPECT_EQ(kind.getIconTexture(), "casing/steel/blank");
    EXPECT_TRUE(kind.canManuallyDig());

    const std::vector<SpriteBlock::Sprite> sprites = Casing::makeSprites("lead");
    ASSERT_EQ(sprites.size(), 96u);
    struct Case {
        uint8_t meta;
        const char* name;
        const char* portTexture;
    };
    const Case cases[] = {
        { 0x00, "blank0", "casing/lead/blank" },
        { 0x34, "fluidInput3", "casing/lead/fluidInput" },
        { 0x51, "electricInput5", "casing/lead/electricInput" },
        { 0x23, "data2", "casing/lead/data" },
    };
    for (const Case& test : cases) {
        const SpriteBlock::Sprite& sprite = sprites[test.meta];
        EXPECT_EQ(sprite.name, test.name);
        for (const Side side : Side::all) {
            const bool portFace = side.value == test.meta >> 4;
            EXPECT_EQ(sprite.textures[side.value], portFace ? test.portTexture : "casing/lead/blank") << test.name;
        }
        ASSERT_EQ(sprite.boxes.size(), 1u);
        EXPECT_EQ(sprite.boxes[0].max, glm::ivec3(8, 8, 8));
    }
    for (const uint8_t meta : { 0x06, 0x1F, 0x5A }) {
        EXPECT_EQ(sprites[meta].name, "");
        EXPECT_TRUE(sprites[meta].boxes.empty());
    }
}

TEST_F(CasingTest, TheScrewdriverCyclesThePortKindsOnOneFaceAndMovesThePortToAnother)
{
    openLoaded();
    FurnaceMachine& furnace = form();
    const glm::ivec3 casing = partCell(right);
    holdScrewdriver();

    use(casing, Side::East);
    EXPECT_EQ(metaAt(casing), portMeta(Side::East, 1));
    const int cycle[] = { 2, 3, 4, 5, 0, 1 };
    for (const int kind : cycle) {
        use(casing, Side::East);
        EXPECT_EQ(metaAt(casing), portMeta(Side::East, kind));
        const std::vector<Connector>& connectors = furnace.multiBlock().getConnectors();
        if (kind == 0) {
            EXPECT_TRUE(connectors.empty());
            continue;
        }
        const std::vector<Connector> expected = { { ConnectorType(kind), 1, 0, 0, Side::East } };
        EXPECT_EQ(connectors, expected);
    }

    // Another casing's port stays first; the moved one goes to the end as an electric input.
    use(partCell(back), Side::North);
    use(casing, Side::Bottom);
    EXPECT_EQ(metaAt(casing), portMeta(Side::Bottom, 1));
    const std::vector<Connector> expected = {
        { ConnectorType::electricInput, 0, 1, 0, Side::North },
        { ConnectorType::electricInput, 1, 0, 0, Side::Bottom },
    };
    EXPECT_EQ(furnace.multiBlock().getConnectors(), expected);
    // Only the port of the used face is registered: one on the casing's Bottom face.
    const Wiring::PortList& list = listAt<ElectricWiring>(casing, 0);
    EXPECT_TRUE(findPort(list, casing + glm::ivec3(0, 0, -1), Side::Top).has_value());
    EXPECT_FALSE(findPort(list, casing + glm::ivec3(1, 0, 0), Side::West).has_value());
}

TEST_F(CasingTest, WithoutAScrewdriverTheCasingActsAsItsMachineBlock)
{
    openLoaded();
    form(2);
    holdPebble();
    use(partCell(top, 2), Side::South);
    EXPECT_EQ(localWorldTest::hooks.events.back(), "furnace 8 8 5 2");
    EXPECT_EQ(metaAt(partCell(top, 2)), 0);
}

TEST_F(CasingTest, ACasingWithoutAnOwnerIsUsedLikeAnyBlock)
{
    openLoaded();
    const glm::ivec3 lone { 4, 4, 4 };
    world->setBlockAt(lone, "main:leadCasing", 0, true);
    // The structure stands but no machine block formed it.
    for (size_t part = 0; part < 4; ++part)
        world->setBlockAt(partCell(part), furnaceKind().getStructure().getParts()[part].blockName, 0, true);
    for (const glm::ivec3 pos : { lone, partCell(right) }) {
        holdPebble();
        use(pos, Side::Top);
        EXPECT_EQ(localWorldTest::hooks.events.back(), formatString("use $+ 5", localWorldTest::describe(pos)));
        holdScrewdriver();
        use(pos, Side::Top);
        EXPECT_EQ(metaAt(pos), 0);
    }
}

TEST_F(CasingTest, AnUnreadyChunkFirstInTheSearchMakesTheUseAPlainOne)
{
    // Only the chunk at the origin is loaded. The search starts 7 below and 7 to the South-West,
    // in a chunk that the gate keeps loading.
    WiringNetworkFixture::openLoaded();
    const glm::ivec3 corner { 2, 8, 5 };
    FurnaceMachine& furnace = form(0, {}, corner);
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    holdPebble();
    use(partCell(right, 0, corner), Side::East);
    EXPECT_EQ(localWorldTest::hooks.events.back(), "use 3 8 5 1");
    holdScrewdriver();
    use(partCell(right, 0, corner), Side::East);
    EXPECT_EQ(metaAt(partCell(right, 0, corner)), 0);
    EXPECT_TRUE(furnace.multiBlock().getConnectors().empty());
}

TEST_F(CasingTest, RemovingACasingWithdrawsItsPort)
{
    openLoaded();
    form();
    const glm::ivec3 casing = partCell(right);
    holdScrewdriver();
    use(casing, Side::East);
    const glm::ivec3 front = casing + glm::ivec3(1, 0, 0);
    ASSERT_TRUE(findPort(listAt<ElectricWiring>(casing, 0), front, Side::West).has_value());

    world->setBlockAt(origin, "main:air", 0, true);
    ASSERT_TRUE(world->canBreak(casing));
    world->breakBlock(casing, true);
    EXPECT_FALSE(findPort(listAt<ElectricWiring>(casing, 0), front, Side::West).has_value());

    // A later machine at the old machine's position, with no wire faces of its own, is not
    // reached through the old port by a consumer on the wire that ran to it.
    wiringTest::ElectricMachine& later = placeElectric(origin);
    later.wireSides = 0;
    later.drainSides = 0x3F;
    later.electric().addEnergy(100);
    machineTest::PullingMachine& consumer = placePulling(front + glm::ivec3(3, 0, 0));
    consumer.pullSide = Side::West;
    consumer.cap = 50;
    layCable(line(front, { 1, 0, 0 }, 3));
    world->update();
    world->update();
    EXPECT_EQ(consumer.electric().getEnergy(), 0);
    EXPECT_EQ(later.electric().getEnergy(), 100);
}

} // namespace quarrytide
