// The multi-block component in a real world: its connector records and the damaged files it
// refuses, the orientation of structure offsets, the networks its ports reach, the structure it
// protects, and the chunks in front of its ports that a reopened machine waits for.

#include "machines/MultiBlockFixture.h"

#include "support/TestPool.h"

namespace quarrytide {

using namespace multiBlockTest;
using ConnectorType = MultiBlockComponent::CasingConnectorType;
using Connector = MultiBlockComponent::CasingConnector;

namespace {
using MultiBlockComponentTest = MultiBlockFixture;

// A connector list of one record as a machine file holds it.
std::vector<uint8_t> oneConnector(uint8_t type, int8_t dx, int8_t dy, int8_t dz, int32_t side)
{
    std::vector<uint8_t> bytes
        = { 1, 0, 0, 0, type, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy), static_cast<uint8_t>(dz) };
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(side) >> shift));
    return bytes;
}
} // namespace

TEST_F(MultiBlockComponentTest, ConnectorRecordsRoundTripAndAnyTypeOrSideAboveFiveFailsTheList)
{
    openLoaded();
    MultiBlockComponent& component = form().multiBlock();
    const std::vector<uint8_t> record = oneConnector(5, -1, 2, -3, 4);
    ASSERT_EQ(record.size(), 12u);
    component.deserializeState(record.data(), record.size());
    const std::vector<Connector> expected = { { ConnectorType::fluidOutput, -1, 2, -3, Side::Bottom } };
    EXPECT_EQ(component.getConnectors(), expected);
    std::vector<uint8_t> saved;
    component.serializeState(saved);
    EXPECT_EQ(saved, record);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case damaged[] = {
        { "type 6", oneConnector(6, 1, 0, 0, 1) },
        { "side 6", oneConnector(1, 1, 0, 0, 6) },
        { "side -1", oneConnector(1, 1, 0, 0, -1) },
        { "cut record", std::vector<uint8_t>(record.begin(), record.end() - 1) },
    };
    for (const Case& test : damaged) {
        // A machine fresh from its file has an empty list, which a damaged entry leaves empty.
        world->setBlockAt(origin, "main:air", 0, false);
        MultiBlockComponent& fresh = form().multiBlock();
        fresh.deserializeState(test.bytes.data(), test.bytes.size());
        EXPECT_TRUE(fresh.getConnectors().empty()) << test.what;
        EXPECT_TRUE(fresh.isReady()) << test.what;
    }

    // Casing metas whose side or kind is above 5 give no connector when the machine is placed.
    world->setBlockAt(origin, "main:air", 0, false);
    EXPECT_TRUE(form(0, { 0x71, 0x0A }).multiBlock().getConnectors().empty());
}

TEST_F(MultiBlockComponentTest, StructureOffsetsTurnWithTheMachinesOrientation)
{
    openLoaded();
    MultiBlockComponent& component = form().multiBlock();
    const glm::ivec3 expected[] = { { 1, 2, 3 }, { 2, -1, 3 }, { -1, -2, 3 }, { -2, 1, 3 } };
    for (int orientation = 0; orientation < 4; ++orientation) {
        world->setBlockMeta(origin, static_cast<uint8_t>(orientation), false);
        EXPECT_EQ(component.getCasingRelativePos({ 1, 2, 3 }), expected[orientation]) << orientation;
        // The structure's own cells follow the same turn.
        EXPECT_TRUE(component.isStructureCell(origin + component.getCasingRelativePos({ 1, 0, 0 })));
    }
}

TEST_F(MultiBlockComponentTest, OnlyTheFirstElectricInputInListOrderFeedsTheMachine)
{
    openLoaded();
    FurnaceMachine& furnace = form();
    EXPECT_EQ(furnace.multiBlock().getEnergyInput(), nullptr);
    EXPECT_EQ(furnace.multiBlock().getFluidInput(), nullptr);
    EXPECT_EQ(furnace.multiBlock().getDataLink(), nullptr);

    // Electric inputs on the right casing's East face, then on the left casing's West face.
    holdScrewdriver();
    use(partCell(right), Side::East);
    use(partCell(left), Side::West);
    ASSERT_EQ(furnace.multiBlock().getConnectors().size(), 2u);
    world->update();
    // A port without a wire reaches the wiring's empty link.
    const std::shared_ptr<ElectricLink> bare = furnace.multiBlock().getEnergyInput();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->drainEnergy(10), 0);

    wiringTest::ElectricMachine& eastGenerator = placeElectric(partCell(right) + glm::ivec3(4, 0, 0));
    wiringTest::ElectricMachine& westGenerator = placeElectric(partCell(left) - glm::ivec3(4, 0, 0));
    for (wiringTest::ElectricMachine* generator : { &eastGenerator, &westGenerator }) {
        generator->drainSides = 0x3F;
        generator->electric().addEnergy(100);
    }
    layCable(line(partCell(right) + glm::ivec3(1, 0, 0), { 1, 0, 0 }, 3));
    layCable(line(partCell(left) - glm::ivec3(1, 0, 0), { -1, 0, 0 }, 3));
    world->update();
    EXPECT_EQ(furnace.multiBlock().getEnergyInput()->drainEnergy(30), 30);
    EXPECT_EQ(eastGenerator.electric().getEnergy(), 70);
    EXPECT_EQ(westGenerator.electric().getEnergy(), 100);

    // Turning the first port on to electric output leaves the second as the machine's input.
    use(partCell(right), Side::East);
    EXPECT_EQ(furnace.multiBlock().getConnectors().back().type, ConnectorType::electricOutput);
    world->update();
    EXPECT_EQ(furnace.multiBlock().getEnergyInput()->drainEnergy(30), 30);
    EXPECT_EQ(westGenerator.electric().getEnergy(), 70);
}

TEST_F(MultiBlockComponentTest, DataThroughTheCasingsPortReachesTheMachinesInputs)
{
    openLoaded();
    FurnaceMachine& furnace = form();
    holdScrewdriver();
    // Three uses on one face: electric input, electric output, data.
    for (int i = 0; i < 3; ++i)
        use(partCell(back), Side::North);
    ASSERT_EQ(metaAt(partCell(back)), Side::North.value << 4 | 3);
    wiringTest::DataMachine& sender = placeData(partCell(back) + glm::ivec3(0, 4, 0));
    sender.output = Side::South;
    sender.channels.set(DataLink::Channel::Blue);
    layCable(line(partCell(back) + glm::ivec3(0, 1, 0), { 0, 1, 0 }, 3), "main:dataCable");
    furnace.data().addInputRule({ DataLink::Channel::Blue, true, "Heat" });
    world->update();
    world->update();
    EXPECT_TRUE(furnace.data().getLastKnownInputs().test(DataLink::Channel::Blue));
    EXPECT_EQ(furnace.verbs, std::vector<std::string> { "Heat" });
}

TEST_F(MultiBlockComponentTest, TheStructureCannotBeBrokenWhileItsMachineExists)
{
    openLoaded();
    form(1);
    // The back casing's cell at orientation 3 is no part at orientation 1.
    const glm::ivec3 outside = partCell(back, 3);
    world->setBlockAt(outside, "main:testStone", 0, false);
    EXPECT_FALSE(world->canBreak(partCell(top, 1)));
    EXPECT_FALSE(world->canBreak(partCell(back, 1)));
    EXPECT_TRUE(world->canBreak(outside));

    world->setBlockAt(origin, "main:air", 0, true);
    EXPECT_TRUE(world->canBreak(partCell(top, 1)));
    EXPECT_TRUE(world->canBreak(partCell(back, 1)));
}

TEST_F(MultiBlockComponentTest, AReopenedMachineWaitsForTheChunksInFrontOfItsPorts)
{
    openLoaded();
    // The right casing stands on the chunk's East edge; its port looks into the next chunk.
    const glm::ivec3 edge { 14, 8, 5 };
    FurnaceMachine& furnace = form(0, {}, edge);
    holdScrewdriver();
    use(partCell(right, 0, edge), Side::East);
    const std::vector<Connector> connectors = furnace.multiBlock().getConnectors();
    ASSERT_EQ(connectors.size(), 1u);
    user.reset();
    closeWorld();

    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    openWorld();
    const std::shared_ptr<Machine> reopened = world->getMachine(edge);
    ASSERT_NE(reopened, nullptr);
    MultiBlockComponent& component = reopened->getComponent<MultiBlockComponent>();
    EXPECT_EQ(component.getConnectors(), connectors);
    EXPECT_FALSE(component.isReady());
    EXPECT_FALSE(reopened->isReady());
    gate.open();
    loadChunk({ 16, 0, 0 });
    EXPECT_TRUE(waitUntil([&] { return component.isReady(); }));
}

} // namespace quarrytide
