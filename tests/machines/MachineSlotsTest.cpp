// The slot lists of every inventory machine: slot numbers outside the list, and a saved list of
// another length, which leaves the constructed slots and logs one warning.

#include "machines/EnergyMachineFixture.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace energyTest;

namespace {
using MachineSlotsTest = EnergyMachineFixture;
} // namespace

TEST_F(MachineSlotsTest, EveryKindKeepsItsSlotsAgainstOutsideNumbersAndListsOfAnotherLength)
{
    struct Case {
        const char* kind;
        int slots;
    };
    const Case cases[] = {
        { "main:testAccumulator", 2 },
        { "main:testSteelBarrel", 2 },
        { "main:testCombustion", 2 },
        { "main:testSteam", 3 },
        { "main:stonePot", 3 },
        { "main:testGrindingBowl", 2 },
        { "main:testOilRefinery", 3 },
    };
    openLoaded();
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const glm::ivec3 pos { x, 2, 2 };
        x += 2;
        world->setBlockAt(pos, c.kind, 0, true);
        auto& inventory = dynamic_cast<IInventory&>(*world->getMachine(pos));
        ASSERT_EQ(inventory.getNumSlots(), c.slots);
        // A capsule is allowed in a slot of each kind.
        inventory.setStackInSlot(0, ItemStack(capsule(), 1));
        inventory.setStackInSlot(-1, ItemStack(capsule(), 1));
        inventory.setStackInSlot(c.slots, ItemStack(capsule(), 1));
        EXPECT_TRUE(inventory.getStackInSlot(-1).isEmpty());
        EXPECT_TRUE(inventory.getStackInSlot(c.slots).isEmpty());

        Machine& machine = *world->getMachine(pos);
        std::vector<uint8_t> state = machineState(machine);
        // The same state with one more (empty) stack in its list.
        state[0] = static_cast<uint8_t>(c.slots + 1);
        state.insert(state.begin() + 4, 0);
        CaptureStdout capture;
        machine.deserializeState(state.data(), state.size());
        const std::string log = capture.finish();
        EXPECT_EQ(countOccurrences(log, "the saved slot list holds"), 1u);
        EXPECT_EQ(countOccurrences(log, formatString("at $+ 2 2", pos.x)), 1u);
        EXPECT_EQ(inventory.getStackInSlot(0).item, static_cast<Item*>(&capsule()));
        // The fields after the list are still read.
        EXPECT_EQ(machineState(machine).size() + 1, state.size());
    }
}

} // namespace quarrytide
