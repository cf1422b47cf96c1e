/*
 * Tests a door that fills three cells, from its sprites to placing, opening, blocking and
 * breaking. Each part's meta holds the part number, counted from the bottom, in its lowest two
 * bits, plus 4 times the facing side, plus 16 while open. A closed door facing North therefore
 * reads 12, 13, 14 from the bottom up. The world tests place a door by a player's click, a direct
 * block write or a placer machine, then compare the three cells, the held stack or the drops.
 */
#include "blocks/kinds/Door.h"

#include <gtest/gtest.h>

#include "KindsWorldFixture.h"
#include "blocks/kinds/MachineBlocks.h"
#include "machines/MBlockPlacer.h"
#include "machines/components/ElectricComponent.h"

namespace quarrytide {

namespace {
class Doors : public kindsTest::KindsWorldFixture {
protected:
    Doors()
    {
        // Facing North: half a turn.
        player->yaw = 3.1415f;
    }

    std::vector<int> doorMetas()
    {
        return { metaAt(bottom), metaAt(bottom + glm::ivec3(0, 0, 1)), metaAt(bottom + glm::ivec3(0, 0, 2)) };
    }
    std::vector<std::string> doorCells()
    {
        std::vector<std::string> names;
        for (int z = 0; z < 3; ++z)
            names.push_back(at(bottom + glm::ivec3(0, 0, z))->getId());
        return names;
    }
    // Starts from a fresh stack of two, so the count afterwards tells the outcome: 1 if the door
    // was placed, 2 if it was refused. Clicking the top face of the cell below makes `bottom` the
    // door's lowest cell.
    void placeDoor()
    {
        hold(stackOf(kind.door, 2));
        click(bottom - glm::ivec3(0, 0, 1), Side::Top);
    }

    const glm::ivec3 bottom { 8, 8, 0 };
};

// Registers the block placer before the fixture's world takes its block table.
struct PlacerKind {
    PlacerKind() { kindsOnce::registerBlockOnce<BlockPlacer>("main:doorTestPlacer"); }
};

// C++ builds bases in the order they are listed, so PlacerKind must stay ahead of Doors for its
// registration to come first.
class DoorPlacer : private PlacerKind, public Doors { };

} // namespace

TEST(DoorSprites, PanelsLieAgainstTheFacingSideClosedAndSwingAQuarterTurnOpen)
{
    const std::vector<SpriteBlock::Sprite> states = Door::makeSprites();
    ASSERT_EQ(states.size(), 32u);
    struct Case {
        int index;
        std::string name;
        BoundingBox<int> panel;
    };
    // The index is the meta: 22 is 16 + 1 * 4 + 2, an open door facing East, top part. Panels are
    // 3 voxels thick, and opening turns them anticlockwise as seen from above, so a North panel
    // moves to the West side and an East panel to the North side.
    for (const Case& expected : std::vector<Case> {
             { 0, "closedWest0", { { 0, 0, 0 }, { 3, 8, 8 } } },
             { 5, "closedEast1", { { 5, 0, 0 }, { 8, 8, 8 } } },
             { 14, "closedNorth2", { { 0, 5, 0 }, { 8, 8, 8 } } },
             { 16, "openWest0", { { 0, 0, 0 }, { 8, 3, 8 } } },
             { 22, "openEast2", { { 0, 5, 0 }, { 8, 8, 8 } } },
             { 25, "openSouth1", { { 5, 0, 0 }, { 8, 8, 8 } } },
             { 28, "openNorth0", { { 0, 0, 0 }, { 3, 8, 8 } } },
         }) {
        SCOPED_TRACE(expected.index);
        EXPECT_EQ(states[expected.index].name, expected.name);
        EXPECT_EQ(states[expected.index].boxes, kindsTest::VoxelBoxes { expected.panel });
        EXPECT_EQ(states[expected.index].textures[Side::Top.value], "door");
    }
    // Two bits can hold 3 but the parts run from 0 to 2, so these indices, which have 3 in the
    // part bits, get no boxes.
    for (const int unused : { 3, 7, 19, 31 }) {
        EXPECT_EQ(states[unused].name, "");
        EXPECT_TRUE(states[unused].boxes.empty());
    }
}

// At the top of the integers a door's three cells must lie below it: one that would pass the top
// is refused and places nothing, one that just fits is placed.
TEST_F(Doors, AtTheTopOfTheIntegersADoorFitsOrIsRefused)
{
    // Clearing the low four bits gives the lowest z of the topmost 16-cell chunk, the one that
    // holds the cells used here.
    loadChunk({ 0, 0, INT32_MAX & -16 });
    uint8_t meta = 0;
    // The top part would need z INT32_MAX + 1, which an int32 cannot hold.
    EXPECT_FALSE(kind.door.canPlace(*localWorld, *player, { 8, 8, INT32_MAX - 1 }, Side::Top, meta));
    EXPECT_EQ(at({ 8, 8, INT32_MAX })->getId(), "main:air");
    EXPECT_TRUE(kind.door.canPlace(*localWorld, *player, { 8, 8, INT32_MAX - 2 }, Side::Top, meta));
    EXPECT_EQ(at({ 8, 8, INT32_MAX })->getId(), "main:air");
    // Placing the bottom part writes the two above it, the last at the top of the integers.
    localWorld->setBlockAt({ 8, 8, INT32_MAX - 2 }, kind.door.getId(), meta, true);
    EXPECT_EQ(at({ 8, 8, INT32_MAX })->getId(), "main:oakDoor");
    // The bottom part has 0 in its two part bits, so setting 2 there gives the top part's meta
    // with the same facing.
    EXPECT_EQ(metaAt({ 8, 8, INT32_MAX }), meta | 2);
}

TEST_F(Doors, FillThreeCellsFacingThePlayerOrNothing)
{
    // The metas expected below rest on this facing: North is side 3, and 3 * 4 = 12.
    ASSERT_EQ(player->getSideFacing2D(), Side::North);
    set(bottom + glm::ivec3(0, 0, 2), kind.stone);
    placeDoor();
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:air", "main:air", "main:kindStone" }));
    EXPECT_EQ(player->holdingStack().count, 2);

    set(bottom + glm::ivec3(0, 0, 2), *localWorld->getBlockById(0));
    placeDoor();
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:oakDoor", "main:oakDoor", "main:oakDoor" }));
    EXPECT_EQ(doorMetas(), (std::vector<int> { 12, 13, 14 }));
    EXPECT_EQ(player->holdingStack().count, 1);
}

TEST_F(Doors, CanPlaceOnlyAsksAndEveryCellMustBeFreeOfEntities)
{
    uint8_t meta = 0;
    EXPECT_TRUE(kind.door.canPlace(*localWorld, *player, bottom, Side::Bottom, meta));
    EXPECT_EQ(meta, 12);
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:air", "main:air", "main:air" }));

    // A dropped item in one cell of the door's closed panel (against the North side).
    struct Case {
        const char* name;
        glm::dvec3 item;
        bool placed;
    };
    // The closed North panel spans y 8.625 to 9, so an item at y 8.6 reaches into it by its own
    // size. The door's cells span z 0 to 3, which leaves the item at z 3.5 clear of them.
    const Case cases[] = {
        { "in the bottom cell", { 8.5, 8.6, 0.5 }, false },
        { "in the middle cell", { 8.5, 8.6, 1.5 }, false },
        { "in the top cell", { 8.5, 8.6, 2.5 }, false },
        { "above the door", { 8.5, 8.6, 3.5 }, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (int z = 0; z < 3; ++z)
            set(bottom + glm::ivec3(0, 0, z), *localWorld->getBlockById(0));
        const auto item = localWorld->spawn<ItemEntity>(test.item, glm::vec3(0.0f), stackOf(kind.stone));
        placeDoor();
        EXPECT_EQ(at(bottom + glm::ivec3(0, 0, 2)) == &kind.door, test.placed);
        EXPECT_EQ(player->holdingStack().count, test.placed ? 1 : 2);
        // An item left in the door's cells would still be in the way when the last case expects
        // the door to be placed.
        item->despawn();
    }
}

TEST_F(DoorPlacer, AnUnpoweredPlacerFedADoorMakesNothingAndAPoweredOneAWholeDoor)
{
    // The placer stands just south of `bottom` and faces North, so the cell in front of it is the
    // door's lowest cell.
    const glm::ivec3 placerPos = bottom - glm::ivec3(0, 1, 0);
    set(placerPos, *blockRegistry.getBlockByName("main:doorTestPlacer"), static_cast<uint8_t>(Side::North.value));
    auto placer = std::dynamic_pointer_cast<MBlockPlacer>(localWorld->getMachine(placerPos));
    ASSERT_TRUE(placer);
    ItemStack doors = stackOf(kind.door, 3);
    for (int round = 0; round < 3; ++round)
        placer->onItemStackEntering(Side::West, doors);
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:air", "main:air", "main:air" }));
    EXPECT_EQ(doors.count, 3);

    placer->getComponent<ElectricComponent>().addEnergy(100);
    // The same call that did nothing in three rounds without energy now places one door and takes
    // it from the stack passed in.
    placer->onItemStackEntering(Side::West, doors);
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:oakDoor", "main:oakDoor", "main:oakDoor" }));
    // 8 is 2 * 4, a closed door against the South side of its cells, which is the side next to the
    // placer.
    EXPECT_EQ(doorMetas(), (std::vector<int> { 8, 9, 10 }));
    EXPECT_EQ(doors.count, 2);
}

TEST_F(Doors, AnyPartOpensAndClosesTheWholeDoor)
{
    placeDoor();
    // Opens the door at one part and closes it at the mirrored one, giving the pairs bottom and
    // top, middle and middle, top and bottom. Opening adds 16 to each part, so 12 becomes 28.
    for (int part = 0; part < 3; ++part) {
        click(bottom + glm::ivec3(0, 0, part), Side::South);
        EXPECT_EQ(doorMetas(), (std::vector<int> { 28, 29, 30 }));
        click(bottom + glm::ivec3(0, 0, 2 - part), Side::South);
        EXPECT_EQ(doorMetas(), (std::vector<int> { 12, 13, 14 }));
    }
    // The held door was not used.
    EXPECT_EQ(player->holdingStack().count, 1);
}

TEST_F(Doors, BreakingOnePartRemovesTheDoorAndDropsOne)
{
    placeDoor();
    // Breaking the middle part means the removal has to reach both up and down, yet a single item
    // drops.
    localWorld->breakBlock(bottom + glm::ivec3(0, 0, 1), true);
    EXPECT_EQ(doorCells(), (std::vector<std::string> { "main:air", "main:air", "main:air" }));
    EXPECT_EQ(droppedStacks(), (std::vector<std::string> { "main:oakDoor x1" }));
}

TEST_F(Doors, OnlyAClosedDoorBlocksEntities)
{
    placeDoor();
    // The box fills the whole bottom cell, so it meets a panel on whichever side that lies. The
    // bottom part's false result after opening thus cannot come from the panel having merely moved
    // aside.
    const BoundingBox<double> wholeCell { { 8.0, 8.0, 0.0 }, { 9.0, 9.0, 1.0 } };
    EXPECT_TRUE(kind.door.isIntersectedBy(*localWorld, bottom, wholeCell));
    click(bottom, Side::South);
    for (int part = 0; part < 3; ++part)
        EXPECT_FALSE(kind.door.isIntersectedBy(*localWorld, bottom + glm::ivec3(0, 0, part), wholeCell));
}

} // namespace quarrytide
