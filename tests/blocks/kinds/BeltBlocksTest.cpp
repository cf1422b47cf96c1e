// The belt block kinds in a real local world: conveyors forming belts and taking items by hand,
// the rollers, the extractor's placement against its source, the junction's turns, and the
// running motor's sound and push.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/kinds/MachineBlockFixture.h"

namespace quarrytide {

using namespace machineBlockTest;

namespace {
// Colours handed to use to say which zone of the conveyor was clicked: red for the rollers, green
// for the belt surface.
constexpr RGBABytes rollers { 255, 0, 0, 255 };
constexpr RGBABytes beltSurface { 0, 255, 0, 255 };

using BeltKinds = MachineBlockFixture;
} // namespace

TEST_F(BeltKinds, AConveyorTravelsTheWayItsPlacerFacesAndJoinsTheBeltAhead)
{
    // The actor looks North, and the conveyor's meta becomes that side's value, 3.
    FacingActor north(Side::North);
    ASSERT_TRUE(placeAs(north, cell, "main:conveyorBelt"));
    EXPECT_EQ(meta(cell), 3);
    // The second conveyor lies one cell further North, in the travel direction, so it lengthens
    // the existing belt to 2 instead of starting another.
    ASSERT_TRUE(placeAs(north, cell + glm::ivec3(0, 1, 0), "main:conveyorBelt"));
    ASSERT_EQ(belts().size(), 1u);
    EXPECT_EQ(belts()[0]->direction, Side::North);
    EXPECT_EQ(belts()[0]->length, 2u);
    // Removing the rear cell shortens the belt; the remaining conveyor keeps a belt of length 1.
    clear(cell);
    ASSERT_EQ(belts().size(), 1u);
    EXPECT_EQ(belts()[0]->length, 1u);
}

TEST_F(BeltKinds, TheBeltSurfaceTakesOneHeldItemAndTheRollersAdvanceTheBelt)
{
    place(cell, "main:conveyorBelt", Side::East.value);
    hold(pebbles(10));
    use(cell, Side::Top, beltSurface);
    // One pebble of the ten moves to the belt, however large the stack is.
    EXPECT_EQ(player().holdingStack().count, 9);
    Belt& belt = *belts().at(0);
    ASSERT_EQ(belt.items.size(), 1u);
    // Taken before the roller click, so the check below measures the advance alone and not where
    // the item was first put down.
    const int32_t before = positions(belt)[0];

    const size_t viewsBefore = beltWorld().views().size();
    use(cell, Side::Top, rollers);
    // One roller click moves the item a single position and, unlike the surface, takes nothing
    // from the hand.
    EXPECT_EQ(positions(belt)[0], before + 1);
    EXPECT_EQ(player().holdingStack().count, 9);
    EXPECT_GE(beltWorld().views().size(), viewsBefore);
    ASSERT_FALSE(beltWorld().views().empty());
    // The view carries its own copy of the belt's state, so its time has to match the belt after
    // the manual advance.
    EXPECT_EQ(beltWorld().views().begin()->second.belt.time, belt.time);

    // The green zone of a side face is the held item's use: a held block goes next to it.
    hold(stoneBlocks(1));
    use(cell, Side::West, beltSurface);
    EXPECT_EQ(nameAt(cell - glm::ivec3(1, 0, 0)), "main:testStone");
    // Still the single pebble: the stone went into the world and not onto the belt.
    EXPECT_EQ(belt.items.size(), 1u);
}

TEST_F(BeltKinds, AnExtractorGoesOnlyAgainstASourceSideAndFacesAwayFromIt)
{
    FacingActor actor(Side::North);
    // Two cells up leaves room to try an extractor underneath the crate as well as on top of it.
    const glm::ivec3 crate = cell + glm::ivec3(0, 0, 2);
    place(crate, "main:crate", 0);
    // side is the extractor's face touching the crate.
    EXPECT_FALSE(placeAs(actor, crate + glm::ivec3(0, 0, 1), "main:itemExtractor", Side::Bottom));
    EXPECT_FALSE(placeAs(actor, crate - glm::ivec3(0, 0, 1), "main:itemExtractor", Side::Top));
    // A horizontal side is not enough: the stone is touched on its West side below, but it is no
    // source.
    const glm::ivec3 stone = cell + glm::ivec3(4, 0, 0);
    place(stone, "main:testStone", 0);
    EXPECT_FALSE(placeAs(actor, stone - glm::ivec3(1, 0, 0), "main:itemExtractor", Side::East));

    const glm::ivec3 westOfCrate = crate - glm::ivec3(1, 0, 0);
    ASSERT_TRUE(placeAs(actor, westOfCrate, "main:itemExtractor", Side::East));
    EXPECT_EQ(nameAt(westOfCrate), "main:itemExtractor");
    // The low two bits hold the output side. The extractor touches the crate with its East face,
    // so it puts items out to the West.
    EXPECT_EQ(Side { meta(westOfCrate) & 3 }, Side::West);
    // Bit 4 marks the running state: meta 4 hums, while meta 3 is only a direction and stays
    // silent.
    EXPECT_EQ(&kind("main:itemExtractor").getBackgroundSound(4), &Sound::motor);
    EXPECT_EQ(&kind("main:itemExtractor").getBackgroundSound(3), &Sound::NONE);
}

TEST_F(BeltKinds, AJunctionLooksAtItsPlacerAndTheScrewdriverTurnsItsInput)
{
    FacingActor east(Side::East);
    ASSERT_TRUE(placeAs(east, cell, "main:beltJunction"));
    // The placer faces East, so the input points back at them, to the West, which is meta 0.
    EXPECT_EQ(meta(cell), 0);
    holdScrewdriver();
    // The input steps through West, East, South and North by side value, wrapping from 3 back to
    // 0.
    for (const uint8_t next : { 1, 2, 3, 0 }) {
        use(cell);
        EXPECT_EQ(meta(cell), next);
    }
    // Any screwdriver still in hand would turn the junction again, so a plain item is needed to
    // open the panel.
    hold(pebbles(1));
    use(cell);
    auto* const panel = dynamic_cast<BeltJunctionController*>(player().getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getMachine(), world->getMachine(cell));
}

TEST_F(BeltKinds, ARunningMotorHumsAndPushesWhatStandsOnIt)
{
    Block& motor = kind("main:beltMotor");
    // Bit 16 marks the running state and the low two bits hold the direction, so 16 | 3 is a
    // running motor facing North.
    EXPECT_EQ(&motor.getBackgroundSound(16 | 3), &Sound::motor);
    EXPECT_EQ(&motor.getBackgroundSound(3), &Sound::NONE);

    place(cell, "main:beltMotor", 16 | Side::North.value);
    player().conveyorVelocity = glm::dvec3(0.0);
    // The hook is called directly, so the push can be read without the player moving in between.
    motor.onWalkingOver(*world, cell, player());
    EXPECT_EQ(player().conveyorVelocity, glm::dvec3(0.0, 1.0 / 48.0, 0.0));

    place(cell, "main:beltMotor", 16 | Side::West.value);
    // The velocity is deliberately not cleared after the North push. The result has no y part
    // left, so a running motor replaces the velocity instead of adding to it.
    motor.onWalkingOver(*world, cell, player());
    EXPECT_EQ(player().conveyorVelocity, glm::dvec3(-1.0 / 48.0, 0.0, 0.0));

    // Cleared here because an idle motor writes nothing, and the earlier West push would otherwise
    // still be there.
    player().conveyorVelocity = glm::dvec3(0.0);
    place(cell, "main:beltMotor", Side::East.value);
    motor.onWalkingOver(*world, cell, player());
    EXPECT_EQ(player().conveyorVelocity, glm::dvec3(0.0));
}

TEST(BeltKindStates, ConveyorJunctionAndExtractorStates)
{
    // This test has no fixture, so the kinds must be registered before kind looks them up.
    registerMachineBlockKinds();
    const std::vector<std::string>& names = ConveyorBelt::getStateNames();
    // Two activity states times four numbers times four sides. The index is 16 for active, plus 4
    // times the number, plus the side value: 31 = 16 + 4 * 3 + 3 gives "activeNorth3".
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names[0], "inactiveWest0");
    EXPECT_EQ(names[1], "inactiveEast0");
    EXPECT_EQ(names[4], "inactiveWest1");
    EXPECT_EQ(names[16], "activeWest0");
    EXPECT_EQ(names[31], "activeNorth3");
    EXPECT_EQ(dynamic_cast<SpriteBlock&>(kind("main:beltMotor")).getStateNames(), names);

    const std::vector<SpriteBlock::Sprite> junction = BeltJunction::makeSprites();
    ASSERT_EQ(junction.size(), 4u);
    // Textures are listed by side value: West, East, South, North, Bottom, Top. With the input on
    // South the default output is opposite, on North, and the top picture carries the same index,
    // 2.
    const std::array<std::string, 6> southInput = { "beltJunction/outputNeg", "beltJunction/outputPos",
        "beltJunction/input", "beltJunction/outputDefault", "beltJunction/data", "beltJunction/top/2" };
    EXPECT_EQ(junction[2].name, "inputSouth");
    EXPECT_EQ(junction[2].textures, southInput);

    const std::vector<SpriteBlock::Sprite> extractor = ItemExtractor::makeSprites();
    ASSERT_EQ(extractor.size(), 8u);
    EXPECT_EQ(extractor[5].name, "outputEast");
    // State 5 is 4 + 1, the running form of East; running changes neither the name nor the
    // textures.
    EXPECT_EQ(extractor[5].textures, extractor[1].textures);
    EXPECT_EQ(extractor[1].textures[1], "itemExtractor/output");
    EXPECT_EQ(extractor[1].textures[0], "itemExtractor/side");
    EXPECT_EQ(extractor[1].textures[4], "itemExtractor/electricInput");

    struct Case {
        const char* name;
        const char* displayName;
        float hardness;
    };
    for (const Case& test :
        { Case { "main:conveyorBelt", "Conveyor Belt", 60 }, Case { "main:beltMotor", "Belt Motor", 60 },
            Case { "main:beltJunction", "Belt Junction", 90 }, Case { "main:itemExtractor", "Item Extractor", 60 } }) {
        Block& block = kind(test.name);
        EXPECT_EQ(block.getDisplayName(), test.displayName);
        EXPECT_EQ(block.getHardness(), test.hardness);
        EXPECT_TRUE(block.canManuallyDig());
    }
    EXPECT_NE(dynamic_cast<MachineBlockMixin<MBeltMotor>*>(&kind("main:beltMotor")), nullptr);
    // A conveyor's state lives in its belt, so the kind must not present itself as a machine
    // block, while the motor does.
    EXPECT_EQ(dynamic_cast<IMachineBlock*>(&kind("main:conveyorBelt")), nullptr);
}

} // namespace quarrytide
