// The remote data component on the side that owns the world: its commands edit a real machine's
// data cable component by the index they are given, the machine's side refuses what is out of
// range, and every call is answered 0.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/MachineControllers.h"
#include "controllers/PanelFixture.h"
#include "controllers/RemoteDataComponent.h"
#include "machines/MachineComponentFixture.h"

namespace quarrytide {

using namespace machineTest;
using Rule = DataCableComponent::InputRule;
using Channel = DataLink::Channel;

namespace {
// A panel bound to a machine whose rules it edits.
class RulesPanel : public MachineController {
public:
    RulesPanel(Player& player, std::shared_ptr<Machine> bound, DataCableComponent& component)
        : MachineController(player)
        , remote(this, [&component]() -> DataCableComponent& { return component; })
    {
        machine = std::move(bound);
    }
    RemoteDataComponent remote;
};

class RemoteData : public MachineComponentFixture {
protected:
    // Runs the command as a received call and checks that it was answered 0.
    void call(const std::string& command, const std::vector<uint8_t>& arguments)
    {
        players.sent.clear();
        panel->dispatch(++callId, "main:RemoteDataComponent:" + command, arguments.data(), arguments.size());
        ASSERT_EQ(players.sent.size(), 1u) << command;
        EXPECT_EQ(players.sent[0], serialize(uint32_t { 7 }, callId, uint32_t { 0 })) << command;
    }

    playerTest::BlockWorld players;
    std::shared_ptr<Player> player = players.addPlayer(glm::dvec3(0.0));
    std::unique_ptr<RulesPanel> panel;
    uint64_t callId = 0;
};
} // namespace

TEST_F(RemoteData, EditsApplyByIndexAndAStaleIndexChangesNothing)
{
    openLoaded();
    placeVerbs({ 1, 1, 1 });
    auto& machine = dynamic_cast<VerbMachine&>(*world->getMachine({ 1, 1, 1 }));
    DataCableComponent& data = machine.data();
    panel = std::make_unique<RulesPanel>(*player, world->getMachine({ 1, 1, 1 }), data);

    call("addInputRule", serialize(Rule { Channel::Red, false, "TurnOn" }));
    call("setInputRuleVerb", serialize(uint32_t { 0 }, std::string("TurnOff")));
    EXPECT_EQ(data.getInputRules(), (std::vector<Rule> { { Channel::Red, false, "TurnOff" } }));

    // A destState byte of 2 reads as true.
    call("addInputRule", { 2, 2, 'x', 0 });
    EXPECT_EQ(data.getInputRules().back(), (Rule { Channel::Blue, true, "x" }));

    // Rule 0 goes; an edit of index 1 from the old mirror now names nothing.
    call("removeInputRule", serialize(uint32_t { 0 }));
    call("setInputRuleVerb", serialize(uint32_t { 1 }, std::string("stale")));
    call("setInputRuleChannel", serialize(uint32_t { 1 }, Channel::Green));
    call("setInputRuleDestState", serialize(uint32_t { 1 }, false));
    call("removeInputRule", serialize(uint32_t { 1 }));
    EXPECT_EQ(data.getInputRules(), (std::vector<Rule> { { Channel::Blue, true, "x" } }));
    // The machine's side refuses a channel past the four.
    call("setInputRuleChannel", { 0, 0, 0, 0, 9 });
    EXPECT_EQ(data.getInputRules()[0].channel, Channel::Blue);
}

} // namespace quarrytide
