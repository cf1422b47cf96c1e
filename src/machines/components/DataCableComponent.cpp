/*
 * Runs a machine's data channels once a tick: it registers the data faces, takes over the channels
 * the machine drives, and merges those at its input face and casing port into one set. That set is
 * compared with the one kept from the tick before, so a rule fires when a channel changes and not
 * while it stays on. Both sets are saved with the rules, so a channel that was on at saving and is
 * still on at the first tick after loading fires nothing.
 */
#include "machines/components/DataCableComponent.h"

#include <algorithm>
#include <utility>

#include "machines/IDataMachine.h"
#include "machines/Machine.h"
#include "machines/components/MultiBlockComponent.h"
#include "machines/components/WiringSides.h"
#include "world/Wiring.h"

namespace quarrytide {

DataCableComponent::DataCableComponent(Machine& machine)
    : MachineComponent(machine)
    , dataMachine(requireMachineInterface<IDataMachine>(machine, "data cable component"))
{
}

void DataCableComponent::serializeState(std::vector<uint8_t>& out)
{
    // Inputs 0101 and outputs 0010 pack into 0x52.
    const uint8_t channels = static_cast<uint8_t>((lastKnownInputs.getBits() & 15) << 4 | (outputs.getBits() & 15));
    serializeInto(out, channels, connectedSides, inputRules);
}

void DataCableComponent::deserializeState(const uint8_t* data, size_t size)
{
    // An empty record reads as 0 and so clears both sets; 0x52 gives inputs 5 and outputs 2.
    const uint8_t channels = size > 0 ? data[0] : 0;
    lastKnownInputs.setBits(static_cast<unsigned char>(channels >> 4));
    outputs.setBits(static_cast<unsigned char>(channels & 15));
    if (size > 1)
        connectedSides = data[1];
    if (size <= 2)
        return;
    // Decoded into a local list, so the member changes only after the whole list has been read and
    // filtered.
    std::vector<InputRule> rules;
    if (!deserialize(data + 2, size - 2, rules))
        return;
    // The rule codec turns any byte into a channel. One above 3 must go before fireInputRules uses
    // it as a bit index.
    std::erase_if(rules, [](const InputRule& rule) { return !isValidChannel(rule.channel); });
    inputRules = std::move(rules);
}

void DataCableComponent::onRemoving() { withdrawWiringSides(machine, DataWiring::compIndex, connectedSides); }

void DataCableComponent::onPreUpdate()
{
    const Side input = dataMachine.getDataInputSide();
    const Side output = dataMachine.getDataOutputSide();
    reportWiringSides(machine, DataWiring::compIndex, connectedSides,
        [input, output](Side side) { return side == input || side == output; });
    outputs = dataMachine.getActiveChannels();
    // With one shared face the machine hears itself: outputs 0010 start the inputs at 0010. With
    // separate faces the set starts empty.
    DataLink::ChannelSet inputs = input == output ? outputs : DataLink::ChannelSet();
    linksInFront.get(machine.getWorld(), machine.pos, input).combineStates(inputs);
    combineCasingStates(inputs);
    // Must run before lastKnownInputs is overwritten, because it reads the old set from there to
    // find the edges.
    fireInputRules(inputs);
    lastKnownInputs = inputs;
}

void DataCableComponent::combineCasingStates(DataLink::ChannelSet& inputs)
{
    // Looked up at the first tick: the machine's constructor may add the multi-block component
    // after this one, and adds no component afterwards.
    if (!multiBlockResolved) {
        const auto found = machine.components.find(std::string_view(MultiBlockComponent::tagName));
        if (found != machine.components.end())
            multiBlock = dynamic_cast<MultiBlockComponent*>(found->second.get());
        // Set even when nothing was found, so a machine without a multi-block component is
        // searched once and not every tick.
        multiBlockResolved = true;
    }
    if (!multiBlock)
        return;
    if (const std::shared_ptr<DataLink> link = multiBlock->getDataLink())
        link->combineStates(inputs);
}

void DataCableComponent::fireInputRules(DataLink::ChannelSet inputs)
{
    // All rules of this pass are judged against the same two sets, whatever the verbs do in the
    // meantime.
    const DataLink::ChannelSet before = lastKnownInputs;
    if (before == inputs)
        return;
    // By index and with a copy of the verb: the machine's answer to a verb may edit the rules.
    for (size_t index = 0; index < inputRules.size(); ++index) {
        const InputRule& rule = inputRules[index];
        const bool wasOn = before.test(rule.channel);
        const bool isOn = inputs.test(rule.channel);
        // Going from 0001 to 0100 fires a rule for channel 0 with destState false and one for
        // channel 2 with destState true. A rule for channel 1 stays silent.
        if (wasOn == isOn || isOn != rule.destState)
            continue;
        const std::string verb = rule.verb;
        dataMachine.onDataInputVerb(verb);
    }
}

Side DataCableComponent::getInputSide() { return dataMachine.getDataInputSide(); }

Side DataCableComponent::getOutputSide() { return dataMachine.getDataOutputSide(); }

bool DataCableComponent::isValidChannel(DataLink::Channel channel)
{
    return static_cast<uint8_t>(channel) <= maxChannel;
}

bool DataCableComponent::addInputRule(InputRule rule)
{
    // The 32nd rule is taken while the list holds 31, and a verb of exactly 64 bytes passes.
    if (inputRules.size() >= maxInputRules || !isValidChannel(rule.channel) || rule.verb.size() > maxVerbBytes)
        return false;
    inputRules.push_back(std::move(rule));
    return true;
}

void DataCableComponent::removeInputRule(size_t index)
{
    if (index < inputRules.size())
        inputRules.erase(inputRules.begin() + static_cast<std::ptrdiff_t>(index));
}

bool DataCableComponent::setInputRuleChannel(size_t index, DataLink::Channel channel)
{
    // Checked before the index, so a bad channel is refused even when the index names no rule.
    if (!isValidChannel(channel))
        return false;
    if (index < inputRules.size())
        inputRules[index].channel = channel;
    return true;
}

void DataCableComponent::setInputRuleDestState(size_t index, bool state)
{
    if (index < inputRules.size())
        inputRules[index].destState = state;
}

bool DataCableComponent::setInputRuleVerb(size_t index, std::string verb)
{
    if (verb.size() > maxVerbBytes)
        return false;
    if (index < inputRules.size())
        inputRules[index].verb = std::move(verb);
    return true;
}

bool DataCableComponent::syncInputRules(std::vector<InputRule>& copy) const
{
    // Past this point both lists have the same length, so one index is valid in both.
    if (copy.size() != inputRules.size()) {
        copy = inputRules;
        return true;
    }
    bool changed = false;
    for (size_t index = 0; index < copy.size(); ++index) {
        if (copy[index] == inputRules[index])
            continue;
        copy[index] = inputRules[index];
        changed = true;
    }
    return changed;
}

void SerialCodec<DataCableComponent::InputRule>::encode(
    std::vector<uint8_t>& out, const DataCableComponent::InputRule& rule)
{
    out.push_back(static_cast<uint8_t>(rule.channel));
    out.push_back(rule.destState ? 1 : 0);
    SerialCodec<std::string>::encode(out, rule.verb);
}

size_t SerialCodec<DataCableComponent::InputRule>::decode(
    const uint8_t* data, size_t length, DataCableComponent::InputRule& rule)
{
    if (length < 2)
        return 0;
    const size_t verbBytes = SerialCodec<std::string>::decode(data + 2, length - 2, rule.verb);
    // Even an empty verb takes up its closing 0x00, so 0 bytes can only mean failure. The channel
    // and state are then left unwritten.
    if (!verbBytes)
        return 0;
    rule.channel = static_cast<DataLink::Channel>(data[0]);
    rule.destState = data[1] != 0;
    // The total tells where the next rule starts: a verb of two characters takes 3 bytes, the rule
    // 5.
    return 2 + verbBytes;
}

} // namespace quarrytide
