// Multi-block structures on a real local world: where the parts lie in each orientation, which
// orientation a placed machine takes, the connectors its component is told of, and the
// structure's answers while a chunk is not ready.

#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"

#include "blocks/MultiBlock.h"
#include "machines/components/ChunkMonitorComponent.h"
#include "machines/components/MultiBlockComponent.h"
#include "support/ChildCrash.h"
#include "support/TestPool.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
using Part = MultiBlock::Structure::Part;
using ConnectorType = MultiBlockComponent::CasingConnectorType;

const std::string casing = "main:testCasing";
const std::string glass = "main:testMultiGlass";

class StructureMachine : public Machine {
public:
    StructureMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<MultiBlockComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
};

// Two states with four orientations each give metas 0 to 7, as state x 4 + orientation. The parts
// are added in the order of the given list, which decides the order in which connectors are
// reported.
class TestMultiBlock : public MultiBlock, public MachineBlockMixin<StructureMachine> {
public:
    TestMultiBlock(const std::string& name, const std::vector<Part>& parts)
        : MultiBlock(name, "Test structure", { "idle", "working" })
    {
        for (const Part& part : parts)
            structure.add(part.right, part.into, part.up, part.blockName);
    }
};

// One casing to the right of the machine.
const std::string press = "main:testPress";
// Casings with ports (set by the tests' metas), glass and a casing below.
const std::string reactor = "main:testReactor";
// A casing beside the machine and one high above it, in the chunk over the machine's.
const std::string tower = "main:testTower";

void registerStructureKinds()
{
    static const bool registered = [] {
        registerKinds();
        kindsOnce::registerBlockOnce<PlainBlock>(casing, 1.0f);
        kindsOnce::registerBlockOnce<PlainBlock>(glass, 1.0f);
        kindsOnce::registerBlockOnce<TestMultiBlock>(press, std::vector<Part> { { 1, 0, 0, casing } });
        kindsOnce::registerBlockOnce<TestMultiBlock>(reactor,
            std::vector<Part> { { 1, 0, 0, casing }, { -1, 0, 0, casing }, { 0, 1, 0, casing }, { 0, 1, 1, glass },
                { 0, -1, -1, casing } });
        kindsOnce::registerBlockOnce<TestMultiBlock>(
            tower, std::vector<Part> { { 1, 0, 0, casing }, { 0, 0, 20, casing } });
        return true;
    }();
    (void)registered;
}

const MultiBlock& kindOf(const std::string& name)
{
    registerStructureKinds();
    return dynamic_cast<const MultiBlock&>(*blockRegistry.getBlockByName(name));
}

// Parts one cell away stay in this chunk, while the tower's upper casing lands at z 5 + 20 = 25,
// in the chunk above.
constexpr glm::ivec3 origin { 8, 8, 5 };

class MultiBlocks : public LocalWorldFixture {
protected:
    MultiBlocks() { registerStructureKinds(); }

    MultiBlock& kind(const std::string& name) { return dynamic_cast<MultiBlock&>(*blockRegistry.getBlockByName(name)); }

    void put(glm::ivec3 pos, const std::string& name, int meta = 0)
    {
        world->setBlockAt(pos, name, static_cast<uint8_t>(meta), false);
    }

    // Puts every part of the kind's structure around origin for the orientation.
    void build(const std::string& name, int orientation)
    {
        for (const Part& part : kind(name).getStructure().getParts())
            put(MultiBlock::Structure::getPartCell(part, origin, orientation), part.blockName);
    }

    // The meta that canPlace chooses, or nothing when it refuses.
    std::optional<int> placement(const std::string& name)
    {
        // 99 is no meta of these kinds, so finding it unchanged shows that a refusal wrote
        // nothing.
        uint8_t meta = 99;
        ServerLikeWorld& local = static_cast<ServerLikeWorld&>(*world);
        auto player = local.addPlayer();
        if (!kind(name).canPlace(*world, *player, origin, Side::Top, meta)) {
            EXPECT_EQ(meta, 99);
            return std::nullopt;
        }
        return meta;
    }
};
} // namespace

TEST(MultiBlockStructure, PartsTurnWithTheOrientation)
{
    const Part part { 1, 2, 0, casing };
    // Right 1 and into 2 differ so that swapped axes show. Orientation 0 has right = +x and into =
    // +y, giving (10 + 1, 10 + 2); each further step turns both by 90 degrees, so orientation 1
    // has right = -y and into = +x, giving (10 + 2, 10 - 1). Up is not turned.
    const glm::ivec3 expected[] = { { 11, 12, 5 }, { 12, 9, 5 }, { 9, 8, 5 }, { 8, 11, 5 } };
    for (int orientation = 0; orientation < 4; ++orientation)
        EXPECT_EQ(MultiBlock::Structure::getPartCell(part, { 10, 10, 5 }, orientation), expected[orientation]);
}

TEST(MultiBlockStructure, AnOrientationOutsideZeroToThreeStopsTheProgram)
{
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        { [] { MultiBlock::Structure::getRightVector(4); }, "Invalid multi-block structure orientation 4" },
        { [] { MultiBlock::Structure::getIntoVector(-1); }, "Invalid multi-block structure orientation -1" },
    };
    for (const Case& test : cases) {
        // The invalid orientation aborts the process, so each call runs in a child whose log and
        // way of ending can be looked at.
        const ChildCrash crash = runInChildExpectingCrash(test.call);
        EXPECT_TRUE(crash.aborted);
        EXPECT_NE(crash.log.find(test.message), std::string::npos) << crash.log;
    }
}

TEST(MultiBlockKind, HasFourSpritesPerStateInMetaOrder)
{
    const MultiBlock& kind = kindOf(reactor);
    EXPECT_EQ(kind.getHardness(), 60.0f);
    EXPECT_EQ(kind.getIconTexture(), "testReactor/idle");
    const std::vector<SpriteBlock::Sprite>& sprites = kind.getSprites();
    ASSERT_EQ(sprites.size(), 8u);
    // Meta 5: state 1 in orientation 1.
    const SpriteBlock::Sprite& sprite = sprites[SpriteBlock::selectState(5, sprites.size())];
    EXPECT_EQ(sprite.name, "working");
    for (const std::string& texture : sprite.textures)
        EXPECT_EQ(texture, "testReactor/working");
    ASSERT_EQ(sprite.boxes.size(), 1u);
    EXPECT_EQ(sprite.boxes[0].min, glm::ivec3(0, 0, 0));
    EXPECT_EQ(sprite.boxes[0].max, glm::ivec3(8, 8, 8));
    // Index 3 is the last of the idle group; the working sprites begin at 4.
    EXPECT_EQ(sprites[3].name, "idle");
}

TEST_F(MultiBlocks, IsPlacedInTheFirstOrientationInWhichTheWholeStructureStands)
{
    openLoaded();
    EXPECT_EQ(placement(press), std::nullopt);
    // Orientation 3 puts the casing at (8, 9, 5) and orientation 1 at (8, 7, 5). Both structures
    // stand, and the lower number wins even though it was built second. Orientation 0 would need
    // (9, 8, 5), which holds no casing.
    build(press, 3);
    build(press, 1);
    EXPECT_EQ(placement(press), 1);
    EXPECT_EQ(kind(press).getStructure().getStateAt(*world, origin, 0, nullptr), MultiBlock::Structure::incomplete);
}

TEST_F(MultiBlocks, ReportsTheFirstConnectorOfEachTypeInPartOrder)
{
    openLoaded();
    // Builds the casings with meta 0 first; the puts below then overwrite some of them with port
    // metas, and the machine comes last so that it finds the finished structure.
    build(reactor, 2);
    const auto cellOf = [&](int index) {
        return MultiBlock::Structure::getPartCell(kind(reactor).getStructure().getParts()[index], origin, 2);
    };
    // Low nibble: the port's type; high nibble: the side it faces.
    put(cellOf(0), casing, 0x21); // electric input facing South
    put(cellOf(1), casing, 0x31); // a second electric input: passed over
    put(cellOf(2), casing, 0x50); // no port
    put(cellOf(4), casing, 0x43); // data facing Bottom
    world->setBlockAt(origin, reactor, 2, true);

    const std::shared_ptr<Machine> machine = world->getMachine(origin);
    ASSERT_NE(machine, nullptr);
    const MultiBlockComponent& component = machine->getComponent<MultiBlockComponent>();
    // Orientation 2 turns right to -x and into to -y.
    const std::vector<MultiBlockComponent::CasingConnector> expected = {
        { ConnectorType::electricInput, -1, 0, 0, Side::South },
        { ConnectorType::data, 0, 1, -1, Side::Bottom },
    };
    // Offsets are along the world's axes, not the structure's: part 4 is { 0, -1, -1 }, and with
    // into = -y it lies at (0, +1, -1) from the machine. Part 1 is missing because part 0 already
    // gave an electric input.
    EXPECT_EQ(component.getConnectors(), expected);
    EXPECT_TRUE(component.getChunkMonitor().isMonitoring(*world->getChunk({ 0, 0, 0 }, nullptr)));
}

TEST_F(MultiBlocks, ConnectorsAreSavedAsEightBytesEachAndADamagedListChangesNothing)
{
    openLoaded();
    build(press, 0);
    put(MultiBlock::Structure::getPartCell(kind(press).getStructure().getParts()[0], origin, 0), casing, 0x34);
    world->setBlockAt(origin, press, 0, true);
    MultiBlockComponent& component = world->getMachine(origin)->getComponent<MultiBlockComponent>();
    std::vector<uint8_t> bytes;
    component.serializeState(bytes);
    // A little-endian count of 1, then the connector's type 4, its offset (1, 0, 0), its side 3
    // and three zero bytes: 4 + 8 = 12 bytes. Type and side are the two halves of the port's meta
    // 0x34.
    const std::vector<uint8_t> expected = { 1, 0, 0, 0, 4, 1, 0, 0, 3, 0, 0, 0 };
    EXPECT_EQ(bytes, expected);

    // A count of 0x80000000 with no entries behind it. Times 8 it wraps to 0 in 32 bits, so a size
    // check done in that width would let it pass.
    const std::vector<uint8_t> overlong = { 0, 0, 0, 0x80 };
    // Three bytes are too few for the count itself; eleven leave the only connector one byte
    // short. Either way the earlier list stays.
    for (const size_t size : { size_t { 3 }, bytes.size() - 1 }) {
        component.deserializeState(bytes.data(), size);
        EXPECT_EQ(component.getConnectors().size(), 1u);
    }
    component.deserializeState(overlong.data(), overlong.size());
    EXPECT_EQ(component.getConnectors().size(), 1u);
    const std::vector<uint8_t> empty = { 0, 0, 0, 0 };
    component.deserializeState(empty.data(), empty.size());
    EXPECT_TRUE(component.getConnectors().empty());
}

TEST_F(MultiBlocks, APartWhoseChunkIsNotReadyMakesTheStructureNotReady)
{
    openLoaded();
    // With the lower casing in place, only the part in the chunk above is left to decide the
    // answer.
    put(origin + glm::ivec3(1, 0, 0), casing);
    // The gate has to be entered before the question is put, so that the upper chunk is still not
    // ready when the structure looks at it.
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    EXPECT_EQ(kind(tower).getStructure().getStateAt(*world, origin, 0, nullptr), MultiBlock::Structure::notReady);
    EXPECT_EQ(placement(tower), std::nullopt);
}

// A machine at the top of the integers whose structure would reach past it: the part beyond
// cannot stand there, so the structure is incomplete (and no chunk at the other end is asked for).
TEST_F(MultiBlocks, APartBeyondTheTopOfTheIntegersLeavesTheStructureIncomplete)
{
    openLoaded();
    const glm::ivec3 top { 8, 8, INT32_MAX };
    loadChunk(top);
    MultiBlock::Structure tall;
    // Both parts ask for air, so no block in the way can be the reason; only z = INT32_MAX + 1,
    // which has no int32 value, makes the structure fail.
    tall.add(0, 0, 0, "main:air");
    tall.add(0, 0, 1, "main:air");
    const uint32_t loaded = world->getNumLoadedChunks();
    EXPECT_EQ(tall.getStateAt(*world, top, 0, nullptr), MultiBlock::Structure::incomplete);
    EXPECT_EQ(world->getNumLoadedChunks(), loaded);
    EXPECT_TRUE(tall.containsBlock(*world, top, 0, top));
    // A wrapped sum would land on INT32_MIN and claim this cell as a part.
    EXPECT_FALSE(tall.containsBlock(*world, top, 0, { 8, 8, INT32_MIN }));
}

TEST_F(MultiBlocks, ProtectsThePartCellsOfItsStoredOrientationOnly)
{
    openLoaded();
    build(press, 1);
    world->setBlockAt(origin, press, 1, true);
    const Part& part = kind(press).getStructure().getParts()[0];
    EXPECT_FALSE(kind(press).isProtectorOf(*world, origin, origin));
    // Meta 1 turns the casing to (8, 7, 5). The cell for orientation 0, (9, 8, 5), is not
    // protected, nor is the machine's own.
    EXPECT_TRUE(kind(press).isProtectorOf(*world, origin, MultiBlock::Structure::getPartCell(part, origin, 1)));
    EXPECT_FALSE(kind(press).isProtectorOf(*world, origin, MultiBlock::Structure::getPartCell(part, origin, 0)));
}

TEST_F(MultiBlocks, ProtectsNothingWhileTheMachinesChunkIsNotReady)
{
    openLoaded();
    WorkerGate gate;
    ASSERT_TRUE(gate.waitUntilEntered());
    // The cell asked about below, (41, 8, 5), is the casing's place in orientation 0, so taking
    // the unknown meta of an unready chunk for 0 would wrongly answer true.
    const glm::ivec3 unready { 40, 8, 5 };
    EXPECT_FALSE(kind(press).isProtectorOf(*world, unready, unready + glm::ivec3(1, 0, 0)));
}

} // namespace quarrytide
