// Which neighbours the wire, the fluid pipe and the data cable join, on a real world: other
// cables, casing ports facing them, machines by their answers for the facing side, neighbours
// whose chunk is not ready, and the joins that follow a turned machine or a re-ported casing.

#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

#include "support/TestPool.h"

namespace quarrytide {

using namespace multiBlockTest;

namespace {
// Checks which neighbours a cable joins, first by asking the kind directly about one side and then
// by reading the joins stored in the meta of placed wires. The direct question needs just the
// neighbour in the world. The stored joins change when the wire is told of a change beside it, so
// those tests depend on the order of placing, altering and notifying. The names are the tests' own
// kinds, two of each sort, so that joining the same kind and joining another can be told apart.
const std::string copperWire = "main:testCopperWire";
const std::string goldWire = "main:testGoldWire";
const std::string pipe = "main:testPipe";
const std::string oilPipe = "main:testOilPipe";
const std::string dataCable = "main:testDataCable";
const std::string otherCable = "main:testOtherCable";

void registerPipelineKinds()
{
    static const bool registered = [] {
        registerMultiBlockKinds();
        kindsOnce::registerBlockOnce<Wire>(copperWire, "Copper wire", "copperWire", 3);
        kindsOnce::registerBlockOnce<Wire>(goldWire, "Gold wire", "goldWire", 3);
        kindsOnce::registerBlockOnce<FluidPipe>(pipe, "Fluid pipe", "fluidPipe", 2);
        kindsOnce::registerBlockOnce<FluidPipe>(oilPipe, "Oil pipe", "fluidPipe", 2);
        kindsOnce::registerBlockOnce<DataCable>(dataCable, "Data cable", "dataCable/$+", 3);
        kindsOnce::registerBlockOnce<DataCable>(otherCable, "Other cable", "dataCable/$+", 3);
        return true;
    }();
    (void)registered;
}

class PipelineKinds : public MultiBlockFixture {
protected:
    PipelineKinds() { registerPipelineKinds(); }

    PipelineBlock& kind(const std::string& name)
    {
        return dynamic_cast<PipelineBlock&>(*blockRegistry.getBlockByName(name));
    }
    // The low six bits of a cable's meta hold one join per side, at the bit numbered by the side's
    // value. The mask drops the bits above them.
    int maskAt(glm::ivec3 pos) { return metaAt(pos) & 0x3F; }
};

constexpr glm::ivec3 cablePos { 4, 4, 4 };
constexpr glm::ivec3 eastOfCable { 5, 4, 4 };
// A port kind on the neighbour's West face, which touches the cable, or on its East face.
constexpr uint8_t facing(int kind) { return static_cast<uint8_t>(Side::West.value << 4 | kind); }
// A port casing's meta packs the side into the high four bits and the port kind into the low four,
// so kind must stay below 16. A side value of 2 with kind 3 would give 0x23.
constexpr uint8_t away(int kind) { return static_cast<uint8_t>(Side::East.value << 4 | kind); }
} // namespace

// Each row puts one neighbour east of the cable's cell and asks the cable's kind whether it joins
// there. Rows come in matching pairs where a rule depends on the face: the same port or machine is
// tried towards the cable and away from it.
TEST_F(PipelineKinds, EachKindJoinsItsCablesPortsAndMachines)
{
    openLoaded();
    struct Case {
        const char* what;
        std::string cable;
        std::string neighbour;
        uint8_t meta;
        // Left empty for neighbours that are not machines. A row that fills it needs a neighbour
        // with a machine, because the loop dereferences the machine without a check.
        std::function<void(Machine&)> setUp;
        bool joins;
    };
    // The returned lambda outlives this call, so it captures the sides by value; a reference would
    // dangle by the time the loop runs it.
    const auto electricSides = [](uint8_t sides) {
        return [sides](Machine& machine) { dynamic_cast<wiringTest::ElectricMachine&>(machine).wireSides = sides; };
    };
    const auto dataSides = [](Side input, Side output) {
        return [input, output](Machine& machine) {
            auto& data = dynamic_cast<wiringTest::DataMachine&>(machine);
            data.input = input;
            data.output = output;
        };
    };
    // The neighbour touches the cable with its West face. The opposite row uses 0x3F & ~westOnly,
    // the five other sides, so a machine open everywhere else must still be refused.
    const uint8_t westOnly = 1 << Side::West.value;
    const Case cases[] = {
        { "wire, another wire kind", copperWire, goldWire, 0, {}, true },
        { "wire, the network fixture's wire", copperWire, "main:copperWire", 0, {}, true },
        { "wire, electric input facing", copperWire, "main:tinCasing", facing(1), {}, true },
        { "wire, electric output facing", copperWire, "main:leadCasing", facing(2), {}, true },
        { "wire, electric input facing away", copperWire, "main:tinCasing", away(1), {}, false },
        { "wire, data port facing", copperWire, "main:tinCasing", facing(3), {}, false },
        { "wire, stone", copperWire, "main:testStone", 0, {}, false },
        { "wire, air", copperWire, "main:air", 0, {}, false },
        { "wire, machine taking a wire there", copperWire, "main:testElectric", 0, electricSides(westOnly), true },
        { "wire, machine taking none there", copperWire, "main:testElectric", 0, electricSides(0x3F & ~westOnly),
            false },
        { "wire, fluid machine", copperWire, "main:testFluid", 0, {}, false },
        { "pipe, same name", pipe, pipe, 0, {}, true },
        { "pipe, another pipe", pipe, oilPipe, 0, {}, false },
        { "pipe, fluid input facing", pipe, "main:steelCasing", facing(4), {}, true },
        { "pipe, fluid output facing", pipe, "main:steelCasing", facing(5), {}, true },
        { "pipe, fluid output facing away", pipe, "main:steelCasing", away(5), {}, false },
        { "pipe, electric input facing", pipe, "main:steelCasing", facing(1), {}, false },
        { "pipe, fluid machine", pipe, "main:testFluid", 0, {}, true },
        { "pipe, electric machine", pipe, "main:testElectric", 0, {}, false },
        { "cable, same kind", dataCable, dataCable, 0, {}, true },
        { "cable, another cable kind", dataCable, otherCable, 0, {}, false },
        { "cable, data port facing", dataCable, "main:tinCasing", facing(3), {}, true },
        { "cable, data port facing away", dataCable, "main:tinCasing", away(3), {}, false },
        { "cable, machine input facing", dataCable, "main:testData", 0, dataSides(Side::West, Side::North), true },
        { "cable, machine output facing", dataCable, "main:testData", 0, dataSides(Side::North, Side::West), true },
        { "cable, machine facing elsewhere", dataCable, "main:testData", 0, dataSides(Side::North, Side::South),
            false },
    };
    for (const Case& test : cases) {
        // The rows share one cell, each replacing the neighbour of the row before. The cable
        // itself is never placed, so no stored joins can influence the answer.
        world->setBlockAt(eastOfCable, test.neighbour, test.meta, false);
        if (test.setUp)
            test.setUp(*world->getMachine(eastOfCable));
        EXPECT_EQ(kind(test.cable).shouldConnectOnSide(*world, cablePos, Side::East), test.joins) << test.what;
    }
}

TEST_F(PipelineKinds, ANeighbourInAnUnreadyChunkJoinsOnlyOnceItChanges)
{
    openLoaded();
    // Chunks are 16 cells wide, so x = 15 is the last cell of the loaded chunk and its East
    // neighbour belongs to the next one.
    const glm::ivec3 edge { 15, 4, 4 };
    // The world is opened before the gate is made, since the gate holds up the worker that chunk
    // loading needs. Waiting until it is entered ensures that the next chunk cannot become ready
    // before the wire is placed.
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    world->setBlockAt(edge, copperWire, 0, true);
    EXPECT_EQ(maskAt(edge), 0);
    gate.open();
    loadChunk({ 16, 0, 0 });
    // The chunk's arrival tells the wire nothing; the wire placed beyond it does.
    EXPECT_EQ(maskAt(edge), 0);
    world->setBlockAt(edge + glm::ivec3(1, 0, 0), goldWire, 0, true);
    EXPECT_EQ(maskAt(edge), 1 << Side::East.value);
}

TEST_F(PipelineKinds, AWireFollowsATurnedMachineAndAReportedCasing)
{
    openLoaded();
    // The machine turns: its meta changes with notification, and it now takes a wire on the
    // face towards the wire.
    auto& machine = place<wiringTest::ElectricMachine>(eastOfCable, "main:testElectric");
    machine.wireSides = 1 << Side::North.value;
    world->setBlockAt(cablePos, copperWire, 0, true);
    EXPECT_EQ(maskAt(cablePos), 0);
    // Changing the machine's field tells the wire nothing. The meta change on the next line
    // carries the notification that makes the wire ask again, so the two must stay in this order.
    machine.wireSides = 1 << Side::West.value;
    world->setBlockMeta(eastOfCable, 1, true);
    EXPECT_EQ(maskAt(cablePos), 1 << Side::East.value);

    form();
    const glm::ivec3 casing = partCell(right);
    // The wire stands east of the casing, so a join shows in the wire's West bit, while the
    // screwdriver is used on the casing's East face.
    const glm::ivec3 wire = casing + glm::ivec3(1, 0, 0);
    world->setBlockAt(wire, copperWire, 0, true);
    EXPECT_EQ(maskAt(wire), 0);
    holdScrewdriver();
    use(casing, Side::East);
    EXPECT_EQ(maskAt(wire), 1 << Side::West.value);
    // Electric output still joins; the data port does not.
    use(casing, Side::East);
    EXPECT_EQ(maskAt(wire), 1 << Side::West.value);
    // Each use moves the port one kind on: electric input, electric output, then data. The third
    // use therefore has to clear a join that the wire already stored, not merely fail to add one.
    use(casing, Side::East);
    EXPECT_EQ(maskAt(wire), 0);
}

} // namespace quarrytide
