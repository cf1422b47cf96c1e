#include "machines/components/DataCableComponent.h"

#include "world/Wiring.h"
#include "machines/IDataMachine.h"
#include "machines/Machine.h"
#include "machines/components/WiringSides.h"
#include "storage/Serialization.h"

namespace quarrytide {

DataCableComponent::DataCableComponent(Machine& machine)
    : MachineComponent(machine)
    , dataMachine(requireMachineInterface<IDataMachine>(machine, "data cable component"))
{
}

void DataCableComponent::serializeState(std::vector<uint8_t>& out)
{
    const uint8_t channels = static_cast<uint8_t>((lastKnownInputs.getBits() & 15) << 4 | (outputs.getBits() & 15));
    const uint32_t numInputRules = 0;
    serializeInto(out, channels, connectedSides, numInputRules);
}

void DataCableComponent::deserializeState(const uint8_t* data, size_t size)
{
    const uint8_t channels = size > 0 ? data[0] : 0;
    lastKnownInputs.setBits(static_cast<unsigned char>(channels >> 4));
    outputs.setBits(static_cast<unsigned char>(channels & 15));
    if (size > 1)
        connectedSides = data[1];
}

void DataCableComponent::onRemoving() { withdrawWiringSides(machine, DataWiring::compIndex, connectedSides); }

void DataCableComponent::onPreUpdate()
{
    const Side input = dataMachine.getDataInputSide();
    const Side output = dataMachine.getDataOutputSide();
    reportWiringSides(machine, DataWiring::compIndex, connectedSides,
        [input, output](Side side) { return side == input || side == output; });
    outputs = dataMachine.getActiveChannels();
    DataLink::ChannelSet inputs = input == output ? outputs : DataLink::ChannelSet();
    DataLink::get(machine, input)->combineStates(inputs);
    lastKnownInputs = inputs;
}

Side DataCableComponent::getInputSide() { return dataMachine.getDataInputSide(); }

Side DataCableComponent::getOutputSide() { return dataMachine.getDataOutputSide(); }

}  // namespace quarrytide
