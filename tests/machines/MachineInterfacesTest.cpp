// The defaults of the machine interfaces, and the record of an extraction mode with its list.

#include <gtest/gtest.h>

#include "items/ItemFilter.h"
#include "items/ItemStack.h"
#include "machines/IBeltMachine.h"
#include "machines/IDataMachine.h"
#include "machines/IElectricMachine.h"
#include "machines/IFluidMachine.h"
#include "machines/belts/Belt.h"
#include "support/TestItems.h"

namespace quarrytide {

namespace {
using Mode = IBeltMachine::ExtractionModeSpec;

// Pins what the machine interfaces answer when a class adds next to nothing to them. The four
// small classes override at most one method each, so the first two tests reach the inherited
// answers, side by side over all sides. The last test leaves the machines aside: it fixes the byte
// form of an extraction mode list, reads it back, and feeds the decoder broken input.
class PlainBeltMachine : public IBeltMachine { };

class PlainDataMachine : public IDataMachine {
public:
    Side getDataInputSide() override { return Side::North; }
};

class PlainElectricMachine : public IElectricMachine {
public:
    bool canConnectElectricWire(Side) override { return true; }
};

class PlainFluidMachine : public IFluidMachine {
public:
    bool canConnectFluidPipe(Side) override { return true; }
};
} // namespace

TEST(MachineInterfaces, ABeltMachineThatOverridesNothingTakesPartInNothing)
{
    const auto item = makeTestItem("main:testInterfaceItem", "Thing");
    PlainBeltMachine machine;
    CompleteItemFilter anything;
    for (const Side side : Side::all) {
        // A fresh stack for each side, so a default that took items on one side could not disturb
        // the check of the next.
        ItemStack stack(*item, 5);
        machine.onItemStackEntering(side, stack);
        EXPECT_EQ(stack.item, item.get());
        EXPECT_EQ(stack.count, 5);
        EXPECT_TRUE(machine.tryExtractItem(side, anything, 0).isEmpty());
        EXPECT_FALSE(machine.canConnectExtractor(side));
        std::vector<std::shared_ptr<Belt>> belts;
        machine.getBeltsBranchingFrom(side, belts);
        EXPECT_TRUE(belts.empty());
        // The list starts with an entry of its own to show that the default appends its mode and
        // leaves what the caller had already collected.
        std::vector<Mode> modes { { 7, "kept" } };
        machine.getExtractionModes(side, modes);
        EXPECT_EQ(modes, (std::vector<Mode> { { 7, "kept" }, { 0, "Any slot" } }));
    }
}

TEST(MachineInterfaces, TheOtherInterfacesDefaultToTakingAndGivingNothing)
{
    PlainDataMachine data;
    EXPECT_EQ(data.getDataOutputSide(), Side::North);
    EXPECT_EQ(data.getActiveChannels(), DataLink::ChannelSet());
    // Nothing to compare here: the default only has to accept a verb and return.
    data.onDataInputVerb("TurnOn");

    PlainElectricMachine electric;
    PlainFluidMachine fluid;
    for (const Side side : Side::all) {
        EXPECT_FALSE(electric.canDrainEnergyFromSide(side));
        EXPECT_EQ(fluid.getMaxFluidToAccept(side, "main:water"), 0);
        EXPECT_EQ(fluid.getMaxFluidToRelease(side, "main:water"), 0);
    }
    // The side is optional in both fluid queries, so the call without one is checked apart from
    // the loop.
    EXPECT_EQ(fluid.getMaxFluidToAccept(std::nullopt, "main:water"), 0);
    EXPECT_EQ(fluid.getMaxFluidToRelease(std::nullopt, "main:water"), 0);
}

TEST(MachineInterfaces, TheModeListRoundTripsAndItsDecoderRefusesDamage)
{
    // The second mode has four different bytes in its number, which shows the byte order, and an
    // empty name, which still takes one byte.
    const std::vector<Mode> modes { { 0, "Any slot" }, { 0x01020304, "" } };
    const std::vector<uint8_t> bytes = serialize(modes);
    // A four-byte count, then for each mode four bytes of number, lowest first, and the name
    // closed by a zero byte without a length: 4 + (4 + 8 + 1) + (4 + 1) = 22 bytes.
    const std::vector<uint8_t> expected { 2, 0, 0, 0, 0, 0, 0, 0, 'A', 'n', 'y', ' ', 's', 'l', 'o', 't', 0, 4, 3, 2, 1,
        0 };
    EXPECT_EQ(bytes, expected);
    std::vector<Mode> decoded;
    EXPECT_EQ(deserialize(bytes.data(), bytes.size(), decoded), bytes.size());
    EXPECT_EQ(decoded, modes);

    // In order: no bytes, a count cut short, a huge count with no entries, a number cut short, a
    // name without its closing zero, and a second entry missing after a whole first one.
    const std::vector<std::vector<uint8_t>> damaged {
        {},
        { 1, 0, 0 },
        { 0, 0, 0, 0x80 },
        { 1, 0, 0, 0, 5, 0, 0 },
        { 1, 0, 0, 0, 5, 0, 0, 0, 'a' },
        { 2, 0, 0, 0, 5, 0, 0, 0, 'a', 0 },
    };
    for (const std::vector<uint8_t>& input : damaged) {
        // The target starts filled, so a decoder that cleared it or stored the first good entry
        // before failing would be caught.
        std::vector<Mode> target = modes;
        EXPECT_EQ(deserialize(input.data(), input.size(), target), 0u) << input.size();
        EXPECT_EQ(target, modes);
    }
}

} // namespace quarrytide
