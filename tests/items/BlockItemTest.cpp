/*
 * Follows block stacks through decoding, merging, placing, collecting and drawing. Block kinds are
 * registered once and shared by the tests, so the fixture resets what the hanging block has
 * recorded before each test. Most placing tests open a world with a stone at 0 0 0, use a stack on
 * its top face, and then look at the cell above, the stack's count and the sounds. The world, the
 * hanging block and the standing entity write down what they are asked, which lets the tests check
 * the order and number of calls as well as the outcome.
 */
#include "items/BlockItem.h"
#include "support/KindsOnce.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "RecordingPainter.h"
#include "blocks/FluidBlock.h"
#include "entities/PlayerTriggerRegistry.h"
#include "foundation/Sound.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace {
using Bytes = std::vector<uint8_t>;
using itemTest::kinds;
using localWorldTest::describe;

// The name is what PlacingWorld writes into its notes, so a test can tell that the sound came from
// the dirt block.
Sound dirtPlacing("testDirtPlacing");

// A kind with no collision boxes, which nothing may replace.
class TorchBlock : public PlainBlock {
public:
    explicit TorchBlock(const std::string& name)
        : PlainBlock(name, 0.5f)
    {
    }
    // Leaves the list as it is. With no box to collide with, a torch can go into a cell where an
    // entity stands.
    void getCollisionBoxes(World&, glm::ivec3, std::vector<BoundingBox<double>>&) override { }
    bool isFullyOpaque() override { return false; }
};

// Reports the side it is placed against and chooses meta 3, unless told to refuse.
class HangingBlock : public PlainBlock {
public:
    explicit HangingBlock(const std::string& name)
        : PlainBlock(name, 1.0f)
    {
    }
    // The meta is set before the answer is given, so a refusal also comes back with meta 3. The
    // caller must then leave both the cell and the stack alone.
    bool canPlace(LocalWorld&, IWorldActor&, glm::ivec3, Side side, uint8_t& meta) override
    {
        sides.push_back(side.value);
        meta = 3;
        return !refuse;
    }

    // Grows with each call for as long as the registered block lives, so a test that compares the
    // whole list has to clear it first.
    std::vector<int> sides;
    bool refuse = false;
};

// References to registered blocks. The hanging block keeps its own type here so that tests can
// reach its recorded sides and its refusal switch.
struct TestBlocks {
    Block& stone;
    Block& dirt;
    Block& torch;
    HangingBlock& hanging;
};

// The static's initialiser runs on the first call, so the kinds are registered a single time
// however many tests ask for them.
const TestBlocks& blocks()
{
    static const TestBlocks registered = [] {
        // Has to come before the lookup of "main:testStone" below, whose result is dereferenced
        // without a check.
        localWorldTest::registerKinds();
        kinds();
        Block& dirt = kindsOnce::registerBlockOnce<PlainBlock>("main:testDirt", 1.0f);
        dirt.withPlacingSound(dirtPlacing);
        // Water has no member in TestBlocks; the tests put it into the world by its name.
        kindsOnce::registerBlockOnce<FluidBlock>("main:water", "main:water");
        return TestBlocks {
            *blockRegistry.getBlockByName("main:testStone"),
            dirt,
            kindsOnce::registerBlockOnce<TorchBlock>("main:testTorch"),
            kindsOnce::registerBlockOnce<HangingBlock>("main:testHanging"),
        };
    }();
    return registered;
}

// A world that notes each sound with the block in its cell at that moment.
class PlacingWorld : public localWorldTest::ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    // Takes a note and plays nothing. Because the cell is read at the moment of the call, the note
    // shows whether the sound came before or after the block was set.
    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3) override
    {
        Block* const present = getBlockAt(pos);
        sounds.push_back(sound.name + " at " + describe(pos) + " over " + (present ? present->getId() : "nothing"));
    }

    std::vector<std::string> sounds;
};

// Stands in one cell and collides with every collision box that overlaps it.
class StandingEntity : public Entity {
public:
    StandingEntity(World& world, uint64_t id, glm::ivec3 cell)
        : Entity(world, "main:testStanding", id)
        , cell(cell)
    {
    }

    void update() override { }
    void draw(IWorldPainter&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }
    bool wouldCollideWith(const std::vector<BoundingBox<double>>& boxes) override
    {
        // Counted before the answer is worked out, so that a test can see how many entities were
        // asked, whether or not they collide.
        ++questions;
        // The body fills 0.2 to 0.8 of its cell on each axis and the comparisons are strict, so a
        // box that merely reaches the cell's border does not count. For cell 0 0 1 the body starts
        // at z = 1.2, and a box below it that ends at z = 1 is no obstacle.
        const glm::dvec3 low = glm::dvec3(cell) + 0.2;
        const glm::dvec3 high = glm::dvec3(cell) + 0.8;
        for (const BoundingBox<double>& box : boxes) {
            if (glm::all(glm::lessThan(box.min, high)) && glm::all(glm::lessThan(low, box.max)))
                return true;
        }
        return false;
    }

    const glm::ivec3 cell;
    int questions = 0;
};

// The answers are fixed, so that the outcome of a use depends on the clicked cell, its side and
// the stack.
class TestActor : public IWorldActor {
public:
    Side getSideFacing2D() override { return Side::North; }
    bool isUsingItemDirectly() override { return false; }
};

class BlockItemFixture : public localWorldTest::LocalWorldFixture {
protected:
    BlockItemFixture()
    {
        // The blocks must be registered before they can be reset. The reset is needed because they
        // outlive the fixture: a refusal switched on by one test would otherwise spoil the next
        // one that places a hanging block.
        blocks();
        blocks().hanging.sides.clear();
        blocks().hanging.refuse = false;
    }

    // The stone at 0 0 0 is the block the tests click, which makes 0 0 1 the target of a use on
    // its top face.
    PlacingWorld& openPlacingWorld()
    {
        PlacingWorld& opened = openLoaded<PlacingWorld>();
        opened.setBlockAt({ 0, 0, 0 }, "main:testStone", 0, false);
        return opened;
    }

    // Dereferences the block at once, so it may be asked just for cells where the world has one to
    // return.
    std::string blockAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }

    TestActor actor;
};

// Without the NUL the bytes form a name that never ends, which the decoder must refuse.
Bytes nameBytes(const std::string& name, bool withNul)
{
    Bytes bytes(name.begin(), name.end());
    if (withNul)
        bytes.push_back(0);
    return bytes;
}

// The left side is taken by value and extended, so the operands in a longer chain keep their own
// bytes.
Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
} // namespace

TEST_F(BlockItemFixture, StateDecoding)
{
    struct Case {
        const char* label;
        Bytes bytes;
        size_t used;
        const char* block;
    };
    // The bytes used are the name's length plus its NUL: "main:testStone" has 14 characters, hence
    // 15. An unknown name is still read in full. A missing NUL uses nothing and leaves the block
    // as it was.
    const Case cases[] = {
        { "stone", nameBytes("main:testStone", true), 15, "main:testStone" },
        { "an unknown name reads as air", nameBytes("main:abcdefghijk", true), 17, "main:air" },
        { "bytes after the NUL are not read", nameBytes("main:testDirt", true) + nameBytes("zz", false), 14,
            "main:testDirt" },
        { "no NUL", nameBytes("main:testStone", false), 0, nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Starts from the torch, which none of the encoded names mention, so an untouched state
        // can be told from a decoded one.
        BlockItemState state { &blocks().torch };
        EXPECT_EQ(SerialCodec<BlockItemState>::decode(test.bytes.data(), test.bytes.size(), state), test.used);
        EXPECT_EQ(state.block->getId(), test.block ? test.block : "main:testTorch");
    }
    // The state holds the block's name alone. The count of 3 is no part of it, as the stack's
    // record carries that separately.
    ItemStack stone = blocks().stone.toItemStack(3);
    Bytes expected = nameBytes("main:testStone", true);
    Bytes bytes;
    kinds().block.serializeState(bytes, stone);
    EXPECT_EQ(bytes, expected);
}

TEST_F(BlockItemFixture, StacksCarryTheirBlock)
{
    ItemStack stone = blocks().stone.toItemStack(5);
    ItemStack more = blocks().stone.toItemStack(1);
    ItemStack dirt = blocks().dirt.toItemStack(5);
    EXPECT_EQ(stone.item, &kinds().block);
    EXPECT_EQ(stone.count, 5);
    EXPECT_EQ(kinds().block.getBlockInStack(stone), &blocks().stone);
    EXPECT_EQ(kinds().block.getDisplayName(stone), "main:testStone");
    EXPECT_TRUE(kinds().block.canMerge(stone, more));
    EXPECT_FALSE(kinds().block.canMerge(stone, dirt));
    ItemStack sticks(kinds().stick, 1);
    EXPECT_FALSE(kinds().block.canMerge(stone, sticks));
    // The kinds may not merge, so nothing moves over and the dirt stack keeps its 5.
    stone.insertFrom(dirt);
    EXPECT_EQ(dirt.count, 5);

    const Bytes record = serialize(stone);
    ItemStack decoded;
    ASSERT_EQ(deserialize(record.data(), record.size(), decoded), record.size());
    EXPECT_TRUE(decoded == stone);

    // Breaking a plain block yields one item of it.
    std::vector<ItemStack> harvested;
    // The cell at 0 0 0 holds stone, yet the yield is dirt: the item comes from the block that is
    // asked and not from what lies in the cell.
    blocks().dirt.getHarvestedStacks(openPlacingWorld(), { 0, 0, 0 }, harvested);
    ASSERT_EQ(harvested.size(), 1u);
    EXPECT_EQ(kinds().block.getBlockInStack(harvested[0]), &blocks().dirt);
}

TEST_F(BlockItemFixture, PlacingOnTheTopFace)
{
    PlacingWorld& placing = openPlacingWorld();
    ItemStack dirt = blocks().dirt.toItemStack(5);
    kinds().block.onUse(placing, actor, dirt, { 0, 0, 0 }, Side::Top);
    EXPECT_EQ(blockAt({ 0, 0, 1 }), "main:testDirt");
    // "over main:air" proves the order: the sound is asked for while the cell is still empty, and
    // the dirt is set afterwards.
    EXPECT_EQ(placing.sounds, (std::vector<std::string> { "testDirtPlacing at 0 0 1 over main:air" }));
    EXPECT_EQ(dirt.count, 4);
}

TEST_F(BlockItemFixture, CanPlaceIsAskedWithTheFaceTowardsTheClickedBlockAndGivesTheMeta)
{
    PlacingWorld& placing = openPlacingWorld();
    struct Case {
        glm::ivec3 clicked;
        Side side;
        glm::ivec3 target;
        int askedSide;
    };
    // The target is one step from the clicked cell through the clicked side, and the block is
    // asked about the opposite side. North adds one to y, so a click on 3 4 5 aims at 3 5 5 and
    // asks about South.
    const Case cases[] = {
        { { 0, 0, 0 }, Side::Top, { 0, 0, 1 }, Side::Bottom.value },
        { { 3, 4, 5 }, Side::North, { 3, 5, 5 }, Side::South.value },
        { { 3, 4, 5 }, Side::West, { 2, 4, 5 }, Side::East.value },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(describe(test.target));
        // With the list emptied for each case, the comparison below also proves that canPlace is
        // called exactly once per use.
        blocks().hanging.sides.clear();
        ItemStack hanging = blocks().hanging.toItemStack(2);
        kinds().block.onUse(placing, actor, hanging, test.clicked, test.side);
        EXPECT_EQ(blocks().hanging.sides, std::vector<int> { test.askedSide });
        EXPECT_EQ(blockAt(test.target), "main:testHanging");
        // 3 is what HangingBlock wrote through its meta argument, so the value must travel from
        // canPlace into the cell.
        EXPECT_EQ(placing.getBlockMeta(test.target), 3);
        EXPECT_EQ(hanging.count, 1);
    }

    // Stays set after this test ends; the fixture's constructor switches it off again for the next
    // one.
    blocks().hanging.refuse = true;
    ItemStack refused = blocks().hanging.toItemStack(2);
    kinds().block.onUse(placing, actor, refused, { 6, 6, 6 }, Side::Top);
    EXPECT_EQ(blockAt({ 6, 6, 7 }), "main:air");
    EXPECT_EQ(refused.count, 2);
}

TEST_F(BlockItemFixture, OnlyAirAndFluidAreReplaced)
{
    PlacingWorld& placing = openPlacingWorld();
    struct Case {
        const char* present;
        bool replaced;
    };
    // The torch has no collision boxes and is not opaque, and it still holds its place. What may
    // be replaced is therefore not decided by boxes.
    const Case cases[] = {
        { "main:water", true },
        { "main:testStone", false },
        { "main:testTorch", false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.present);
        placing.setBlockAt({ 0, 0, 1 }, test.present, 0, false);
        // One world serves all the cases, so sounds noted in an earlier case would be counted
        // again.
        placing.sounds.clear();
        ItemStack dirt = blocks().dirt.toItemStack(5);
        kinds().block.onUse(placing, actor, dirt, { 0, 0, 0 }, Side::Top);
        EXPECT_EQ(blockAt({ 0, 0, 1 }), test.replaced ? "main:testDirt" : test.present);
        EXPECT_EQ(dirt.count, test.replaced ? 4 : 5);
        EXPECT_EQ(placing.sounds.size(), test.replaced ? 1u : 0u);
    }
}

TEST_F(BlockItemFixture, AnEntityInTheWayRefusesOnlyAKindWithBoxesThere)
{
    PlacingWorld& placing = openPlacingWorld();
    // Two entities share the target cell so that the count of questions below can show where the
    // search stops.
    auto first = placing.spawn<StandingEntity>(glm::ivec3(0, 0, 1));
    auto second = placing.spawn<StandingEntity>(glm::ivec3(0, 0, 1));

    ItemStack dirt = blocks().dirt.toItemStack(5);
    kinds().block.onUse(placing, actor, dirt, { 0, 0, 0 }, Side::Top);
    EXPECT_EQ(blockAt({ 0, 0, 1 }), "main:air");
    EXPECT_EQ(dirt.count, 5);
    // The first collision settles the matter and the second entity is not asked. Adding both
    // counters keeps the check independent of which one came first.
    EXPECT_EQ(first->questions + second->questions, 1);
    EXPECT_TRUE(placing.sounds.empty());

    ItemStack torch = blocks().torch.toItemStack(1);
    kinds().block.onUse(placing, actor, torch, { 0, 0, 0 }, Side::Top);
    EXPECT_EQ(blockAt({ 0, 0, 1 }), "main:testTorch");
    // Placing the last torch uses the stack up, and an emptied stack loses its item pointer as
    // well as its count.
    EXPECT_TRUE(torch.isEmpty());
    EXPECT_EQ(torch.item, nullptr);
}

TEST_F(BlockItemFixture, AStackWithoutABlockDoesNothing)
{
    PlacingWorld& placing = openPlacingWorld();
    // Made straight from the item and not by a block's toItemStack, so the stack names no block.
    ItemStack bare(kinds().block, 3);
    kinds().block.onUse(placing, actor, bare, { 0, 0, 0 }, Side::Top);
    EXPECT_EQ(blockAt({ 0, 0, 1 }), "main:air");
    EXPECT_EQ(bare.count, 3);
    EXPECT_EQ(kinds().block.getDisplayName(bare), "");
    EXPECT_TRUE(kinds().block.getGrindingOutput(bare).isEmpty());
    EXPECT_EQ(kinds().block.getGlowColor(bare), glm::vec3(0.0f));
    RecordingPainter painter;
    // Even the "color 1" line that starts the drawing of a stone stack must be missing here.
    kinds().block.draw(painter, 0, 0, bare);
    kinds().block.draw3D(painter, glm::vec3(0.0f), bare);
    kinds().block.drawFlat(painter, glm::mat4(1.0f), bare);
    EXPECT_TRUE(painter.lines.empty());
}

TEST_F(BlockItemFixture, AStackWhoseBlockCannotBeNamedReadsAsEmptyAndAirIsNeverPlaced)
{
    const auto record = [](const Bytes& state) {
        Bytes bytes;
        // The count is written as one less, so 4 stands for 5 items. The state goes in as a list
        // with its own length, which lets a reader step past a state it can't use.
        serializeInto(bytes, std::string("main:block"), uint8_t { 4 }, state);
        return bytes;
    };
    struct Case {
        const char* label;
        Bytes state;
        const char* block;
    };
    // A kind that is unknown reads as air, and a stack of air is turned into an empty stack, so
    // the second and third cases end alike.
    const Case cases[] = {
        { "stone", nameBytes("main:testStone", true), "main:testStone" },
        { "a kind this build does not have", nameBytes("main:goneStone", true), nullptr },
        { "air by name", nameBytes("main:air", true), nullptr },
        { "a name without its NUL", nameBytes("main:testStone", false), nullptr },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Between two sound records, so that the list shows the bytes were read past it.
        const std::vector<ItemStack> around { blocks().dirt.toItemStack(2), blocks().dirt.toItemStack(3) };
        // The leading 3 is the length of the list, which is put together by hand from three
        // records.
        Bytes bytes = serialize(uint32_t { 3 }, around[0]);
        bytes = bytes + record(test.state) + serialize(around[1]);
        std::vector<ItemStack> decoded;
        // Everything must be used up. If a bad state in the middle were measured wrongly, the last
        // stack would be read from the wrong place.
        ASSERT_EQ(deserialize(bytes.data(), bytes.size(), decoded), bytes.size());
        ASSERT_EQ(decoded.size(), 3u);
        EXPECT_EQ(decoded[2].count, 3);
        if (!test.block) {
            EXPECT_TRUE(decoded[1].isEmpty());
            EXPECT_EQ(decoded[1].item, nullptr);
            // An empty stack has no item, so there is no block to ask for below.
            continue;
        }
        EXPECT_EQ(decoded[1].count, 5);
        EXPECT_EQ(kinds().block.getBlockInStack(decoded[1])->getId(), test.block);
    }

    // An air stack made in code still places nothing: the water it would land in stays.
    PlacingWorld& placing = openPlacingWorld();
    // Water would give way to another block, so the cell changes if air is placed after all. The
    // meta of 200 shows that the water was not even set anew.
    placing.setBlockAt({ 0, 0, 1 }, "main:water", 200, false);
    ItemStack air = blockRegistry.getAirBlock()->toItemStack(2);
    kinds().block.onUse(placing, actor, air, { 0, 0, 0 }, Side::Top);
    EXPECT_EQ(blockAt({ 0, 0, 1 }), "main:water");
    EXPECT_EQ(placing.getBlockMeta({ 0, 0, 1 }), 200);
    EXPECT_EQ(air.count, 2);
}

TEST_F(BlockItemFixture, CollectingRaisesTheItemAndTheBlockTrigger)
{
    localWorldTest::ServerLikeWorld& opened = openLoaded();
    const auto player = opened.addPlayer();
    // Progress has one bit for each achievement number, and the names below take the numbers 0, 1
    // and 2 in order.
    const std::string milestone = "test:collected";
    int achievement = 0;
    for (const char* name :
        { "main:ItemCollected::main:block", "main:BlockCollected::main:testStone", "main:ItemCollected::main:stick" })
        playerTriggerRegistry.when(name, milestone, achievement++);

    ItemStack dirt = blocks().dirt.toItemStack(1);
    kinds().block.onCollectedBy(*player, dirt);
    // Dirt raises bit 0 through the block item. Its own block trigger has no achievement attached,
    // so bit 1 has to wait for stone.
    EXPECT_EQ(player->progress[milestone], 0b001u);
    ItemStack stone = blocks().stone.toItemStack(1);
    kinds().block.onCollectedBy(*player, stone);
    EXPECT_EQ(player->progress[milestone], 0b011u);
    // The stick is no block item, so its own item trigger sets bit 2, and the 7 sticks still count
    // as one event.
    ItemStack stick(kinds().stick, 7);
    kinds().stick.onCollectedBy(*player, stick);
    EXPECT_EQ(player->progress[milestone], 0b111u);
}

TEST(BlockItem, ModelMatrices)
{
    // The cube is drawn at half size with its middle on the given point, so its corner lies a
    // quarter below it on each axis: 10 - 0.25 = 9.75. The last column is replaced whole because
    // mat4(0.5f) would leave 0.5 in its w.
    glm::mat4 expected(0.5f);
    expected[3] = glm::vec4(9.75f, 19.75f, 29.75f, 1.0f);
    EXPECT_EQ(BlockItem::spinningModelMatrix({ 10.0f, 20.0f, 30.0f }, 0.0f), expected);

    // A quarter turn, counter-clockwise seen from above, takes the middle of the cube's +x face
    // to the +y side.
    const glm::mat4 turned = BlockItem::spinningModelMatrix({ 0.0f, 0.0f, 0.0f }, glm::half_pi<float>());
    // The middle of the +x face is 0.5 from the cube's centre, which half size makes 0.25. The
    // turn moves that from x to y; the cosine of a rounded quarter turn is not exactly 0, hence
    // the tolerance.
    const glm::vec4 face = turned * glm::vec4(1.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_NEAR(face.x, 0.0f, 1e-6f);
    EXPECT_NEAR(face.y, 0.25f, 1e-6f);
    EXPECT_NEAR(face.z, 0.0f, 1e-6f);

    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    // Unlike the spinning cube, the flat one stands on the point: the middle of its bottom lands
    // on the matrix's origin, and the middle of its top half a unit above.
    const glm::vec4 bottomMiddle = BlockItem::flatModelMatrix(moved) * glm::vec4(0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(bottomMiddle, glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
    const glm::vec4 top = BlockItem::flatModelMatrix(glm::mat4(1.0f)) * glm::vec4(0.5f, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(top, glm::vec4(0.0f, 0.0f, 0.5f, 1.0f));
}

TEST_F(BlockItemFixture, DrawingAsksTheBlock)
{
    RecordingPainter painter;
    // Time 0 gives a turn of 0, so the recorded model matrix can be compared exactly with the one
    // for angle 0.
    painter.milliseconds = 0;
    ItemStack stone = blocks().stone.toItemStack(1);
    kinds().block.draw(painter, 4, 5, stone);
    kinds().block.draw3D(painter, { 10.0f, 20.0f, 30.0f }, stone);
    EXPECT_EQ(painter.lines, (std::vector<std::string> { "color 1", "material 4 5", "model main:testStone" }));
    EXPECT_EQ(painter.models.at(0), BlockItem::spinningModelMatrix({ 10.0f, 20.0f, 30.0f }, 0.0f));
}

} // namespace quarrytide
