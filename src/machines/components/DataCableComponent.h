#pragma once
// The part of a machine that joins it to the data cable network: every tick it registers the
// machine's data input and output faces as ports of the data wiring, publishes the channels the
// machine drives, reads the channels present at its input face, and turns the edges of those
// inputs into verbs for the machine by the player's input rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"
#include "storage/Serialization.h"
#include "world/DataLink.h"
#include "world/LinksInFront.h"

namespace quarrytide {

class IDataMachine;
class MultiBlockComponent;

class DataCableComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:dataCableComponent";

    // Rules come from clients' panels; these bounds keep one machine's list and its file small.
    // A channel is a bit index into the four-bit channel set, so only 0 to 3 name one.
    static constexpr size_t maxInputRules = 32;
    static constexpr size_t maxVerbBytes = 64;
    static constexpr uint8_t maxChannel = 3;

    // When `channel` changes to `destState` (true: off to on, false: on to off), the machine
    // hears `verb`.
    struct InputRule {
        DataLink::Channel channel = DataLink::Channel::Red;
        bool destState = true;
        std::string verb;
        bool operator==(const InputRule&) const = default;
    };

    // The machine must offer IDataMachine.
    explicit DataCableComponent(Machine& machine);

    // One byte with the last inputs in the high and the outputs in the low four bits, the mask of
    // registered faces, then the input rules.
    void serializeState(std::vector<uint8_t>& out) override;
    // Missing bytes keep their constructed values; the rule list is replaced only when it decodes,
    // and a stored rule whose channel names no channel is dropped.
    void deserializeState(const uint8_t* data, size_t size) override;
    void onRemoving() override;
    // Registers exactly the input and output faces, publishes the machine's channels, reads the
    // inputs (the link's channels at the input face and, for a multi-block machine, at its
    // casing's data port, plus the machine's own when its input and output share a face) and
    // fires the rules whose channel changed the way they watch.
    void onPreUpdate() override;

    DataLink::ChannelSet getOutputs() const { return outputs; }
    DataLink::ChannelSet getLastKnownInputs() const { return lastKnownInputs; }
    Side getInputSide();
    Side getOutputSide();
    uint8_t getConnectedSides() const { return connectedSides; }
    const std::vector<InputRule>& getInputRules() const { return inputRules; }

    // The rule edits of the machines' panels. Each refuses (false, nothing changed) a channel
    // above 3, a verb over 64 bytes and a rule past the 32nd; an index at or past the end
    // changes nothing (and answers true: there was nothing to refuse).
    bool addInputRule(InputRule rule);
    void removeInputRule(size_t index);
    bool setInputRuleChannel(size_t index, DataLink::Channel channel);
    void setInputRuleDestState(size_t index, bool state);
    bool setInputRuleVerb(size_t index, std::string verb);
    // Brings a panel's copy up to date: a copy of another length is replaced whole; otherwise each
    // differing rule is overwritten. Answers whether the copy changed.
    bool syncInputRules(std::vector<InputRule>& copy) const;

    static bool isValidChannel(DataLink::Channel channel);

private:
    // A multi-block machine also hears the network at its casing's data port.
    void combineCasingStates(DataLink::ChannelSet& inputs);
    void fireInputRules(DataLink::ChannelSet inputs);

    DataLink::ChannelSet lastKnownInputs;
    DataLink::ChannelSet outputs;
    uint8_t connectedSides = 0;
    std::vector<InputRule> inputRules;
    IDataMachine& dataMachine;
    MultiBlockComponent* multiBlock = nullptr;
    bool multiBlockResolved = false;
    LinksInFront<DataWiring, DataLink> linksInFront;
};

// A rule is its channel (one byte), its state (one byte, any non-zero byte reads as true) and its
// verb (bytes and a 0x00); a list is a u32 count and the rules (the vector rule: fewer than 4
// bytes, a count with bit 31 or a cut rule fail and leave the list as it was).
template <> struct SerialCodec<DataCableComponent::InputRule> {
    static void encode(std::vector<uint8_t>& out, const DataCableComponent::InputRule& rule);
    static size_t decode(const uint8_t* data, size_t length, DataCableComponent::InputRule& rule);
};

} // namespace quarrytide
