// Machine kinds on a real local world: the world asks a kind for its machine when a cell becomes
// that kind and drops the machine when the cell stops being it.

#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"

#include "blocks/BasicBlock.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// Adds no behaviour: its own type is what isOther finds through dynamic_cast.
class OtherMachine : public TestMachine {
public:
    using TestMachine::TestMachine;
};

// The mixin's template argument decides which machine class the world gets for a cell of this
// kind.
class OtherMachineKind : public BasicBlock, public MachineBlockMixin<OtherMachine> {
public:
    OtherMachineKind()
        : BasicBlock("main:testOtherMachine", "Other machine", 60.0f, "otherMachine")
    {
    }
};

class MachineBlocks : public LocalWorldFixture {
protected:
    MachineBlocks()
    {
        // gtest builds the fixture anew for each test, and the static keeps the registration to
        // the first one.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<OtherMachineKind>());
            kindsOnce::registerBlockOnce<BasicBlock>("main:testSpriteStone", "Sprite stone", 15.0f, "stone");
            return true;
        }();
        (void)registered;
    }

    static bool isOther(const std::shared_ptr<Machine>& machine)
    {
        return dynamic_cast<OtherMachine*>(machine.get()) != nullptr;
    }
};
} // namespace

TEST_F(MachineBlocks, AMachineKindReplacedByAnotherGetsANewMachineOfTheNewKind)
{
    LocalWorld& world = openLoaded();
    const glm::ivec3 pos { 3, 4, 5 };
    world.setBlockAt(pos, "main:testMachine", 0, true);
    const std::shared_ptr<Machine> first = world.getMachine(pos);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(isOther(first));
    EXPECT_EQ(first->blockId, blockId("main:testMachine"));
    // A weak_ptr does not add to use_count, so a final count of 1 is first alone, and 2 would mean
    // the world kept its reference.
    const std::weak_ptr<Machine> firstWatch = first;

    world.setBlockAt(pos, "main:testOtherMachine", 0, true);
    const std::shared_ptr<Machine> second = world.getMachine(pos);
    ASSERT_NE(second, nullptr);
    // Keeping first alive also gives this comparison its meaning, since a new machine can't be
    // given the address of one not yet freed.
    EXPECT_NE(second, first);
    EXPECT_TRUE(isOther(second));
    EXPECT_EQ(second->blockId, blockId("main:testOtherMachine"));
    EXPECT_EQ(second->pos, pos);
    EXPECT_EQ(world.getMachines().size(), 1u);
    EXPECT_EQ(firstWatch.use_count(), 1) << "only the test still holds the replaced machine";
}

TEST_F(MachineBlocks, TwoCellsOfOneKindGetTwoMachinesAndAPlainSpriteKindNone)
{
    LocalWorld& world = openLoaded();
    world.setBlockAt({ 1, 1, 1 }, "main:testOtherMachine", 0, false);
    world.setBlockAt({ 2, 1, 1 }, "main:testOtherMachine", 0, false);
    const std::shared_ptr<Machine> left = world.getMachine({ 1, 1, 1 });
    const std::shared_ptr<Machine> right = world.getMachine({ 2, 1, 1 });
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NE(left, right);
    EXPECT_EQ(world.getMachines().size(), 2u);

    // Replacing one cell's machine kind by a plain kind drops that machine only; the neighbour
    // must still be the same object, not one made again.
    world.setBlockAt({ 1, 1, 1 }, "main:testSpriteStone", 0, true);
    EXPECT_EQ(world.getMachine({ 1, 1, 1 }), nullptr);
    EXPECT_EQ(world.getMachine({ 2, 1, 1 }), right);
    // This cell had no machine before, so the plain kind neither finds nor makes one and the count
    // stays at 1.
    world.setBlockAt({ 5, 5, 5 }, "main:testSpriteStone", 0, true);
    EXPECT_EQ(world.getMachine({ 5, 5, 5 }), nullptr);
    EXPECT_EQ(world.getMachines().size(), 1u);
}

} // namespace quarrytide
