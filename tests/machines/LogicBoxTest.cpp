// The logic box: its operations and their table, the one-tick delay through the data network,
// its faces, the panel's edits and their bounds, and its state entry.

#include "machines/MLogicBox.h"
#include "machines/MachineComponentFixture.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace machineTest;
using Channel = DataLink::Channel;
using Operator = MLogicBox::Operator;

namespace {

void registerLogicBox()
{
    // The static local limits the registration to once per process, since the constructor below
    // runs for every test.
    static const bool registered = [] {
        registerMachineKinds();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MLogicBox>>("main:testLogicBox"));
        return true;
    }();
    (void)registered;
}

class LogicBoxTest : public MachineComponentFixture {
protected:
    // Only the kinds are set up here. Unlike the item processor fixture, this one leaves the world
    // closed, so a test calls openLoaded or boxFedFromTheWest before it places anything.
    LogicBoxTest() { registerLogicBox(); }

    // A source driving its East face, a cable of three blocks, and a box reading its West face.
    MLogicBox& boxFedFromTheWest()
    {
        openLoaded();
        source = &placeData({ 2, 2, 2 });
        source->output = Side::East;
        // The cable covers x = 3 to 5 and so joins the source's East face at x = 2 to the box's
        // West face at x = 6.
        layCable(line({ 3, 2, 2 }, { 1, 0, 0 }, 3), "main:dataCable");
        return place<MLogicBox>({ 6, 2, 2 }, "main:testLogicBox");
    }

    // Reads what the box last published to the network, which can lag behind what
    // computeCombinedOutput would give now.
    static uint8_t outputs(MLogicBox& box) { return box.getComponent<DataCableComponent>().getOutputs().getBits(); }

    // Set by boxFedFromTheWest and null in a test that does not call it.
    wiringTest::DataMachine* source = nullptr;
};

} // namespace

TEST_F(LogicBoxTest, OperationsFollowTheirTableForEveryInputState)
{
    openLoaded();
    MLogicBox& box = place<MLogicBox>({ 1, 1, 1 }, "main:testLogicBox");
    // A new box gives no output for any of the 16 combinations of the four input channels.
    for (uint8_t inputs = 0; inputs < 16; ++inputs)
        EXPECT_EQ(box.computeCombinedOutput(inputs), 0) << int(inputs);

    // The index of an operation is also the channel it drives: 0 gives Red (1), 1 Green (2), 2
    // Blue (4) and 3 Magenta (8). Not reads its right input only, so the left one set here has no
    // effect.
    ASSERT_TRUE(box.setLeftInput(0, Channel::Red));
    ASSERT_TRUE(box.setOperator(0, Operator::Not));
    ASSERT_TRUE(box.setRightInput(0, Channel::Magenta));
    // Xor of a channel with itself is false, so Green never appears in the expected output.
    ASSERT_TRUE(box.setOperator(1, Operator::Xor));
    ASSERT_TRUE(box.setLeftInput(1, Channel::Blue));
    ASSERT_TRUE(box.setRightInput(1, Channel::Blue));
    ASSERT_TRUE(box.setOperator(2, Operator::Or));
    ASSERT_TRUE(box.setLeftInput(2, Channel::Blue));
    ASSERT_TRUE(box.setRightInput(2, Channel::Blue));
    ASSERT_TRUE(box.setOperator(3, Operator::And));
    ASSERT_TRUE(box.setLeftInput(3, Channel::Green));
    ASSERT_TRUE(box.setRightInput(3, Channel::Blue));
    for (uint8_t inputs = 0; inputs < 16; ++inputs) {
        const bool green = inputs & 2;
        const bool blue = inputs & 4;
        const bool magenta = inputs & 8;
        // With inputs 6, Green and Blue are on and Magenta is off: 1 from Not, 4 from Or and 8
        // from And make 13.
        const int expected = (!magenta ? 1 : 0) | (blue ? 4 : 0) | (green && blue ? 8 : 0);
        EXPECT_EQ(box.computeCombinedOutput(inputs), expected) << int(inputs);
    }

    // These cases call computeOutput directly, without the table. Copy and Not follow the right
    // operand, as their rows with differing operands show.
    const struct {
        Operator logicOperator;
        bool left, right, expected;
    } cases[] = {
        { Operator::AlwaysOff, true, true, false },
        { Operator::AlwaysOn, false, false, true },
        { Operator::Copy, false, true, true },
        { Operator::Copy, true, false, false },
        { Operator::Not, true, false, true },
        { Operator::And, true, false, false },
        { Operator::Or, false, true, true },
        { Operator::Xor, true, true, false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(box.computeOutput(test.left, test.logicOperator, test.right), test.expected)
            << int(test.logicOperator) << test.left << test.right;
}

TEST_F(LogicBoxTest, TheOutputFollowsTheNetworkAndANewOperatorAppliesAtTheNextTick)
{
    MLogicBox& box = boxFedFromTheWest();
    EXPECT_EQ(box.getDataInputSide(), Side::West);
    EXPECT_EQ(box.getDataOutputSide(), Side::East);
    source->channels.set(Channel::Magenta);
    // The ticks carry Magenta through the cable to the box. It is recorded as input 8, but no
    // operation uses it yet, so the output stays 0.
    for (int tick = 0; tick < 3; ++tick)
        world->update();
    EXPECT_EQ(outputs(box), 0);
    EXPECT_EQ(box.getComponent<DataCableComponent>().getLastKnownInputs().getBits(), 8);

    ASSERT_TRUE(box.setOperator(2, Operator::Copy));
    ASSERT_TRUE(box.setRightInput(2, Channel::Magenta));
    // An edit changes the operation at once but publishes nothing; the network sees the new result
    // after the next update.
    EXPECT_EQ(outputs(box), 0);
    world->update();
    // Operation 2 copies Magenta and drives Blue, whose bit is 4.
    EXPECT_EQ(outputs(box), 4);

    // The box reads inputs after publishing its outputs: a change reaches its output a tick later.
    source->channels = {};
    // This tick still publishes 4, worked out from the Magenta read before, and only then takes in
    // the empty input.
    world->update();
    EXPECT_EQ(outputs(box), 4);
    world->update();
    EXPECT_EQ(outputs(box), 0);
}

TEST_F(LogicBoxTest, MetaTwoReadsSouthAndDrivesNorth)
{
    openLoaded();
    // The block is set directly in order to give it meta 2, which turns both data faces.
    world->setBlockAt({ 4, 4, 4 }, "main:testLogicBox", 2, true);
    MLogicBox& box = dynamic_cast<MLogicBox&>(*world->getMachine({ 4, 4, 4 }));
    EXPECT_EQ(box.getDataInputSide(), Side::South);
    EXPECT_EQ(box.getDataOutputSide(), Side::North);
    ASSERT_TRUE(box.setOperator(0, Operator::AlwaysOn));
    // The listener stands four blocks along +y, the box's North. Its South face meets the cable
    // that fills y = 5 to 7.
    VerbMachine& listener = placeVerbs({ 4, 8, 4 });
    listener.input = Side::South;
    listener.output = Side::Top;
    ASSERT_TRUE(listener.data().addInputRule({ Channel::Red, true, "heard" }));
    layCable(line({ 4, 5, 4 }, { 0, 1, 0 }, 3), "main:dataCable");
    for (int tick = 0; tick < 3; ++tick)
        world->update();
    // Red from operation 0 arrives through the North face and satisfies the rule. Three ticks
    // yield exactly one verb.
    EXPECT_EQ(listener.verbs, std::vector<std::string> { "heard" });
}

TEST_F(LogicBoxTest, PanelEditsRefuseWhatNamesNoOperationChannelOrOperator)
{
    openLoaded();
    MLogicBox& box = place<MLogicBox>({ 1, 1, 1 }, "main:testLogicBox");
    // A copy by value, so the later comparisons are against the list as it was before the edits.
    const MLogicBox::OperationList before = box.getOperations();
    // Operations and channels run from 0 to 3 and operators from 0 to 6, so 4, 7, 99 and 200 all
    // fall outside. Each call has one bad argument and is refused as a whole.
    EXPECT_FALSE(box.setLeftInput(4, Channel::Red));
    EXPECT_FALSE(box.setRightInput(0, static_cast<Channel>(4)));
    EXPECT_FALSE(box.setLeftInput(0, static_cast<Channel>(200)));
    EXPECT_FALSE(box.setOperator(0, static_cast<Operator>(7)));
    EXPECT_FALSE(box.setOperator(99, Operator::AlwaysOn));
    EXPECT_TRUE(box.isChannelOpListSame(before));
    EXPECT_TRUE(box.setOperator(3, Operator::Xor));
    EXPECT_FALSE(box.isChannelOpListSame(before));
}

TEST_F(LogicBoxTest, TheStateIsTwelveBytesAndABadStoredOperatorWarnsAndGivesFalse)
{
    openLoaded();
    MLogicBox& box = place<MLogicBox>({ 1, 1, 1 }, "main:testLogicBox");
    ASSERT_TRUE(box.setOperator(1, Operator::And));
    ASSERT_TRUE(box.setLeftInput(1, Channel::Green));
    ASSERT_TRUE(box.setRightInput(1, Channel::Magenta));
    ASSERT_TRUE(box.setOperator(3, Operator::AlwaysOn));
    std::vector<uint8_t> state;
    box.serializeState(state);
    // Each of the four operations takes three bytes: left channel, operator, right channel.
    // Operation 1 is stored as 1, 4, 3 for Green, And and Magenta.
    EXPECT_EQ(state, (std::vector<uint8_t> { 0, 0, 0, 1, 4, 3, 0, 0, 0, 0, 1, 0 }));

    MLogicBox& copy = place<MLogicBox>({ 2, 1, 1 }, "main:testLogicBox");
    copy.deserializeState(state.data(), state.size());
    EXPECT_TRUE(copy.isChannelOpListSame(box.getOperations()));
    // Equal operations are not enough: the output table must also have been made anew from the
    // loaded ones.
    for (uint8_t inputs = 0; inputs < 16; ++inputs)
        EXPECT_EQ(copy.computeCombinedOutput(inputs), box.computeCombinedOutput(inputs));

    // A cut state keeps the whole operations and resets the rest; a bad operator is kept.
    const std::vector<uint8_t> cut { 1, 9, 2, 0, 1 };
    CaptureStdout capture;
    // Five bytes hold one whole operation and two bytes of the second.
    copy.deserializeState(cut.data(), cut.size());
    Log::flush();
    const std::string log = capture.finish();
    // Loading keeps an operator that setOperator would refuse.
    EXPECT_EQ(copy.getOperations()[0].logicOperator, static_cast<Operator>(9));
    // This was And with Green and Magenta from the load before; the cut state resets it instead of
    // leaving the old values.
    EXPECT_EQ(copy.getOperations()[1], MLogicBox::Operation {});
    // The unknown operator gives false and the other operations are back at their defaults, so
    // nothing is on even with all four inputs set.
    EXPECT_EQ(copy.computeCombinedOutput(0xF), 0);
    // Once per input state each time the table is made.
    EXPECT_EQ(
        countOccurrences(log, "MLogicBox at (2, 1, 1): unrecognised operator ID '9' (returning false as fallback)"),
        16u)
        << log;
}

} // namespace quarrytide
