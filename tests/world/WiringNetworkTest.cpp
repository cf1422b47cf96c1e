// Cable networks in a local world: the events' port lists, rerouting in the tick, and the links
// that machines use.

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ResultText.h"
#include "support/TestPool.h"
#include "world/LinkEndpoints.h"
#include "world/WiringNetworkFixture.h"
#include "world/WiringTestPorts.h"

namespace quarrytide {

using namespace wiringTest;

namespace {
using Reached = std::vector<std::pair<glm::ivec3, uint32_t>>;

std::vector<Side> sidesAt(const Wiring::PortList& list, glm::ivec3 pos)
{
    std::vector<Side> sides;
    for (const Wiring::Port& port : list) {
        if (port.pos == pos)
            sides.push_back(port.side);
    }
    return sides;
}
} // namespace

TEST_F(WiringNetworkFixture, CablesAddBoundaryPortsAtEveryLevelTheirFacesLeave)
{
    openLoaded({ { 0, 0, 0 }, { 240, 0, 0 } });
    const glm::ivec3 inner { 15, 15, 7 };
    layCable({ inner });
    EXPECT_EQ(sidesAt(listAt(inner, 0), inner), (std::vector<Side> { Side::East, Side::North }));
    EXPECT_TRUE(listAt(inner, 1).empty());
    // Every node up to the root is queued, the root included.
    for (int level = 0; level <= 7; ++level)
        EXPECT_TRUE(nodeAt(inner, level)->queuedForUpdate) << level;
    EXPECT_TRUE(listAt(inner, 7).empty());

    // Reporting the same cable again adds its ports again.
    wiringAt(inner, 0).onWireBlockPlaced(*world, nodeAt(inner, 0), inner);
    EXPECT_EQ(listAt(inner, 0).size(), 4u);

    // On the face of the level-1 cube too.
    const glm::ivec3 edge { 255, 15, 7 };
    layCable({ edge });
    EXPECT_EQ(sidesAt(listAt(edge, 0), edge), (std::vector<Side> { Side::East, Side::North }));
    EXPECT_EQ(sidesAt(listAt(edge, 1), edge), (std::vector<Side> { Side::East }));
    EXPECT_TRUE(listAt(edge, 2).empty());

    // Removing takes every outward port at the position, at every level.
    world->setBlockAt(inner, 0, 0, true);
    world->setBlockAt(edge, 0, 0, true);
    EXPECT_TRUE(listAt(inner, 0).empty());
    EXPECT_TRUE(listAt(edge, 0).empty());
    EXPECT_TRUE(listAt(edge, 1).empty());
}

TEST_F(WiringNetworkFixture, MachineSidesArePortsWhereverTheBlockInFrontLies)
{
    openLoaded({ { 0, 0, 0 }, { 16, 0, 0 } });
    ElectricMachine& machine = placeElectric({ 15, 8, 8 });
    machine.wireSides = 1 << Side::East.value;
    world->update();

    // The block in front lies in the next chunk: the machine's own chunk does not list it.
    const glm::ivec3 front { 16, 8, 8 };
    EXPECT_TRUE(listAt(front, 0).empty());
    EXPECT_TRUE(listAt({ 15, 8, 8 }, 0).empty());
    for (int level = 1; level <= 7; ++level) {
        const auto port = findPort(listAt(front, level), front, Side::West);
        ASSERT_TRUE(port) << level;
        EXPECT_EQ(port->machinePos, glm::ivec3(15, 8, 8));
        EXPECT_TRUE(port->connections.empty());
    }
    EXPECT_EQ(machine.electric().getConnectedSides(), 1 << Side::East.value);

    // A side that stops counting goes at every level; a side that never counted changes nothing.
    machine.wireSides = 0;
    world->update();
    for (int level = 1; level <= 7; ++level)
        EXPECT_TRUE(listAt(front, level).empty()) << level;
    Wiring& chunkWiring = wiringAt({ 15, 8, 8 }, 0);
    chunkWiring.onMachineSideRemoved(*world, nodeAt({ 15, 8, 8 }, 0), { 15, 8, 8 }, Side::Top);
    for (int level = 0; level <= 7; ++level)
        EXPECT_FALSE(nodeAt({ 15, 8, 8 }, level)->queuedForUpdate) << level;

    // A removed machine withdraws every side it reported.
    machine.wireSides = 0x3F;
    world->update();
    EXPECT_EQ(listAt({ 15, 8, 8 }, 7).size(), 6u);
    world->setBlockAt({ 15, 8, 8 }, 0, 0, true);
    EXPECT_TRUE(listAt({ 15, 8, 8 }, 7).empty());
}

TEST_F(WiringNetworkFixture, RerouteJoinsMachinesAcrossChunksAndEnergyFlows)
{
    openLoaded({ { 0, 0, 0 }, { 16, 0, 0 } });
    ElectricMachine& consumer = placeElectric({ 12, 8, 8 });
    ElectricMachine& generator = placeElectric({ 19, 8, 8 });
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(100);
    // Three blocks in each chunk.
    layCable(line({ 13, 8, 8 }, { 1, 0, 0 }, 6));
    world->update();

    const glm::ivec3 consumerFront { 13, 8, 8 };
    const glm::ivec3 generatorFront { 18, 8, 8 };
    EXPECT_EQ(reach(listAt(consumerFront, 0), consumerFront, Side::West), (Reached { { { 15, 8, 8 }, 3 } }));
    EXPECT_EQ(reach(listAt(consumerFront, 1), consumerFront, Side::West), (Reached { { generatorFront, 6 } }));
    EXPECT_EQ(reach(listAt(consumerFront, 7), consumerFront, Side::West), (Reached { { generatorFront, 6 } }));
    EXPECT_EQ(reach(listAt(consumerFront, 7), generatorFront, Side::East), (Reached { { consumerFront, 6 } }));
    // Sides facing air reach nothing.
    EXPECT_TRUE(reach(listAt(consumerFront, 7), { 11, 8, 8 }, Side::East).empty());

    const std::shared_ptr<ElectricLink> link = ElectricLink::get(consumer, Side::East);
    ASSERT_EQ(link->endpoints().size(), 1u);
    EXPECT_EQ(link->endpoints()[0].machine.lock().get(), &generator);
    EXPECT_EQ(link->endpoints()[0].side, Side::West);
    consumer.electric().rechargeFrom(Side::East, 70);
    EXPECT_EQ(consumer.electric().getEnergy(), 70);
    EXPECT_EQ(generator.electric().getEnergy(), 30);

    // Cutting the cable in the middle separates them within the tick.
    world->setBlockAt({ 16, 8, 8 }, 0, 0, true);
    world->update();
    EXPECT_TRUE(reach(listAt(consumerFront, 7), consumerFront, Side::West).empty());
    EXPECT_TRUE(ElectricLink::get(consumer, Side::East)->endpoints().empty());
}

TEST_F(WiringNetworkFixture, LinksAreRebuiltOnlyWhenTheRootsConnectionsChange)
{
    openLoaded();
    placeElectric({ 2, 2, 2 });
    placeElectric({ 6, 2, 2 });
    layCable(line({ 3, 2, 2 }, { 1, 0, 0 }, 3));
    world->update();
    ElectricMachine& first = dynamic_cast<ElectricMachine&>(*world->getMachine({ 2, 2, 2 }));
    const std::shared_ptr<ElectricLink> before = ElectricLink::get(first, Side::East);
    ASSERT_EQ(before->endpoints().size(), 1u);

    // A machine whose sides face air adds root ports but no root connection.
    ElectricMachine& lone = placeElectric({ 10, 10, 10 });
    world->update();
    EXPECT_EQ(ElectricLink::get(first, Side::East), before);
    EXPECT_EQ(ElectricLink::get(lone, Side::West), ElectricLink::dummyLink);

    // Joining it to the network changes the root's connections: every link is built anew.
    layCable({ { 7, 2, 2 }, { 8, 2, 2 }, { 9, 2, 2 }, { 9, 3, 2 }, { 9, 4, 2 }, { 9, 5, 2 }, { 9, 6, 2 }, { 9, 7, 2 },
        { 9, 8, 2 }, { 9, 9, 2 }, { 9, 10, 2 }, { 9, 10, 3 }, { 9, 10, 4 }, { 9, 10, 5 }, { 9, 10, 6 }, { 9, 10, 7 },
        { 9, 10, 8 }, { 9, 10, 9 }, { 9, 10, 10 } });
    world->update();
    EXPECT_NE(ElectricLink::get(first, Side::East), before);
    const std::shared_ptr<ElectricLink> joined = ElectricLink::get(lone, Side::West);
    ASSERT_EQ(joined->endpoints().size(), 1u);
    EXPECT_EQ(joined->endpoints()[0].machine.lock()->pos, glm::ivec3(6, 2, 2));
    // A caller's link keeps describing the old network.
    EXPECT_EQ(before->endpoints().size(), 1u);
}

TEST_F(WiringNetworkFixture, AMachineFacingAMachineLinksToItWithoutACable)
{
    openLoaded();
    ElectricMachine& left = placeElectric({ 4, 4, 4 });
    ElectricMachine& right = placeElectric({ 5, 4, 4 });
    placeFluid({ 4, 5, 4 });
    world->update();
    const std::shared_ptr<ElectricLink> link = ElectricLink::get(left, Side::East);
    ASSERT_EQ(link->endpoints().size(), 1u);
    EXPECT_EQ(link->endpoints()[0].machine.lock().get(), &right);
    EXPECT_EQ(link->endpoints()[0].side, Side::West);
    // A machine without the electric interface is no endpoint.
    EXPECT_TRUE(ElectricLink::get(left, Side::North)->endpoints().empty());
    EXPECT_NE(ElectricLink::get(left, Side::North), ElectricLink::dummyLink);
}

TEST_F(WiringNetworkFixture, DrainingTakesFromTheNearestFirstAndStopsWhenSatisfied)
{
    openLoaded();
    ElectricLink link;
    std::vector<ElectricMachine*> machines;
    const int held[] = { 30, 50, 40, 10 };
    for (int i = 0; i < 4; ++i) {
        ElectricMachine& machine = placeElectric({ 2 * i, 0, 0 });
        machine.drainSides = 0x3F;
        machine.electric().addEnergy(held[i]);
        link.addEndpoint({ world->getMachine(machine.pos), Side::Top, &machine.electric() });
        machines.push_back(&machine);
    }
    EXPECT_EQ(link.drainEnergy(0), 0);
    EXPECT_EQ(machines[0]->electric().getEnergy(), 30);
    EXPECT_EQ(link.drainEnergy(100), 100);
    const int left[] = { 0, 0, 20, 10 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(machines[i]->electric().getEnergy(), left[i]) << i;

    // A machine that refuses draining on its face gives nothing; a removed one is skipped.
    machines[2]->drainSides = 0;
    world->setBlockAt({ 0, 0, 0 }, 0, 0, true);
    EXPECT_EQ(link.drainEnergy(50), 10);
    EXPECT_EQ(ElectricLink::dummyLink->drainEnergy(5), 0);
}

TEST_F(WiringNetworkFixture, APumpFacingWaterTakesItDirectly)
{
    openLoaded();
    FluidMachine& pump = placeFluid({ 3, 3, 3 });
    world->setBlockAt({ 4, 3, 3 }, "main:water", 3, false);
    world->setBlockAt({ 3, 4, 3 }, "main:water", 14, false);
    world->update();

    const std::shared_ptr<FluidLink> east = FluidLink::get(pump, Side::East);
    EXPECT_TRUE(east->endpoints().empty());
    EXPECT_EQ(east->getDefaultFluid(), std::optional<std::string>("main:water"));
    // The cell gives only its own fluid.
    EXPECT_EQ(east->pullFluid("main:oil", 10), 0);
    EXPECT_EQ(world->getBlockMeta({ 4, 3, 3 }), 3);
    EXPECT_EQ(east->pullFluid("main:water", 10), 4);
    EXPECT_EQ(world->getBlockAt({ 4, 3, 3 }), blockRegistry.getAirBlock());
    EXPECT_EQ(east->pullFluid("main:water", 0), 0);

    const std::shared_ptr<FluidLink> north = FluidLink::get(pump, Side::North);
    EXPECT_EQ(north->pullFluid("main:water", 10), 10);
    EXPECT_EQ(world->getBlockMeta({ 3, 4, 3 }), 4);
    EXPECT_EQ(north->pushFluid("main:water", 10), 0);
    EXPECT_EQ(world->getBlockMeta({ 3, 4, 3 }), 4);

    EXPECT_EQ(FluidLink::dummyLink->getDefaultFluid(), std::nullopt);
    EXPECT_EQ(FluidLink::dummyLink->pullFluid("main:water", 5), 0);
}

TEST_F(WiringNetworkFixture, FluidsMoveBetweenMachinesInLinkOrder)
{
    openLoaded();
    FluidMachine& source = placeFluid({ 2, 8, 8 });
    FluidMachine& near = placeFluid({ 6, 8, 8 });
    FluidMachine& far = placeFluid({ 4, 8, 12 });
    // A pipe from the source to near, with a branch up to far.
    layCable(line({ 3, 8, 8 }, { 1, 0, 0 }, 3), "main:fluidPipe");
    layCable(line({ 4, 8, 9 }, { 0, 0, 1 }, 3), "main:fluidPipe");
    world->setBlockMeta({ 4, 8, 8 }, static_cast<uint8_t>((1 << 0) | (1 << 1) | (1 << 5)), false);
    world->setBlockMeta({ 4, 8, 9 }, static_cast<uint8_t>((1 << 4) | (1 << 5)), false);
    world->update();

    const std::shared_ptr<FluidLink> link = FluidLink::get(source, Side::East);
    ASSERT_EQ(link->endpoints().size(), 2u);
    EXPECT_EQ(link->endpoints()[0].machine.lock().get(), &near);
    EXPECT_EQ(link->endpoints()[1].machine.lock().get(), &far);

    near.acceptLimit = 3;
    EXPECT_EQ(link->pushFluid("main:oil", 10), 10);
    EXPECT_EQ(near.fluid().getFluidAmount("main:oil"), 3);
    EXPECT_EQ(far.fluid().getFluidAmount("main:oil"), 7);

    // Only the second endpoint names a default on its face.
    far.fluid().setDefaultFluidOnSide(Side::Bottom, "main:oil");
    EXPECT_EQ(link->getDefaultFluid(), std::optional<std::string>("main:oil"));

    EXPECT_EQ(link->pullFluid("main:oil", 8), 8);
    EXPECT_EQ(near.fluid().getFluidAmount("main:oil"), 0);
    EXPECT_EQ(far.fluid().getFluidAmount("main:oil"), 2);
    EXPECT_FALSE(near.fluid().getFluids().contains("main:oil"));
}

TEST_F(WiringNetworkFixture, DataChannelsCombineFromOutputFaces)
{
    openLoaded();
    DataMachine& sender = placeData({ 2, 2, 2 });
    DataMachine& receiver = placeData({ 6, 2, 2 });
    DataMachine& looped = placeData({ 4, 2, 4 });
    sender.channels.set(DataLink::Channel::Blue);
    receiver.input = Side::West;
    receiver.output = Side::Top;
    receiver.channels.set(DataLink::Channel::Red);
    // A machine whose output face is not on the network adds nothing unless it inputs and
    // outputs on one face.
    looped.input = Side::Bottom;
    looped.output = Side::Top;
    looped.channels.set(DataLink::Channel::Green);
    layCable({ { 3, 2, 2 }, { 4, 2, 2 }, { 5, 2, 2 } }, "main:dataCable");
    layCable({ { 4, 2, 3 } }, "main:dataCable");
    world->setBlockMeta({ 4, 2, 2 }, static_cast<uint8_t>((1 << 0) | (1 << 1) | (1 << 5)), false);
    world->setBlockMeta({ 4, 2, 3 }, static_cast<uint8_t>((1 << 4) | (1 << 5)), false);
    world->update();
    world->update();

    EXPECT_EQ(receiver.data().getLastKnownInputs(), DataLink::ChannelSet(1 << 2));
    looped.output = Side::Bottom;
    world->update();
    world->update();
    EXPECT_EQ(receiver.data().getLastKnownInputs(), DataLink::ChannelSet((1 << 2) | (1 << 1)));

    DataLink::ChannelSet states(1 << 3);
    DataLink::get(receiver, Side::West)->combineStates(states);
    EXPECT_EQ(states, DataLink::ChannelSet((1 << 3) | (1 << 2) | (1 << 1)));
    DataLink::dummyLink->combineStates(states);
    EXPECT_EQ(states.getBits(), (1 << 3) | (1 << 2) | (1 << 1));
}

TEST_F(WiringNetworkFixture, AnUnknownPairGetsTheSharedEmptyLink)
{
    openLoaded();
    ElectricWiring& root = wiringAt({ 0, 0, 0 }, 7);
    EXPECT_EQ(root.getLink(*world, { 1, 2, 3 }, Side::Top), ElectricLink::dummyLink);
    EXPECT_EQ(root.getLink(*world, { 1, 2, 3 }, Side::Top), ElectricLink::dummyLink);
    EXPECT_TRUE(root.linksValid);
    EXPECT_EQ(wiringAt<DataWiring>({ 0, 0, 0 }, 7).getLink(*world, { 0, 0, 0 }, Side::West), DataLink::dummyLink);
}

TEST_F(WiringNetworkFixture, NetworksSurviveClosingAndOpeningTheWorld)
{
    openLoaded({ { 0, 0, 0 }, { 16, 0, 0 } });
    placeElectric({ 12, 8, 8 });
    ElectricMachine& generator = placeElectric({ 19, 8, 8 });
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(100);
    layCable(line({ 13, 8, 8 }, { 1, 0, 0 }, 6));
    world->update();
    const Wiring::PortList rootPorts = listAt({ 0, 0, 0 }, 7);
    ASSERT_EQ(rootPorts.size(), 12u);

    closeWorld();
    openWorld();
    loadChunk({ 0, 0, 0 });
    loadChunk({ 16, 0, 0 });
    EXPECT_EQ(listAt({ 0, 0, 0 }, 7).size(), 12u);
    EXPECT_EQ(reach(listAt({ 13, 8, 8 }, 7), { 13, 8, 8 }, Side::West), (Reached { { { 18, 8, 8 }, 6 } }));
    // The level-1 list was saved with the level-2 node; chunks' lists with their level-1 node.
    EXPECT_EQ(reach(listAt({ 13, 8, 8 }, 0), { 13, 8, 8 }, Side::West), (Reached { { { 15, 8, 8 }, 3 } }));
    // The first look-up builds the links of the loaded network.
    const std::shared_ptr<Machine> consumer = world->getMachine({ 12, 8, 8 });
    ASSERT_TRUE(consumer);
    EXPECT_EQ(ElectricLink::get(*consumer, Side::East)->endpoints().size(), 1u);
}

TEST_F(WiringNetworkFixture, RootConnectionsPastTheListAreSkippedAndRerouted)
{
    createWorld();
    ElectricWiring saved(nullptr, 0);
    saved.childPorts[0];
    Wiring::Port near;
    near.pos = { 5, 5, 5 };
    near.side = Side::West;
    near.machinePos = { 4, 5, 5 };
    near.connections = { { 1, 3 }, { 7, 2 }, { 0xFFFFFFFFFFFFFFFFull, 1 } };
    Wiring::Port far;
    far.pos = { 9, 5, 5 };
    far.side = Side::East;
    far.machinePos = { 10, 5, 5 };
    far.connections = { { 0, 3 } };
    saved.ports = { near, far };
    AtomicDataStore::FileMap files;
    saved.serializeState(files["wgrid/lvl7/x0/y0/z0/comp_main.electricWiring.dat"]);
    localWorldTest::writeStoredFiles(worldPath(), files);

    openWorld();
    loadChunk({ 0, 0, 0 });
    placeElectric({ 10, 5, 5 });
    ElectricWiring& root = wiringAt({ 0, 0, 0 }, 7);
    ASSERT_EQ(root.ports.size(), 2u);
    const std::shared_ptr<ElectricLink> link = root.getLink(*world, { 5, 5, 5 }, Side::West);
    ASSERT_EQ(link->endpoints().size(), 1u);
    EXPECT_EQ(link->endpoints()[0].machine.lock()->pos, glm::ivec3(10, 5, 5));
    EXPECT_TRUE(nodeAt({ 0, 0, 0 }, 7)->queuedForUpdate);

    // The reroute computes the connections anew: no cable joins the two ports.
    world->update();
    EXPECT_TRUE(root.ports[0].connections.empty());
    EXPECT_TRUE(root.getLink(*world, { 5, 5, 5 }, Side::West)->endpoints().empty());
}

TEST_F(WiringNetworkFixture, ChildConnectionsPastTheirListAreDroppedAndTheChildRerouted)
{
    createWorld();
    Wiring::Port port;
    port.pos = { 1, 1, 1 };
    port.side = Side::West;
    ElectricWiring levelTwo(nullptr, 0);
    levelTwo.childPorts[0] = { port };
    port.connections = { { 5, 1 }, { 0, 0 } };
    ElectricWiring levelOne(nullptr, 0);
    levelOne.childPorts[0] = { port };
    AtomicDataStore::FileMap files;
    levelTwo.serializeState(files["wgrid/lvl2/x0/y0/z0/comp_main.electricWiring.dat"]);
    levelOne.serializeState(files["wgrid/lvl1/x0/y0/z0/comp_main.electricWiring.dat"]);
    localWorldTest::writeStoredFiles(worldPath(), files);

    openWorld();
    loadChunk({ 0, 0, 0 });
    const std::shared_ptr<WorldGridNode> node = nodeAt({ 0, 0, 0 }, 1);
    ElectricWiring& wiring = wiringAt({ 0, 0, 0 }, 1);
    ASSERT_EQ(wiring.childPorts.at(0).at(0).connections.size(), 2u);
    wiring.requestReroute(*world, node);
    world->update();
    // The connection to itself (a loop back into the chunk) is walked; the one past the list is gone.
    EXPECT_EQ(wiring.childPorts.at(0).at(0).connections, (std::vector<Wiring::Connection> { { 0, 0 } }));
    EXPECT_EQ(listAt({ 0, 0, 0 }, 1).at(0).connections, (std::vector<Wiring::Connection> { { 0, 0 } }));
    EXPECT_TRUE(nodeAt({ 0, 0, 0 }, 0)->queuedForUpdate);
    // The chunk's reroute finds nothing to walk: the block at the port is air.
    world->update();
    EXPECT_TRUE(wiring.childPorts.at(0).at(0).connections.empty());
}

TEST_F(WiringNetworkFixture, ACasingFaceAnswersForItsMachineAndOnlyCablesOfTheKindAreWalked)
{
    openLoaded();
    ElectricMachine& near = placeElectric({ 2, 8, 8 });
    ElectricMachine& owner = placeElectric({ 10, 10, 10 });
    layCable(line({ 3, 8, 8 }, { 1, 0, 0 }, 3));
    world->setBlockAt({ 6, 8, 8 }, "main:testStone", 0, false);
    Wiring& chunkWiring = wiringAt({ 6, 8, 8 }, 0);
    const std::shared_ptr<WorldGridNode> chunkNode = nodeAt({ 6, 8, 8 }, 0);
    // The casing reports its connector twice; each report is a port of its own.
    chunkWiring.onMachineSidePlaced(*world, chunkNode, { 6, 8, 8 }, Side::West, owner.pos);
    chunkWiring.onMachineSidePlaced(*world, chunkNode, { 6, 8, 8 }, Side::West, owner.pos);
    // An electric machine facing a fluid pipe that joins the wire reaches nothing: its walk does
    // not start on a block of another kind.
    ElectricMachine& piped = placeElectric({ 4, 8, 12 });
    layCable(line({ 4, 8, 11 }, { 0, 0, -1 }, 3), "main:fluidPipe");
    world->setBlockMeta({ 4, 8, 9 }, static_cast<uint8_t>((1 << Side::Bottom.value) | (1 << Side::Top.value)), false);
    world->update();

    const std::shared_ptr<ElectricLink> link = ElectricLink::get(near, Side::East);
    ASSERT_EQ(link->endpoints().size(), 1u);
    EXPECT_EQ(link->endpoints()[0].machine.lock().get(), &owner);
    EXPECT_EQ(link->endpoints()[0].side, Side::West);
    EXPECT_EQ(findPort(listAt({ 5, 8, 8 }, 7), { 5, 8, 8 }, Side::East)->machinePos, owner.pos);
    EXPECT_TRUE(ElectricLink::get(piped, Side::Bottom)->endpoints().empty());

    // One removal takes one of the two reports.
    chunkWiring.onMachineSideRemoved(*world, chunkNode, { 6, 8, 8 }, Side::West);
    EXPECT_EQ(sidesAt(listAt({ 5, 8, 8 }, 0), { 5, 8, 8 }), std::vector<Side> { Side::East });
}

TEST_F(WiringNetworkFixture, AChunkRerouteIsNeverSavedAndABranchRerouteOnlyWhenItsFileChanged)
{
    openLoaded();
    const std::shared_ptr<WorldGridNode> chunkNode = nodeAt({ 0, 0, 0 }, 0);
    const std::shared_ptr<WorldGridNode> levelOne = nodeAt({ 0, 0, 0 }, 1);
    Wiring& chunkWiring = wiringAt({ 0, 0, 0 }, 0);
    Wiring& levelOneWiring = wiringAt({ 0, 0, 0 }, 1);
    EXPECT_FALSE(chunkWiring.update(*world, chunkNode));
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    chunkWiring.requestReroute(*world, chunkNode);
    levelOneWiring.requestReroute(*world, levelOne);
    EXPECT_FALSE(chunkWiring.update(*world, chunkNode));
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    EXPECT_FALSE(levelOneWiring.rerouteRequested);

    // A cable on the chunk's face adds a boundary port to the chunk's list, which the level-1
    // file holds: the reroute plans no file, the next commit encodes it from what it holds then.
    const std::string file = levelOneWiring.filePath;
    const auto planned = [&] {
        std::vector<uint8_t> bytes;
        std::string error;
        return foundOrError(world->getPlanner().read(file, world->getStore(), bytes), error) ? bytes
                                                                                             : std::vector<uint8_t> {};
    };
    world->setBlockAt({ 15, 8, 8 }, "main:copperWire", 0, true);
    EXPECT_FALSE(chunkWiring.update(*world, chunkNode));
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    world->setBlockAt({ 15, 9, 8 }, "main:copperWire", 0, true);
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    EXPECT_TRUE(planned().empty());
    world->saveComponents();
    std::vector<uint8_t> expected;
    levelOneWiring.serializeState(expected);
    // One entry holding the two cables' ports.
    EXPECT_EQ(expected.size(), 4u + 2u + 4u + 2u * 32u + 4u);
    EXPECT_EQ(planned(), expected);

    // A reroute that changes nothing queues nothing; the next change is queued again.
    world->getPlanner().unpack();
    levelOneWiring.requestReroute(*world, levelOne);
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    world->saveComponents();
    EXPECT_TRUE(planned().empty());
    world->setBlockAt({ 15, 10, 8 }, "main:copperWire", 0, true);
    EXPECT_FALSE(levelOneWiring.update(*world, levelOne));
    world->saveComponents();
    EXPECT_FALSE(planned().empty());
}

TEST_F(WiringNetworkFixture, AChildStillLoadingIsNotTouchedWhenItsStaleConnectionsAreDropped)
{
    openLoaded();
    const std::shared_ptr<WorldGridNode> levelTwo = nodeAt({ 0, 0, 0 }, 2);
    {
        // The pool's only worker is held, so the new level-1 node over x = 256 stays loading.
        WorkerGate gate;
        ASSERT_TRUE(gate.waitUntilEntered());
        handles.push_back(world->requestChunk({ 256, 0, 0 }, nullptr, 0.0f));
        const std::shared_ptr<WorldGridNode> child = levelTwo->getChild(levelTwo->getChildIndex({ 256, 0, 0 }));
        ASSERT_TRUE(child && child->isLoading());
        // As a worker half-way through: the components exist, the node is not marked loaded.
        child->loadComponents(world->getStore());
        Wiring::Port stale;
        stale.pos = { 256, 8, 8 };
        stale.side = Side::West;
        stale.connections = { { 3, 1 } };
        ElectricWiring& levelTwoWiring = wiringAt({ 0, 0, 0 }, 2);
        levelTwoWiring.childPorts[static_cast<uint16_t>(child->getParentIndex())] = { stale };
        // The level-2 node's own list holds the same pair, so its walk follows the stale connection.
        listAt({ 0, 0, 0 }, 2) = { makeTestPort(stale.pos, stale.side) };
        levelTwoWiring.requestReroute(*world, levelTwo);
        world->updateNodes();

        EXPECT_TRUE(levelTwoWiring.childPorts[static_cast<uint16_t>(child->getParentIndex())][0].connections.empty());
        EXPECT_FALSE(child->queuedForUpdate);
        EXPECT_FALSE(Wiring::getKindOf<ElectricWiring>(*child)->rerouteRequested);
    }
}

TEST_F(WiringNetworkFixture, ANetworkRebuiltAfterReopeningEqualsTheOneBefore)
{
    // Two chunks in one level-1 node and two more across the face of the next one.
    const std::vector<glm::ivec3> chunks = { { 0, 0, 0 }, { 16, 0, 0 }, { 240, 0, 0 }, { 256, 0, 0 } };
    openLoaded(chunks);
    const std::vector<glm::ivec3> cable = line({ 1, 8, 8 }, { 1, 0, 0 }, 30);
    const std::vector<glm::ivec3> across = line({ 244, 8, 8 }, { 1, 0, 0 }, 24);
    for (const glm::ivec3 pos : { glm::ivec3(4, 7, 8), glm::ivec3(17, 9, 8), glm::ivec3(29, 7, 8),
             glm::ivec3(250, 9, 8), glm::ivec3(259, 7, 8), glm::ivec3(266, 9, 8) })
        placeElectric(pos);
    layCable(cable);
    layCable(across);
    world->update();
    // Cuts and mends, each followed by the tick's reroutes, which walk again only what the
    // change reaches: inside a chunk, across chunks, on the face between level-1 nodes, and a
    // machine added on the way.
    const int wireId = blockId("main:copperWire");
    const std::vector<glm::ivec3> toggles = { { 10, 8, 8 }, { 250, 8, 8 }, { 10, 8, 8 }, { 16, 8, 8 }, { 255, 8, 8 },
        { 250, 8, 8 }, { 16, 8, 8 }, { 5, 8, 8 }, { 256, 8, 8 }, { 255, 8, 8 }, { 22, 8, 8 }, { 262, 8, 8 } };
    for (size_t i = 0; i < toggles.size(); ++i) {
        const glm::ivec3 pos = toggles[i];
        const bool cabled = world->getBlockAt(pos)->getId() == "main:copperWire";
        world->setBlockAt(pos, cabled ? 0 : wireId, cabled ? 0 : 3, true);
        if (i == 5)
            placeElectric({ 253, 8, 7 });
        world->update();
    }

    const std::vector<std::vector<uint8_t>> before = encodedListsAt(chunks);

    closeWorld();
    openWorld();
    for (const glm::ivec3 chunk : chunks)
        loadChunk(chunk);
    // Every node walks every port from scratch.
    for (const glm::ivec3 chunk : chunks) {
        for (int level = 0; level <= 7; ++level)
            wiringAt(chunk, level).requestReroute(*world, nodeAt(chunk, level));
    }
    world->update();
    EXPECT_EQ(encodedListsAt(chunks), before);
    EXPECT_EQ(reach(listAt({ 0, 0, 0 }, 7), { 250, 8, 8 }, Side::North), (Reached { { { 253, 8, 8 }, 4 } }));
}

TEST_F(WiringNetworkFixture, ACableAcrossLevelOneNodesJoinsAtTheLevelAbove)
{
    openLoaded({ { 240, 0, 0 }, { 256, 0, 0 } });
    ElectricMachine& west = placeElectric({ 252, 8, 8 });
    placeElectric({ 259, 8, 8 });
    layCable(line({ 253, 8, 8 }, { 1, 0, 0 }, 6));
    world->update();

    const glm::ivec3 westFront { 253, 8, 8 };
    const glm::ivec3 eastFront { 258, 8, 8 };
    // Each level-1 list ends at the boundary port on the level-1 cube's face.
    EXPECT_EQ(reach(listAt(westFront, 1), westFront, Side::West), (Reached { { { 255, 8, 8 }, 3 } }));
    EXPECT_EQ(reach(listAt(eastFront, 1), eastFront, Side::East), (Reached { { { 256, 8, 8 }, 3 } }));
    for (int level = 2; level <= 7; ++level)
        EXPECT_EQ(reach(listAt(westFront, level), westFront, Side::West), (Reached { { eastFront, 6 } })) << level;
    EXPECT_EQ(ElectricLink::get(west, Side::East)->endpoints().size(), 1u);
}

TEST_F(WiringNetworkFixture, ReroutesLeaveTheFilesToTheCommitWhichWritesWhatEachRerouteLeft)
{
    openLoaded({ { 0, 0, 0 }, { 16, 0, 0 }, { 256, 0, 0 } });
    placeElectric({ 2, 8, 8 });
    placeElectric({ 20, 8, 8 });
    placeElectric({ 262, 8, 8 });
    layCable(line({ 3, 8, 8 }, { 1, 0, 0 }, 17));
    layCable(line({ 257, 8, 8 }, { 1, 0, 0 }, 5));
    placeFluid({ 5, 2, 2 });
    layCable(line({ 6, 2, 2 }, { 1, 0, 0 }, 12), "main:fluidPipe");

    // Every component over the three chunks, levels 1 to 7, encoded as it stands.
    const auto encodeEach = [&] {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const glm::ivec3 pos : { glm::ivec3(0), glm::ivec3(16, 0, 0), glm::ivec3(256, 0, 0) }) {
            for (int level = 1; level <= 7; ++level) {
                for (const auto& component : nodeAt(pos, level)->getComponents()) {
                    std::vector<uint8_t>& bytes = files[component->filePath];
                    bytes.clear();
                    component->serializeState(bytes);
                }
            }
        }
        return files;
    };
    const std::string rootFile = "wgrid/lvl7/x0/y0/z0/comp_main.electricWiring.dat";
    std::map<std::string, std::vector<uint8_t>> encoded;
    // The root's file as the plan, or else the store, holds it.
    const auto readRoot = [&] {
        std::vector<uint8_t> bytes;
        std::string error;
        return foundOrError(world->getPlanner().read(rootFile, world->getStore(), bytes), error)
            ? bytes
            : std::vector<uint8_t> {};
    };
    std::vector<uint8_t> committed;
    const auto tick = [&] {
        world->update();
        // The reroutes planned no component file.
        EXPECT_EQ(readRoot(), committed);
        for (auto& [name, bytes] : encodeEach())
            encoded[name] = std::move(bytes);
    };
    tick();
    ASSERT_EQ(reach(listAt({ 0, 0, 0 }, 7), { 3, 8, 8 }, Side::West), (Reached { { { 19, 8, 8 }, 17 } }));
    // Cut and mend the long cable, and cut the short one, each in its own tick.
    world->setBlockAt({ 12, 8, 8 }, 0, 0, true);
    tick();
    // A commit in between: what changes after it is queued again.
    now += LocalWorld::commitIntervalMs;
    world->update();
    EXPECT_TRUE(waitUntil([&] { return !world->isCommitInFlight(); }));
    committed = readRoot();
    EXPECT_EQ(committed, encoded.at(rootFile));
    world->setBlockAt({ 12, 8, 8 }, "main:copperWire", (1 << Side::West.value) | (1 << Side::East.value), true);
    tick();
    world->setBlockAt({ 259, 8, 8 }, 0, 0, true);
    tick();
    EXPECT_EQ(reach(listAt({ 0, 0, 0 }, 7), { 3, 8, 8 }, Side::West), (Reached { { { 19, 8, 8 }, 17 } }));

    // The final commit writes the same bytes as encoding each file after every reroute would have.
    closeWorld();
    for (const auto& [name, bytes] : encoded)
        EXPECT_EQ(localWorldTest::readStoredFile(worldPath(), name), bytes) << name;
    EXPECT_FALSE(encoded.at(rootFile).empty());
}

TEST_F(WiringNetworkFixture, AChangeRebuildsTheLinksOfThePortsItReachedAndAMovedPortRebuildsEveryLink)
{
    openLoaded();
    ElectricMachine& left = placeElectric({ 2, 4, 4 });
    ElectricMachine& right = placeElectric({ 8, 4, 4 });
    ElectricMachine& lower = placeElectric({ 2, 10, 10 });
    placeElectric({ 8, 10, 10 });
    layCable(line({ 3, 4, 4 }, { 1, 0, 0 }, 5));
    layCable(line({ 3, 10, 10 }, { 1, 0, 0 }, 5));
    world->update();
    const std::shared_ptr<ElectricLink> upper = ElectricLink::get(left, Side::East);
    const std::shared_ptr<ElectricLink> untouched = ElectricLink::get(lower, Side::East);
    ASSERT_EQ(upper->endpoints().size(), 1u);
    ASSERT_EQ(untouched->endpoints().size(), 1u);

    // Cutting the upper cable changes the connections of its two ports alone.
    world->setBlockAt({ 5, 4, 4 }, 0, 0, true);
    world->update();
    EXPECT_EQ(ElectricLink::get(lower, Side::East), untouched);
    EXPECT_NE(ElectricLink::get(left, Side::East), upper);
    EXPECT_TRUE(ElectricLink::get(left, Side::East)->endpoints().empty());
    EXPECT_TRUE(ElectricLink::get(right, Side::West)->endpoints().empty());

    // A machine on the lower cable adds ports and moves others in the list: every link is built
    // anew, each from its own port.
    ElectricMachine& middle = placeElectric({ 5, 11, 10 });
    world->update();
    const std::shared_ptr<ElectricLink> rebuilt = ElectricLink::get(lower, Side::East);
    EXPECT_NE(rebuilt, untouched);
    ASSERT_EQ(rebuilt->endpoints().size(), 2u);
    EXPECT_EQ(rebuilt->endpoints()[0].machine.lock().get(), &middle);
    EXPECT_TRUE(ElectricLink::get(left, Side::East)->endpoints().empty());
}

// A rebuild of many links shares one table of machines between them; each link must reach what it
// reaches when built alone, machine by machine, in the same order, and drain in that order.
TEST_F(WiringNetworkFixture, LinksBuiltTogetherReachWhatEachReachesBuiltAlone)
{
    openLoaded({ { 0, 0, 0 }, { 16, 0, 0 } });
    std::vector<ElectricMachine*> machines;
    for (int x = 1; x < 21; x += 2) {
        machines.push_back(&placeElectric({ x, 7, 8 }));
        machines.back()->drainSides = 0x3F;
        machines.back()->electric().addEnergy(10);
    }
    layCable(line({ 0, 8, 8 }, { 1, 0, 0 }, 21));
    world->update();
    ElectricWiring& root = wiringAt({ 0, 0, 0 }, 7);
    const std::shared_ptr<WorldGridNode> rootNode = nodeAt({ 0, 0, 0 }, 7);
    // Six ports per machine: far more than a rebuild that looks machines up one by one.
    ASSERT_EQ(root.ports.size(), 60u);

    // The world's own links, built together: draining takes from the nearest first.
    const std::shared_ptr<ElectricLink> link = ElectricLink::get(*machines[0], Side::North);
    ASSERT_EQ(link->endpoints().size(), 9u);
    EXPECT_EQ(link->endpoints()[0].machine.lock().get(), machines[1]);
    EXPECT_EQ(link->drainEnergy(25), 25);
    const int left[] = { 10, 0, 0, 5 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(machines[i]->electric().getEnergy(), left[i]) << i;

    // A connection past the list, as an event leaves it until the next reroute.
    Wiring::PortList ports = root.ports;
    std::vector<Wiring::Connection> withStale(ports[0].connections.begin(), ports[0].connections.end());
    withStale.insert(withStale.begin(), { ports.size() + 4, 1 });
    ports[0].connections = withStale;

    const auto same = [](const std::vector<ElectricLink::Endpoint>& a, const std::vector<ElectricLink::Endpoint>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].machine.lock() != b[i].machine.lock() || a[i].side != b[i].side
                || a[i].component != b[i].component)
                return false;
        }
        return true;
    };
    ElectricLink::Machines table(*world);
    std::vector<ElectricLink> together, alone;
    for (size_t i = 0; i < ports.size(); ++i) {
        together.emplace_back(*world, rootNode, ports, i, &table);
        alone.emplace_back(*world, rootNode, ports, i);
    }
    size_t reaching = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::vector<ElectricLink::Endpoint> reached = together[i].endpoints();
        EXPECT_TRUE(same(reached, alone[i].endpoints())) << i;
        reaching += reached.size() == 9;
    }
    EXPECT_EQ(reaching, 10u);
}

namespace {
// Sets the size from which lists are composed for as long as it lives.
class ComposedListMinimum {
public:
    explicit ComposedListMinimum(size_t minimum)
        : kept(std::exchange(Wiring::composedListMinimum, minimum))
    {
    }
    ~ComposedListMinimum() { Wiring::composedListMinimum = kept; }

private:
    size_t kept;
};

// Sets how many connections the ticks after a reroute write out per component, for as long as it
// lives.
class WrittenOutPerTick {
public:
    explicit WrittenOutPerTick(size_t connections)
        : kept(std::exchange(Wiring::writtenOutPerTick, connections))
    {
    }
    ~WrittenOutPerTick() { Wiring::writtenOutPerTick = kept; }

private:
    size_t kept;
};
} // namespace

TEST_F(WiringNetworkFixture, ComposedListsHoldWhatWalksFindAndCarryEnergyThroughTheTickAndAReopening)
{
    // Three chunks in a row in one level-1 node with a line through them, a ring over the face
    // between the first two chunks (a path that leads back into the chunk it left: that node is
    // walked while the ring is closed) and a branch off the line; a second line across the face
    // of the next level-1 node. The same cuts and mends, each followed by the tick, once with
    // every list composed where the network allows and once walked.
    const std::vector<glm::ivec3> chunks
        = { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 }, { 240, 0, 0 }, { 256, 0, 0 }, { 272, 0, 0 } };
    bool composedAtTheRoot = false;
    const auto run = [&](size_t composedMinimum) {
        const ComposedListMinimum minimum(composedMinimum);
        closeWorld();
        std::filesystem::remove(worldPath());
        openLoaded(chunks);
        placeElectric({ 2, 8, 8 });
        ElectricMachine& generator = placeElectric({ 45, 8, 8 });
        generator.drainSides = 0x3F;
        generator.electric().addEnergy(1000);
        for (const glm::ivec3 pos : { glm::ivec3(9, 7, 8), glm::ivec3(20, 9, 8), glm::ivec3(37, 7, 8),
                 glm::ivec3(250, 9, 8), glm::ivec3(259, 7, 8), glm::ivec3(266, 9, 8), glm::ivec3(14, 1, 4),
                 glm::ivec3(18, 5, 4), glm::ivec3(30, 12, 8) })
            placeElectric(pos);
        layCable(line({ 3, 8, 8 }, { 1, 0, 0 }, 42));
        layCable(line({ 244, 8, 8 }, { 1, 0, 0 }, 36));
        std::vector<glm::ivec3> ring = line({ 12, 2, 4 }, { 1, 0, 0 }, 9);
        for (const glm::ivec3 pos : line({ 20, 3, 4 }, { 0, 1, 0 }, 2))
            ring.push_back(pos);
        for (const glm::ivec3 pos : line({ 19, 4, 4 }, { -1, 0, 0 }, 8))
            ring.push_back(pos);
        ring.push_back({ 12, 3, 4 });
        layCable(ring);
        // The ring's first block joins its last.
        world->setBlockMeta(
            { 12, 2, 4 }, static_cast<uint8_t>((1 << Side::East.value) | (1 << Side::North.value)), false);
        layCable(line({ 30, 9, 8 }, { 0, 1, 0 }, 3));
        world->update();

        std::vector<std::vector<std::vector<uint8_t>>> steps { encodedListsAt(chunks) };
        const int wireId = blockId("main:copperWire");
        const std::vector<glm::ivec3> toggles
            = { { 10, 8, 8 }, { 250, 8, 8 }, { 16, 8, 8 }, { 10, 8, 8 }, { 255, 8, 8 }, { 16, 4, 4 }, { 250, 8, 8 },
                  { 30, 8, 8 }, { 255, 8, 8 }, { 16, 4, 4 }, { 30, 8, 8 }, { 16, 8, 8 } };
        for (size_t i = 0; i < toggles.size(); ++i) {
            const glm::ivec3 pos = toggles[i];
            const bool cabled = world->getBlockAt(pos)->getId() == "main:copperWire";
            // The branch's foot joins it to the line when mended.
            const uint8_t meta = pos.x == 30 ? 0x0B : 3;
            world->setBlockAt(pos, cabled ? 0 : wireId, cabled ? 0 : meta, true);
            world->update();
            steps.push_back(encodedListsAt(chunks));
            // A machine with its sides in the air adds ports that reach nothing and changes no
            // other port's connections.
            if (i == 6)
                placeElectric({ 40, 3, 8 });
            world->update();
            steps.push_back(encodedListsAt(chunks));
            for (const Wiring::Port& port : listAt({ 0, 0, 0 }, 7))
                composedAtTheRoot |= port.connections.isComposed();
        }
        return steps;
    };
    const auto walked = run(std::numeric_limits<size_t>::max());
    EXPECT_FALSE(composedAtTheRoot);
    const auto composed = run(1);
    EXPECT_TRUE(composedAtTheRoot);
    ASSERT_EQ(composed.size(), walked.size());
    for (size_t step = 0; step < composed.size(); ++step)
        EXPECT_EQ(composed[step], walked[step]) << step;

    // Every toggle was undone: the generator three chunks away feeds the consumer through the
    // machines' own links.
    const auto machineAt
        = [&](glm::ivec3 pos) -> ElectricMachine& { return dynamic_cast<ElectricMachine&>(*world->getMachine(pos)); };
    machineAt({ 2, 8, 8 }).electric().rechargeFrom(Side::East, 70);
    EXPECT_EQ(machineAt({ 2, 8, 8 }).electric().getEnergy(), 70);
    EXPECT_EQ(machineAt({ 45, 8, 8 }).electric().getEnergy(), 930);
    const auto reachedFrom = [&](glm::ivec3 pos) {
        std::vector<glm::ivec3> machines;
        for (const auto& endpoint : ElectricLink::get(machineAt(pos), Side::East)->endpoints())
            machines.push_back(endpoint.machine.lock()->pos);
        return machines;
    };
    const std::vector<glm::ivec3> reached = reachedFrom({ 2, 8, 8 });
    EXPECT_EQ(
        reached, (std::vector<glm::ivec3> { { 9, 7, 8 }, { 20, 9, 8 }, { 30, 12, 8 }, { 37, 7, 8 }, { 45, 8, 8 } }));

    // Saved and reopened, the files hold the composed lists written out, and the links read them.
    closeWorld();
    openWorld();
    for (const glm::ivec3 chunk : chunks)
        loadChunk(chunk);
    EXPECT_EQ(encodedListsAt(chunks), composed.back());
    EXPECT_EQ(reachedFrom({ 2, 8, 8 }), reached);
}

namespace {
// A network with loops: cable blocks each joined to every neighbour that is one of them, machines
// beside them, and the blocks taken away or put back one per tick.
struct LoopedNetwork {
    std::string name;
    std::vector<glm::ivec3> chunks;
    std::vector<glm::ivec3> cable;
    std::vector<glm::ivec3> machines;
    std::vector<glm::ivec3> toggles;
    // Each machine takes a cable only on its face toward the network, so that it holds one port.
    bool oneFaceEach = false;
};

// The blocks from one end to the other along an axis, both included.
std::vector<glm::ivec3> blocksAlong(glm::ivec3 from, glm::ivec3 to)
{
    std::vector<glm::ivec3> blocks;
    const glm::ivec3 step = glm::clamp(to - from, glm::ivec3(-1), glm::ivec3(1));
    for (glm::ivec3 pos = from; pos != to; pos += step)
        blocks.push_back(pos);
    blocks.push_back(to);
    return blocks;
}

std::vector<glm::ivec3> joined(std::initializer_list<std::vector<glm::ivec3>> runs)
{
    std::vector<glm::ivec3> blocks;
    for (const std::vector<glm::ivec3>& one : runs) {
        for (const glm::ivec3 pos : one) {
            if (std::find(blocks.begin(), blocks.end(), pos) == blocks.end())
                blocks.push_back(pos);
        }
    }
    return blocks;
}

// Two rails at y 8 from x0 to x1, at z 4 and z 12, joined by rungs at the given x.
std::vector<glm::ivec3> ladder(int x0, int x1, std::initializer_list<int> rungs)
{
    std::vector<glm::ivec3> blocks
        = joined({ blocksAlong({ x0, 8, 4 }, { x1, 8, 4 }), blocksAlong({ x0, 8, 12 }, { x1, 8, 12 }) });
    for (const int x : rungs) {
        for (const glm::ivec3 pos : blocksAlong({ x, 8, 5 }, { x, 8, 11 }))
            blocks.push_back(pos);
    }
    return blocks;
}

std::vector<LoopedNetwork> loopedNetworks()
{
    return {
        { "a ring over the face between two chunks", { { 0, 0, 0 }, { 16, 0, 0 } }, ladder(4, 27, { 4, 27 }),
            { { 10, 7, 4 }, { 20, 9, 4 }, { 8, 9, 12 }, { 25, 7, 12 }, { 4, 8, 3 } },
            { { 16, 8, 4 }, { 12, 8, 12 }, { 4, 8, 8 }, { 16, 8, 4 }, { 4, 8, 8 }, { 12, 8, 12 } } },
        // Each level-1 node holds a U whose rails run through a chunk whose own machines lie on one
        // rail only; the ring closes at level 2.
        { "a ring across the face of two level-1 nodes", { { 224, 0, 0 }, { 240, 0, 0 }, { 256, 0, 0 }, { 272, 0, 0 } },
            ladder(236, 275, { 236, 275 }),
            { { 238, 7, 4 }, { 250, 9, 4 }, { 262, 7, 12 }, { 270, 9, 4 }, { 245, 9, 12 } },
            { { 256, 8, 4 }, { 255, 8, 12 }, { 275, 8, 8 }, { 256, 8, 4 }, { 250, 8, 4 }, { 255, 8, 12 }, { 275, 8, 8 },
                { 250, 8, 4 } } },
        { "a ladder of three loops over three chunks", { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 } },
            ladder(4, 43, { 6, 24, 40 }),
            { { 10, 7, 4 }, { 30, 9, 12 }, { 42, 7, 4 }, { 24, 9, 8 }, { 15, 7, 12 }, { 33, 9, 4 } },
            { { 24, 8, 8 }, { 16, 8, 4 }, { 32, 8, 12 }, { 6, 8, 6 }, { 24, 8, 8 }, { 16, 8, 4 }, { 6, 8, 6 },
                { 32, 8, 12 } } },
        // The chunk that holds one end of the ring also holds a line of its own: a way round the
        // ring comes back to some of its ports and not to the others.
        { "a ring beside a line that shares its chunks", { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 } },
            joined({ blocksAlong({ 4, 8, 2 }, { 27, 8, 2 }), blocksAlong({ 4, 8, 6 }, { 27, 8, 6 }),
                blocksAlong({ 4, 8, 3 }, { 4, 8, 5 }), blocksAlong({ 27, 8, 3 }, { 27, 8, 5 }),
                blocksAlong({ 2, 8, 12 }, { 40, 8, 12 }) }),
            { { 10, 7, 2 }, { 20, 9, 6 }, { 5, 7, 12 }, { 36, 9, 12 }, { 14, 9, 12 }, { 7, 9, 6 } },
            { { 16, 8, 2 }, { 16, 8, 12 }, { 27, 8, 4 }, { 16, 8, 2 }, { 27, 8, 4 }, { 16, 8, 12 } } },
        { "a ladder whose machines each take a cable on one face", { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 } },
            ladder(4, 43, { 6, 24, 40 }),
            { { 10, 7, 4 }, { 30, 9, 12 }, { 42, 7, 4 }, { 24, 9, 8 }, { 15, 7, 12 }, { 33, 9, 4 } },
            { { 24, 8, 8 }, { 16, 8, 4 }, { 32, 8, 12 }, { 16, 8, 4 }, { 24, 8, 8 }, { 32, 8, 12 } }, true },
    };
}
} // namespace

// Builds looped networks in a fresh world and cuts or mends their cables.
class LoopedWiringFixture : public WiringNetworkFixture {
protected:
    // Opens a fresh world with the network's chunks loaded and builds it, lists composed from
    // composedMinimum ports on while it lives, and runs the tick.
    void build(const LoopedNetwork& network)
    {
        closeWorld();
        std::filesystem::remove(worldPath());
        openLoaded(network.chunks);
        cable = &network.cable;
        for (const glm::ivec3 pos : network.cable)
            world->setBlockAt(pos, "main:copperWire", metaAt(pos), true);
        for (const glm::ivec3 pos : network.machines) {
            ElectricMachine& machine = placeElectric(pos);
            if (!network.oneFaceEach)
                continue;
            machine.wireSides = 0;
            for (const Side side : Side::all) {
                if (std::find(cable->begin(), cable->end(), Wiring::getNeighbour(pos, side)) != cable->end())
                    machine.wireSides = static_cast<uint8_t>(machine.wireSides | (1 << side.value));
            }
        }
        world->update();
    }

    // Takes the cable block away or puts it back, and runs the tick.
    void toggle(glm::ivec3 pos)
    {
        const bool cabled = world->getBlockAt(pos)->getId() == "main:copperWire";
        world->setBlockAt(pos, cabled ? 0 : blockId("main:copperWire"), cabled ? 0 : metaAt(pos), true);
        world->update();
    }

    // The links of each face of each machine, by the machines they reach in order.
    std::vector<std::vector<glm::ivec3>> linksOf(const std::vector<glm::ivec3>& machines)
    {
        std::vector<std::vector<glm::ivec3>> reached;
        for (const glm::ivec3 pos : machines) {
            for (const Side side : Side::all) {
                std::vector<glm::ivec3>& found = reached.emplace_back();
                for (const auto& endpoint : ElectricLink::get(*world->getMachine(pos), side)->endpoints())
                    found.push_back(endpoint.machine.lock()->pos);
            }
        }
        return reached;
    }

private:
    // Joined to every neighbour of the network.
    uint8_t metaAt(glm::ivec3 pos) const
    {
        uint8_t meta = 0;
        for (const Side side : Side::all) {
            if (std::find(cable->begin(), cable->end(), Wiring::getNeighbour(pos, side)) != cable->end())
                meta = static_cast<uint8_t>(meta | (1 << side.value));
        }
        return meta;
    }

    const std::vector<glm::ivec3>* cable = nullptr;
};

TEST_F(LoopedWiringFixture, LoopedNetworksComposeWhatWalksFindThroughTheTickTheLinksAndAReopening)
{
    // Each network is built and its cables cut and mended one per tick, then a machine with its
    // sides in the air is placed; once with every list composed where the network allows and
    // once walked. After each tick the links of every machine, read before any list is written
    // out, and the lists encoded as the files hold them are the same both ways.
    for (const LoopedNetwork& network : loopedNetworks()) {
        SCOPED_TRACE(network.name);
        struct Step {
            std::vector<std::vector<glm::ivec3>> reached;
            std::vector<std::vector<uint8_t>> lists;
        };
        bool overlapping = false;
        bool composedAtTheRoot = false;
        const auto step = [&] {
            for (const glm::ivec3 chunk : network.chunks) {
                for (int level = 1; level <= 7; ++level) {
                    for (const Wiring::Port& port : listAt(chunk, level))
                        overlapping |= port.connections.isOverlapping();
                }
            }
            for (const Wiring::Port& port : listAt(network.chunks[0], 7))
                composedAtTheRoot |= port.connections.isComposed();
            Step taken;
            taken.reached = linksOf(network.machines);
            taken.lists = encodedListsAt(network.chunks);
            return taken;
        };
        const auto steps = [&](size_t composedMinimum) {
            const ComposedListMinimum minimum(composedMinimum);
            overlapping = false;
            composedAtTheRoot = false;
            build(network);
            std::vector<Step> taken { step() };
            for (const glm::ivec3 pos : network.toggles) {
                toggle(pos);
                taken.push_back(step());
            }
            placeElectric(network.chunks[0] + glm::ivec3(8, 2, 14));
            world->update();
            taken.push_back(step());
            return taken;
        };
        const std::vector<Step> walked = steps(std::numeric_limits<size_t>::max());
        EXPECT_FALSE(overlapping);
        const std::vector<Step> composed = steps(1);
        EXPECT_TRUE(overlapping);
        EXPECT_TRUE(composedAtTheRoot);
        ASSERT_EQ(composed.size(), walked.size());
        for (size_t i = 0; i < composed.size(); ++i) {
            EXPECT_EQ(composed[i].reached, walked[i].reached) << "step " << i;
            EXPECT_EQ(composed[i].lists, walked[i].lists) << "step " << i;
        }

        // Saved and reopened, the files hold the lists as they were written out, and the links
        // read them.
        closeWorld();
        openWorld();
        for (const glm::ivec3 chunk : network.chunks)
            loadChunk(chunk);
        EXPECT_EQ(encodedListsAt(network.chunks), walked.back().lists);
        EXPECT_EQ(linksOf(network.machines), walked.back().reached);
    }
}

TEST_F(LoopedWiringFixture, ANodeReroutedInEveryTickLeavesItsListsToTheCommitWhichWritesThemWhole)
{
    // The ring across two level-1 nodes, cut and mended at one place in every tick: the nodes
    // above it reroute in every tick and never have a tick to write out what they composed. The
    // world's closing commit writes those lists itself; reopened, the files hold what the walks
    // find. Enough machines that the links do not look their machines up one by one, which would
    // write the root's lists out.
    LoopedNetwork network = loopedNetworks()[1];
    for (int x = 239; x < 275; x += 2)
        network.machines.push_back({ x, 7, 12 });
    const glm::ivec3 cut { 256, 8, 4 };
    const auto filesAfterFiveTicks = [&](size_t composedMinimum) {
        const ComposedListMinimum minimum(composedMinimum);
        build(network);
        for (int tick = 0; tick < 5; ++tick)
            toggle(cut);
        size_t unwritten = 0;
        for (int level = 1; level <= 7; ++level) {
            for (const Wiring::Port& port : listAt(cut, level))
                unwritten += !port.connections.isWrittenOut();
        }
        closeWorld();
        openWorld();
        for (const glm::ivec3 chunk : network.chunks)
            loadChunk(chunk);
        return std::make_pair(unwritten, encodedListsAt(network.chunks));
    };
    const auto [walkedUnwritten, walked] = filesAfterFiveTicks(std::numeric_limits<size_t>::max());
    EXPECT_EQ(walkedUnwritten, 0u);
    const auto [composedUnwritten, composed] = filesAfterFiveTicks(1);
    EXPECT_GT(composedUnwritten, 4u);
    EXPECT_EQ(composed, walked);
    // The files hold the cut ring: from a machine beside the cut the way runs back along its rail,
    // round the end and along the other rail, and round the far end to the machine across the cut.
    const std::vector<glm::ivec3> reached = linksOf({ { 250, 9, 4 } })[Side::South.value];
    ASSERT_EQ(reached.size(), network.machines.size() - 1);
    EXPECT_EQ(reached.front(), glm::ivec3(238, 7, 4));
    EXPECT_EQ(reached.back(), glm::ivec3(270, 9, 4));
    for (size_t i = 1; i + 1 < reached.size(); ++i) {
        EXPECT_EQ(reached[i].z, 12);
        EXPECT_LE(reached[i - 1].x, reached[i].x);
    }
}

TEST_F(WiringNetworkFixture, TheTicksAfterARerouteWriteOutTheListsItComposedAShareEachAndTheFilesHoldThem)
{
    // A line through three chunks with a machine on each side per chunk, every list composed, and
    // one list per component written out each tick.
    const ComposedListMinimum minimum(1);
    const WrittenOutPerTick perTick(1);
    const std::vector<glm::ivec3> chunks = { { 0, 0, 0 }, { 16, 0, 0 }, { 32, 0, 0 } };
    openLoaded(chunks);
    for (int x = 3; x < 48; x += 8)
        placeElectric({ x, x % 16 == 3 ? 7 : 9, 8 });
    layCable(line({ 0, 8, 8 }, { 1, 0, 0 }, 48));
    const auto unwrittenLists = [&] {
        size_t count = 0;
        for (int level = 1; level <= 7; ++level) {
            for (const glm::ivec3 chunk : chunks) {
                for (const Wiring::Port& port : listAt(chunk, level))
                    count += !port.connections.isWrittenOut();
            }
        }
        return count;
    };
    const auto tickUntilWrittenOut = [&] {
        size_t ticks = 0;
        size_t left = unwrittenLists();
        while (world->hasNodesForNextTick() && ticks < 1000) {
            world->update();
            ++ticks;
            const size_t now = unwrittenLists();
            // A tick may write out a list that only a link built before the reroute still holds.
            EXPECT_LE(now, left) << "tick " << ticks;
            left = now;
        }
        EXPECT_EQ(left, 0u);
        return ticks;
    };
    world->update();
    tickUntilWrittenOut();

    // Cut in the middle chunk: the reroute's tick leaves its lists to the ticks after it, which
    // write them out a few at a time.
    world->setBlockAt({ 24, 8, 8 }, 0, 0, true);
    world->update();
    EXPECT_GT(unwrittenLists(), 4u);
    EXPECT_GT(tickUntilWrittenOut(), 2u);
    const auto written = encodedListsAt(chunks);
    const auto reachedFromTheFirst = [&] {
        std::vector<glm::ivec3> machines;
        auto& first = dynamic_cast<ElectricMachine&>(*world->getMachine({ 3, 7, 8 }));
        for (const auto& endpoint : ElectricLink::get(first, Side::North)->endpoints())
            machines.push_back(endpoint.machine.lock()->pos);
        return machines;
    };
    const std::vector<glm::ivec3> reached { { 11, 9, 8 }, { 19, 7, 8 } };
    EXPECT_EQ(reachedFromTheFirst(), reached);

    // Mended and cut again before any list was written out: the lists the mend composed are
    // replaced unwritten, and the ticks after the cut write out what it composed.
    world->setBlockAt({ 24, 8, 8 }, "main:copperWire", 3, true);
    world->update();
    world->setBlockAt({ 24, 8, 8 }, 0, 0, true);
    world->update();
    tickUntilWrittenOut();
    EXPECT_EQ(encodedListsAt(chunks), written);

    // Saved and reopened, the files hold the lists as they were written out.
    closeWorld();
    openWorld();
    for (const glm::ivec3 chunk : chunks)
        loadChunk(chunk);
    EXPECT_EQ(encodedListsAt(chunks), written);
    EXPECT_EQ(reachedFromTheFirst(), reached);
}

} // namespace quarrytide
